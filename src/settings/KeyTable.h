#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "settings/KeyValueLine.h"

// The keys of one key-value file and the record fields they stand for, in one table that
// drives both the reader and the writer, so that a key cannot be read under one name and
// written under another.
namespace kortel {

// The field of one key in a record.
struct KeyTarget {
    // A text, a flag ("1" or "0"), or a flag that only the reader knows (no line is written).
    std::variant<std::string*, bool*, std::optional<bool>*> field;
    // A text kept on disk in another form: to the file and back from it.
    std::string (*store)(const std::string&) = nullptr;
    std::string (*load)(const std::string&) = nullptr;
    // Set when the file had a line with the key.
    bool* seen = nullptr;
};

inline KeyTarget Key(std::string& field, bool* seen = nullptr) {
    return {&field, nullptr, nullptr, seen};
}
inline KeyTarget Key(bool& field, bool* seen = nullptr) {
    return {&field, nullptr, nullptr, seen};
}
inline KeyTarget Key(std::optional<bool>& field) {
    return {&field};
}
inline KeyTarget StoredTextKey(std::string& field, std::string (*store)(const std::string&),
                               std::string (*load)(const std::string&)) {
    return {&field, store, load};
}

// One row of a table: the key and where its value lives in the record.
template <class Record> struct KeyField {
    const char* key;
    KeyTarget (*target)(Record&);
};

// The lines of a record: one per row that has a writer, in table order.
template <class Record>
std::vector<std::string> WriteKeyLines(std::span<const KeyField<Record>> table, Record record) {
    std::vector<std::string> lines;
    for (const KeyField<Record>& row : table) {
        const KeyTarget target = row.target(record);
        if (auto* text = std::get_if<std::string*>(&target.field))
            lines.push_back(TextLine(row.key, target.store ? target.store(**text) : **text));
        else if (auto* flag = std::get_if<bool*>(&target.field))
            lines.push_back(FlagLine(row.key, **flag));
    }
    return lines;
}

// Takes every line whose key is in the table into the record, in file order, so that a
// later line overrides an earlier one; other lines are skipped.
template <class Record>
void ReadKeyLines(std::span<const KeyField<Record>> table, const std::vector<std::string>& lines,
                  Record& record) {
    for (const std::string& line : lines) {
        const std::string key = LineKey(line);
        for (const KeyField<Record>& row : table) {
            if (key != row.key)
                continue;
            const KeyTarget target = row.target(record);
            if (auto* text = std::get_if<std::string*>(&target.field))
                **text = target.load ? target.load(LineText(line)) : LineText(line);
            else if (auto* flag = std::get_if<bool*>(&target.field))
                **flag = LineFlag(line);
            else
                *std::get<std::optional<bool>*>(target.field) = LineFlag(line);
            if (target.seen)
                *target.seen = true;
            break;
        }
    }
}

} // namespace kortel
