#include "windows/Unit6.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "platform/SecretBox.h"
#include "windows/KeyboardAccess.h"
#include "windows/QtGuard.h"
#include "windows/QtProgram.h"
#include "windows/QtWindows.h"
#include "windows/TypedSecret.h"

namespace kortel {

TForm6::TForm6(QtProgram& program) : QWidget(nullptr, Qt::Dialog), program_(program) {
    setObjectName("Form6");
    setWindowTitle("Введите пароль");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setEchoMode(QLineEdit::Password);
    Edit1->setMinimumWidth(180);
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setAutoDefault(true);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(Edit1);
    layout->addWidget(Button1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // In front of every other window of the program until answered, so that the password
    // is typed here and nowhere else.
    setWindowModality(Qt::ApplicationModal);
    SetDialogKeys(this, [this] { return Button1; });

    connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
    // Enter in the password box acts exactly like "OK".
    connect(Edit1, &QLineEdit::returnPressed, this, Guarded([this] { Button1Click(); }));
}

std::optional<std::string> TForm6::AskPassword() {
    PromptConfirmed = false;
    Edit1->clear();
    CentreOnScreen(this);
    show();
    raise();
    activateWindow();
    Edit1->setFocus();

    QEventLoop wait;
    wait_ = &wait;
    if (!program_.Ending())
        wait.exec();
    wait_ = nullptr;

    std::string typed = TakeTypedSecret(Edit1);
    if (!PromptConfirmed || program_.Ending()) {
        platform::WipeSecret(typed);
        return std::nullopt;
    }
    return typed;
}

void TForm6::Cancel() {
    hide();
    if (wait_)
        wait_->quit();
}

void TForm6::Button1Click() {
    PromptConfirmed = true;
    hide();
    if (wait_)
        wait_->quit();
}

void TForm6::closeEvent(QCloseEvent* event) {
    // Closing the prompt gives up this login attempt; the login window stays.
    event->accept();
    if (wait_)
        wait_->quit();
}

} // namespace kortel
