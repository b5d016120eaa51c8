#pragma once

#include <functional>
#include <string>
#include <utility>

class QWidget;

// The general error handler of the windows: an error that an operation does not expect
// ends the operation and its own text is shown in a message box. Every event handler of
// the windows runs through RunGuarded, so that no exception crosses Qt's event loop;
// QtApplication::notify catches what still gets through.
namespace kortel {

// The caption of the program's message boxes.
inline constexpr const char* kProgramTitle = "Тарвик файлов 2.0";

// Shows the text of an unexpected error in a modal box with one OK button.
void ShowUnexpectedError(const std::string& text);

// Runs a handler; an exception it throws is shown with ShowUnexpectedError.
void RunGuarded(const std::function<void()>& handler);

// A handler for connect() that runs through RunGuarded.
template <class Handler> auto Guarded(Handler handler) {
    return [handler = std::move(handler)]() mutable { RunGuarded(handler); };
}

// The window that a message box belongs to: the active window, else the first visible
// window of the program, else none.
QWidget* MessageParent();

} // namespace kortel
