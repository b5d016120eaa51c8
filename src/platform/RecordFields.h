#pragma once

#include <charconv>
#include <optional>
#include <string_view>

// The program's own records are lines of fields separated by single spaces (the cache
// records of what Save packed and Synchronize restored, the known digests). Reading them
// goes through here, so that every record refuses a misfit field the same way.
namespace kortel::platform {

// The next whole line of `text` (without its newline), taken off its front; nothing when no
// newline is left, so that a record cut short ends at its last whole line.
inline std::optional<std::string_view> TakeLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

// Reads one line's fields in turn; any misfit leaves it failed.
class RecordFields {
public:
    explicit RecordFields(std::string_view line) : rest_(line) {}

    bool Ok() const { return ok_; }

    std::string_view Word() {
        const std::size_t end = rest_.find(' ');
        const std::string_view word = rest_.substr(0, end);
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        if (word.empty())
            ok_ = false;
        return word;
    }

    template <typename Number> Number Num() {
        const std::string_view word = Word();
        Number value{};
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc() || end != word.data() + word.size())
            ok_ = false;
        return value;
    }

    // The next `size` bytes, spaces and all.
    std::string_view Take(std::size_t size) {
        if (size > rest_.size()) {
            ok_ = false;
            return {};
        }
        const std::string_view taken = rest_.substr(0, size);
        rest_ = rest_.substr(size);
        return taken;
    }

    // The rest of the line, spaces and all.
    std::string_view Rest() { return Take(rest_.size()); }

    bool AtEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
    bool ok_ = true;
};

} // namespace kortel::platform
