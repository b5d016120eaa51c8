/*
 * Asks for a user name and runs the login, then gives way to the main window. Text typed in the
 * box goes straight into the program's state, and the login reads it from there, not from the box.
 * In the other direction, Refresh copies the known names and the current name from the state into
 * the box with signals blocked, so the two directions never feed each other. A successful login
 * hides this window, while closing it ends the program.
 */
#include "windows/Unit3.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>

#include "settings/Login.h"
#include "settings/SettingsFiles.h"
#include "windows/KeyboardAccess.h"
#include "windows/QtGuard.h"
#include "windows/QtProgram.h"
#include "windows/QtText.h"
#include "windows/QtWindows.h"
#include "windows/Unit1.h"
#include "windows/Unit6.h"

namespace kortel {

TForm3::TForm3(QtProgram& program) : QWidget(nullptr, Qt::Dialog), program_(program) {
    setObjectName("Form3");
    setWindowTitle("Вход в программу");

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(
        QPixmap(":/kortel.png").scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setMinimumSize(260, 120);
    // The label has no click signal of its own, so eventFilter picks its mouse releases out.
    Image1->installEventFilter(this);
    StaticText1 = new QLabel("&Пользователь", this);
    StaticText1->setObjectName("StaticText1");
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    // Enter in the box must not add the typed text to the list, which holds just the names from
    // the state.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    StaticText1->setBuddy(ComboBox1);
    Button1 = new QPushButton("&Вход", this);
    Button1->setObjectName("Button1");
    Button1->setAutoDefault(true);
    Button1->setDefault(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(Image1, 0, 0, 1, 3);
    layout->addWidget(StaticText1, 1, 0);
    layout->addWidget(ComboBox1, 1, 1);
    layout->addWidget(Button1, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // "Вход" first in the tab order, so that it has the focus when the window appears.
    setTabOrder(Button1, ComboBox1);
    Button1->setFocus();
    // Enter in the user box logs in as "Вход" does; Esc closes the window.
    SetDialogKeys(this, [this] { return Button1; });

    connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
    connect(ComboBox1, &QComboBox::editTextChanged, this,
            [this](const QString& text) { program_.State().loginName = text.toStdString(); });
}

void TForm3::ShowLogin() {
    CentreOnScreen(this);
    show();
    raise();
    activateWindow();
    Button1->setFocus();
}

void TForm3::Refresh(unsigned parts) {
    if (!(parts & kLoginPart))
        return;
    const AppState& state = program_.State();
    // Without this, clear() below would send an empty text to the editTextChanged handler and wipe
    // loginName before it is read again.
    const QSignalBlocker blocker(ComboBox1);
    QStringList names;
    for (const std::string& name : state.loginNames)
        names << Q(name);
    QStringList shown;
    for (int i = 0; i < ComboBox1->count(); ++i)
        shown << ComboBox1->itemText(i);
    // The list is rebuilt only when it differs. Filling an empty box selects its first name, so
    // the text is compared with the state after this step.
    if (shown != names) {
        ComboBox1->clear();
        ComboBox1->addItems(names);
    }
    if (ComboBox1->currentText() != Q(state.loginName)) {
        const int index =
            ComboBox1->findText(Q(state.loginName), Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Letter case counts: with "Anna" in the list and "anna" in the state, no row is selected
        // and the box just shows "anna".
        if (index >= 0)
            ComboBox1->setCurrentIndex(index);
        ComboBox1->setEditText(Q(state.loginName));
    }
}

void TForm3::Button1Click() {
    // While the password prompt waits, "Вход" does not start a second attempt.
    if (loginRunning_)
        return;
    loginRunning_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{loginRunning_};

    // While the password prompt waits, nothing typed can land in the user box, where it
    // would show in plain text: the login window takes no keys until the prompt is gone.
    struct Disabled {
        // Destroyed before reset, on every way out including an exception: the window takes input
        // again first, then loginRunning_ is cleared.
        QWidget* window;
        ~Disabled() { window->setEnabled(true); }
    } disabled{this};
    setEnabled(false);

    AppState& state = program_.State();
    const LoginResult result =
        Login(state.session, WorkspaceFolder(state.settings), state.loginName, program_.Ui(),
              [this] { return program_.Form6()->AskPassword(); });
    // The program may have begun to end while the prompt was open, so even a successful login must
    // not bring up the main window then.
    if (result != LoginResult::LoggedIn || program_.Ending())
        return;
    state.Changed(kSessionPart);
    hide();
    TForm1* main = program_.Form1();
    main->show();
    main->raise();
    main->activateWindow();
}

void TForm3::Image1Click() {
    program_.Ui().Message("Не прикасайтесь к моей жене");
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested before the cast, so only mouse events reach it.
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        RunGuarded([this] { Image1Click(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Hiding the window after a login sends no close event, so that path does not end the program.
void TForm3::closeEvent(QCloseEvent* event) {
    event->accept();
    program_.EndProgram();
}

} // namespace kortel
