/*
 * Carries what running operations tell or ask the user to the screen. Messages and questions open
 * modal boxes and block until answered, status and progress go to controls of the main window, and
 * name changes go to the program's state. A stop request is a mere flag until ProcessMessages
 * looks at it and throws RunStopped. Most calls go through Form1, so the main window must exist
 * first.
 */
#include "windows/QtUserInterface.h"

#include "windows/ElidedLabel.h"

#include <exception>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/SecretBox.h"
#include "windows/QtGuard.h"
#include "windows/QtProgram.h"
#include "windows/QtText.h"
#include "windows/QtWindows.h"
#include "windows/TypedSecret.h"
#include "windows/Unit1.h"

namespace kortel {

namespace {

// The texts of an input box's two buttons.
struct InputButtons {
    QString ok;
    QString cancel;
};

// The program's own input boxes speak Russian; the archive password prompt is English
// throughout, as its caption and label are.
const InputButtons kRussianButtons{"OK", "Отмена"};
const InputButtons kEnglishButtons{"OK", "Cancel"};

// A one-line input box: caption, label, text box (masked when asked), OK (the default) and
// Cancel.
std::optional<std::string> AskText(const QString& caption, const QString& label, bool masked,
                                   int maxLength, const InputButtons& texts) {
    // The dialog lives on the stack and owns the controls created below, which are deleted when
    // the function returns.
    QDialog dialog(MessageParent());
    dialog.setObjectName("InputBox");
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* prompt = new QLabel(label, &dialog);
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName("InputEdit");
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    // Zero leaves QLineEdit's own limit in place.
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(texts.ok);
    buttons->button(QDialogButtonBox::Cancel)->setText(texts.cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(prompt);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(320);
    edit->setFocus();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Taken before the result is checked, so a cancelled entry also goes through TakeTypedSecret;
    // its copy is then wiped.
    std::string typed = TakeTypedSecret(edit);
    if (!accepted) {
        platform::WipeSecret(typed);
        return std::nullopt;
    }
    // OK with an empty box gives an empty string, which callers can tell apart from the nullopt of
    // Cancel.
    return typed;
}

} // namespace

void QtUserInterface::Message(const std::string& text) {
    // When the main window reports that it showed the text in the notification area, no box opens
    // and the caller does not wait.
    if (program_.Form1()->ShowTrayMessage(Q(text)))
        return;
    QMessageBox box(QMessageBox::NoIcon, Q(kProgramTitle), Q(text), QMessageBox::Ok,
                    MessageParent());
    box.setObjectName("MessageBox");
    box.setTextFormat(Qt::PlainText);
    KeepTitleWhole(&box);
    box.exec();
}

namespace {

// A box with the caption "Вопрос", a warning icon, OK (under its own text, or Qt's when
// null) and Cancel.
bool AskQuestion(const std::string& text, const QString& ok, const QString& cancel,
                 bool defaultCancel = false) {
    QMessageBox box(QMessageBox::Warning, "Вопрос", Q(text), QMessageBox::Ok | QMessageBox::Cancel,
                    MessageParent());
    box.setObjectName("QuestionBox");
    box.setTextFormat(Qt::PlainText);
    if (!ok.isNull())
        box.button(QMessageBox::Ok)->setText(ok);
    box.button(QMessageBox::Cancel)->setText(cancel);
    // Enter then answers Cancel, which suits questions where a hasty key press should change
    // nothing.
    if (defaultCancel)
        box.setDefaultButton(QMessageBox::Cancel);
    // Closing the box or pressing Esc counts as Cancel and gives false.
    return box.exec() == QMessageBox::Ok;
}

} // namespace

bool QtUserInterface::Question(const std::string& text) {
    return AskQuestion(text, QString(), "Отмена");
}

bool QtUserInterface::ContinueQuestion(const std::string& text) {
    return AskQuestion(text, "Продолжить", "Отмена");
}

bool QtUserInterface::ChoiceQuestion(const std::string& text, const std::string& yes,
                                     const std::string& no, bool defaultNo) {
    // Closing the box gives the same false as the `no` button, so `no` should be the choice that
    // is acceptable without a clear answer.
    return AskQuestion(text, Q(yes), Q(no), defaultNo);
}

std::optional<std::string> QtUserInterface::InputText(const std::string& caption,
                                                      const std::string& label, bool masked) {
    return AskText(Q(caption), Q(label), masked, 0, kRussianButtons);
}

std::optional<std::string> QtUserInterface::ArchivePassword(const std::string& entryName) {
    // The limit counts QString characters, not bytes: 255 Cyrillic letters take 510 bytes in
    // UTF-8.
    return AskText("Password for \"" + Q(entryName) + "\"", "Enter password: ", true, 255,
                   kEnglishButtons);
}

FileErrorChoice QtUserInterface::FileError(const std::string& fileName) {
    QMessageBox box(QMessageBox::Critical, Q(kProgramTitle),
                    Q(fileName) + ". File processing error, possibly disk is full",
                    QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, MessageParent());
    box.setObjectName("FileErrorBox");
    box.setTextFormat(Qt::PlainText);
    KeepTitleWhole(&box);
    switch (box.exec()) {
    case QMessageBox::Retry:
        return FileErrorChoice::Retry;
    case QMessageBox::Ignore:
        return FileErrorChoice::Ignore;
    // Covers Abort and any other way the box ends, so an error is skipped or retried only on a
    // clear answer.
    default:
        return FileErrorChoice::Abort;
    }
}

void QtUserInterface::ShowStatus(const std::string& text) {
    // Reset first, or the tail length of an earlier ShowStatusDetail would be applied to this
    // text.
    program_.Form1()->StaticText3->SetKeptTail(0);
    program_.Form1()->StaticText3->setText(Q(text));
}

void QtUserInterface::ShowStatusDetail(const std::string& text, const std::string& detail) {
    // Without a detail the line shows no dangling ": ".
    if (detail.empty())
        return ShowStatus(text);
    // A long file name is cut, never the bytes, speed and time left after it.
    const QString tail = ": " + Q(detail);
    // The length includes the separator and counts QString characters: the detail "5 MB" gives the
    // tail ": 5 MB" and a length of 6.
    program_.Form1()->StaticText3->SetKeptTail(static_cast<int>(tail.size()));
    program_.Form1()->StaticText3->setText(Q(text) + tail);
}

void QtUserInterface::SetProgressRange(int maximum) {
    // A maximum of 0 makes the range 0 to 0, which QProgressBar draws as a busy indicator.
    program_.Form1()->ProgressBar1->setRange(0, maximum);
}

void QtUserInterface::SetProgressPosition(int position) {
    program_.Form1()->ProgressBar1->setValue(position);
}

void QtUserInterface::ProcessMessages() {
    // Events run before the check, so a stop requested by a click handled in this very call takes
    // effect at once. Any handler may run here, so callers must expect state to change across the
    // call.
    QCoreApplication::processEvents();
    // Never while an exception already unwinds (a destructor may let messages run).
    if (stopRequested_ && stopHolds_ == 0 && std::uncaught_exceptions() == 0)
        throw RunStopped();
}

void QtUserInterface::HideToTray() {
    program_.Form1()->HideToTray();
}

void QtUserInterface::ShowFromTray() {
    program_.Form1()->ShowFromTray();
}

void QtUserInterface::EndProgram() {
    program_.EndProgram();
}

void QtUserInterface::NameAdded(NameList list, const std::string& name) {
    // Every value other than Configurations is treated as the user list, here and in NameRemoved,
    // so a new kind of list needs its own branch in both.
    if (list == NameList::Configurations)
        program_.State().AddConfigurationName(name);
    else
        program_.State().AddUserName(name);
}

void QtUserInterface::NameRemoved(NameList list, const std::string& name) {
    if (list == NameList::Configurations)
        program_.State().RemoveConfigurationName(name);
    else
        program_.State().RemoveUserName(name);
}

} // namespace kortel
