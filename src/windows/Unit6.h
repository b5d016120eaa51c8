#pragma once

#include <optional>
#include <string>

#include <QWidget>

class QEventLoop;
class QLineEdit;
class QPushButton;

namespace kortel {

class QtProgram;

// The password prompt "Введите пароль" of the login: a masked box and "OK" (or Enter).
class TForm6 : public QWidget {
    Q_OBJECT
public:
    explicit TForm6(QtProgram& program);

    // Shows the prompt with an empty box and waits, with the windows usable, until "OK"
    // or Enter confirms it: the typed text. Nothing when the prompt is closed without an
    // answer or the program ends.
    std::optional<std::string> AskPassword();

    // Gives up a waiting prompt.
    void Cancel();

    QLineEdit* Edit1;
    QPushButton* Button1; // "OK"

    bool PromptConfirmed = false;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Button1Click();

    QtProgram& program_;
    QEventLoop* wait_ = nullptr;
};

} // namespace kortel
