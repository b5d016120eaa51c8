#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "platform/Launcher.h"
#include "support/Sandbox.h"
#include "support/StartupFixture.h"
#include "windows/QtApplication.h"
#include "windows/QtProgram.h"
#include "windows/Unit1.h"
#include "windows/Unit3.h"
#include "windows/Unit6.h"

// Helpers for the window tests: a program on a sandbox, and answers for the message
// boxes and the password prompt, given in advance, so that no test waits for a person.
namespace kortel::test {

// Answers every message box that appears while it lives: records its caption and text
// and presses the next queued button (OK, or the box's default, when the queue is empty).
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    QStringList texts;
    QStringList captions;
    QList<QMessageBox::Icon> icons;
    QList<Qt::TextFormat> formats;
    std::deque<QMessageBox::StandardButton> answers;

private:
    void Poll() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (!box || !box->isVisible())
                continue;
            texts << box->text();
            captions << box->windowTitle();
            icons << box->icon();
            formats << box->textFormat();
            QAbstractButton* button = nullptr;
            if (!answers.empty()) {
                button = box->button(answers.front());
                answers.pop_front();
            }
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (!button)
                button = box->defaultButton();
            if (button)
                button->click();
            else
                box->reject();
        }
    }

    QTimer timer_;
};

// A caption as the user reads it: without the "&" that marks its Alt letter.
inline QString Caption(QString text) {
    return text.remove('&');
}

// Types a text (any letters, Cyrillic too) into a widget, one key press per character.
inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Calls action once the condition holds (polling every 20 ms, giving up after 10 s), from
// inside whatever event loop runs then.
template <class Condition, class Action> void WhenReady(Condition condition, Action action) {
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [=]() mutable {
        if (clock->elapsed() > 10000) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (!condition())
            return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

// Drops the offscreen platform's notes that it cannot raise windows or pass size hints.
inline void QuietOffscreenWarnings() {
    static bool installed = false;
    static QtMessageHandler previous = nullptr;
    if (installed)
        return;
    installed = true;
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg && text.startsWith("This plugin does not support"))
                return;
            if (previous)
                previous(type, context, text);
            else
                fprintf(stderr, "%s\n", qPrintable(text));
        });
}

// A program with its nine windows on a fresh sandbox. The end of the program is counted
// instead of ending the test's event loop, and every file or program it would start with
// the desktop is noted in `launched` instead.
struct RunningProgram {
    explicit RunningProgram(bool withFixture = true) {
        QuietOffscreenWarnings();
        platform::SetLaunchRecorderForTesting([this](const platform::LaunchRequest& request) {
            launched.push_back(request);
            return true;
        });
        if (withFixture)
            InstallFixture(sandbox);
        program = std::make_unique<QtProgram>();
        program->SetEndProgramHandler([this] { ++ends; });
    }
    ~RunningProgram() {
        program.reset();
        platform::SetLaunchRecorderForTesting({});
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Waits until the startup step has shown the login window and set its name.
    bool WaitForLogin() {
        return QTest::qWaitFor(
            [this] {
                return program->Form3()->isVisible() && program->State().loginName == "Default";
            },
            5000);
    }

    // Logs in as "Default" once the login window is there; true when the main window shows.
    bool LogIn() {
        if (!WaitForLogin())
            return false;
        QTest::mouseClick(program->Form3()->Button1, Qt::LeftButton);
        return QTest::qWaitFor([this] { return program->Form1()->isVisible(); }, 5000);
    }

    // Types the password into the prompt as soon as it appears and presses Enter.
    void AnswerPrompt(const QString& password) {
        QtProgram* p = program.get();
        WhenReady([p] { return p->Form6()->isVisible(); },
                  [p, password] {
                      TypeText(p->Form6()->Edit1, password);
                      QTest::keyClick(p->Form6()->Edit1, Qt::Key_Return);
                  });
    }

    Sandbox sandbox;
    std::unique_ptr<QtProgram> program;
    int ends = 0;
    std::vector<platform::LaunchRequest> launched;
};

} // namespace kortel::test

// main() of a window test: Russian formatting and the program's own application object.
#define KORTEL_QTEST_MAIN(TestClass)                                                               \
    int main(int argc, char** argv) {                                                              \
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));                           \
        kortel::QtApplication application(argc, argv);                                             \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
