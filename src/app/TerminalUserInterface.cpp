/*
 * Puts the program's messages, questions and progress on the screen of a command-line run.
 * Messages and the progress line go to standard error, while questions are written to and answered
 * on the Terminal object. The status, its detail and the progress numbers are kept in members, and
 * the progress line is rebuilt from them when one changes. Other output must take that line away
 * first, or it would land on the same row; WriteLines and Ask do so and draw it again while a
 * status is set.
 */
#include "app/TerminalUserInterface.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "settings/VisibleText.h"

namespace kortel {

namespace {

constexpr char kNoTerminalAnswer[] = "Нет терминала: ответ «";
constexpr int kBarCells = 20;

// A single write may take only part of the text, so this goes on from where it stopped. A call
// interrupted by a signal is repeated; after another failure the rest of the text is dropped
// without a report.
void WriteStderr(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

// Asked again at each draw, so a resized window counts from the next one. A failed query or a
// reported width of 0 gives 80.
int StderrColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// The text cut to at most `characters` characters (UTF-8), so the line never wraps.
std::string FirstCharacters(const std::string& text, int characters) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character, so only first bytes are counted and a
        // cut never splits one: "дa" with a limit of 1 is cut at byte 2, after the whole "д".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (count++ == characters)
            return text.substr(0, i);
    }
    return text;
}

// Only the beginning is compared, so "да" and "yes" count as well. An empty line or one that
// begins with a space is a no.
bool IsYes(const std::string& answer) {
    for (const char* yes : {"д", "Д", "y", "Y", "o", "O"})
        if (answer.starts_with(yes))
            return true;
    return false;
}

} // namespace

TerminalUserInterface::TerminalUserInterface(std::unique_ptr<Terminal> terminal)
    : terminal_(std::move(terminal)), stderrIsTerminal_(::isatty(STDERR_FILENO) == 1) {}

TerminalUserInterface::~TerminalUserInterface() {
    ClearProgressLine(); // what remains on the screen is what the command told
}

std::optional<std::string> TerminalUserInterface::AskUserPassword(const std::string& userName) {
    if (!terminal_)
        return std::nullopt;
    ClearProgressLine();
    return terminal_->ReadLine("Пароль пользователя " + VisibleText(userName) + ": ", false);
}

void TerminalUserInterface::Message(const std::string& text) {
    // Kept as told; only the copy written to the screen is escaped.
    lastMessage_ = text;
    WriteLines(text);
}

bool TerminalUserInterface::Question(const std::string& text) {
    // No answer (no terminal, or input ended) comes out as false, just like a no.
    const auto answer = Ask(text, "OK — д, Отмена — н: ", true, "Отмена");
    return answer && IsYes(*answer);
}

bool TerminalUserInterface::ContinueQuestion(const std::string& text) {
    const auto answer = Ask(text, "Продолжить — д, Отмена — н: ", true, "Отмена");
    return answer && IsYes(*answer);
}

// An empty line chooses `no` whatever the default flag says, and `no` is also the answer written
// when there is no terminal.
bool TerminalUserInterface::ChoiceQuestion(const std::string& text, const std::string& yes,
                                           const std::string& no, bool) {
    const auto answer = Ask(text, yes + " — д, " + no + " — н: ", true, no);
    return answer && IsYes(*answer);
}

std::optional<std::string> TerminalUserInterface::InputText(const std::string& caption,
                                                            const std::string& label, bool masked) {
    return Ask(caption, label, !masked, "Отмена");
}

std::optional<std::string> TerminalUserInterface::ArchivePassword(const std::string& entryName) {
    auto typed = Ask("Password for \"" + entryName + "\"", "Enter password: ", false, "Отмена");
    if (typed && typed->empty())
        return std::nullopt; // an empty line cancels, as no archive has an empty password
    return typed;
}

FileErrorChoice TerminalUserInterface::FileError(const std::string& fileName) {
    const auto answer = Ask(fileName + ". File processing error, possibly disk is full",
                            "Прервать — 1, Повторить — 2, Пропустить — 3: ", true, "Прервать");
    // The match is exact, and a missing answer equals neither digit, so both "2 " and the end of
    // input abort.
    if (answer == "2")
        return FileErrorChoice::Retry;
    if (answer == "3")
        return FileErrorChoice::Ignore;
    return FileErrorChoice::Abort;
}

void TerminalUserInterface::ShowStatus(const std::string& text) {
    ShowStatusDetail(text, "");
}

void TerminalUserInterface::ShowStatusDetail(const std::string& text, const std::string& detail) {
    status_ = VisibleText(text); // one line, whatever the names in it hold
    detail_ = VisibleText(detail);
    if (stderrIsTerminal_) {
        DrawProgressLine();
    } else if (status_ != written_) {
        WriteStderr(status_ + "\n");
        written_ = status_;
    }
}

void TerminalUserInterface::ShowIdleStatus(const std::string&) {
    // An empty status_ is what keeps the progress setters, WriteLines and Ask from drawing the
    // line again.
    status_.clear();
    detail_.clear();
    // Forgotten too, so that the next command's first status is written even if it has the same
    // text.
    written_.clear();
    ClearProgressLine();
}

void TerminalUserInterface::SetProgressRange(int maximum) {
    maximum_ = maximum;
    if (stderrIsTerminal_ && !status_.empty())
        DrawProgressLine();
}

void TerminalUserInterface::SetProgressPosition(int position) {
    position_ = position;
    if (stderrIsTerminal_ && !status_.empty())
        DrawProgressLine();
}

void TerminalUserInterface::WriteLines(const std::string& text) {
    ClearProgressLine();
    WriteStderr(VisibleText(text, true) + "\n");
    if (stderrIsTerminal_ && !status_.empty())
        DrawProgressLine();
}

std::optional<std::string> TerminalUserInterface::Ask(const std::string& question,
                                                      const std::string& prompt, bool echo,
                                                      const std::string& answerWithoutTerminal) {
    if (!terminal_) {
        WriteLines(question + "\n" + kNoTerminalAnswer + answerWithoutTerminal + "»");
        return std::nullopt;
    }
    ClearProgressLine();
    terminal_->Write(VisibleText(question, true) + "\n");
    auto answer = terminal_->ReadLine(VisibleText(prompt), echo);
    // The Enter that ended the answer has moved to a new row, even without echo (Terminal sets
    // ECHONL), so the line is drawn below the question.
    if (stderrIsTerminal_ && !status_.empty())
        DrawProgressLine();
    return answer;
}

void TerminalUserInterface::DrawProgressLine() {
    std::string bar;
    if (maximum_ > 0) {
        // Both divisions round down: position 37 of 80 gives 46 percent and 9 of the 20 cells. A
        // position outside the range is drawn as 0 or 100 percent.
        const int percent = std::clamp(position_, 0, maximum_) * 100 / maximum_;
        const int filled = percent * kBarCells / 100;
        bar = " [" + std::string(static_cast<size_t>(filled), '#') +
              std::string(static_cast<size_t>(kBarCells - filled), '.') + "] " +
              std::to_string(percent) + "%";
    }
    // The last column stays free so that the cursor does not wrap. The bar is plain ASCII, so its
    // bytes are its columns: at 46% it takes 27, which leaves 52 of 80 for the text.
    const int room = std::max(StderrColumns() - 1 - static_cast<int>(bar.size()), 10);
    const std::string text = detail_.empty() ? status_ : status_ + ": " + detail_;
    const std::string line = FirstCharacters(text, room) + bar;
    // Equal text is not enough: after ClearProgressLine, shownLine_ still holds the old line
    // though the screen does not.
    if (lineShown_ && line == shownLine_)
        return; // drawing only what changed keeps a run of many files cheap
    WriteStderr("\r\033[K" + line);
    shownLine_ = line;
    lineShown_ = true;
}

// Does nothing when no line is shown, so callers need not check; off a terminal none is ever
// drawn.
void TerminalUserInterface::ClearProgressLine() {
    if (!lineShown_)
        return;
    WriteStderr("\r\033[K");
    lineShown_ = false;
}

} // namespace kortel
