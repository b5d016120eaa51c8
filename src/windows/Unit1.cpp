/*
 * Builds the main window and turns its buttons, menu items and tray icon into calls of the flow
 * functions, which work on the shared AppState. Refresh goes the other way: it redraws the
 * controls chosen by a bit mask and silences the input controls meanwhile, so a redraw is not
 * taken for the user's edit. Construction ends by starting a one-shot timer, and startup goes on
 * from there. Save, Synchronize and the undo run inside RunLongCommand, which works together with
 * closeEvent: a close during a run can ask for a stop and is repeated once the run has ended.
 */
#include "windows/Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "flows/MainCommands.h"
#include "flows/Save.h"
#include "flows/Startup.h"
#include "flows/Synchronize.h"
#include "flows/Undo.h"
#include "platform/Paths.h"
#include "windows/ElidedLabel.h"
#include "windows/KeyboardAccess.h"
#include "windows/QtGuard.h"
#include "windows/QtProgram.h"
#include "windows/QtText.h"
#include "windows/QtUserInterface.h"
#include "windows/QtWindows.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"
#include "windows/Unit4.h"
#include "windows/Unit5.h"
#include "windows/Unit7.h"
#include "windows/Unit8.h"
#include "windows/Unit9.h"

namespace kortel {

namespace {

QLabel* NewLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Labels show names from files and servers: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

ElidedLabel* NewElidedLabel(const char* name, QWidget* parent) {
    auto* label = new ElidedLabel(parent);
    label->setObjectName(name);
    return label;
}

} // namespace

TForm1::TForm1(QtProgram& program) : program_(program) {
    setObjectName("Form1");
    setWindowTitle("Тарвик файлов 2.0");
    QFont tahoma("Tahoma");
    tahoma.setPointSize(8);
    setFont(tahoma);

    // Menu bar; "Помощь" stands at its right edge, in a bar of its own in the corner.
    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");
    N1 = MainMenu1->addAction("&Установки");
    N1->setObjectName("N1");
    N2 = MainMenu1->addMenu("&Система ");
    N2->setObjectName("N2");
    // The two big commands with their keys, so that the menu shows them.
    SaveItem = N2->addAction("&Сохранить");
    SaveItem->setObjectName("SaveItem");
    SaveItem->setShortcut(QKeySequence::Save);
    // Save packs only what changed since the last one; this packs every file afresh.
    FullSaveItem = N2->addAction("Сохранить всё &заново");
    FullSaveItem->setObjectName("FullSaveItem");
    SynchronizeItem = N2->addAction("С&инхронизировать");
    SynchronizeItem->setObjectName("SynchronizeItem");
    SynchronizeItem->setShortcut(Qt::Key_F5);
    N2->addSeparator();
    N5 = N2->addAction("Отправить &ярлык на рабочий стол");
    N5->setObjectName("N5");
    N8 = N2->addAction("&Отменить последнюю синхронизацию");
    N8->setObjectName("N8");
    N6 = MainMenu1->addMenu("&конфигурации");
    N6->setObjectName("N6");
    N7 = N6->addAction("&Создать");
    N7->setObjectName("N7");
    auto* helpBar = new QMenuBar(MainMenu1);
    helpBar->setObjectName("HelpBar");
    N3 = helpBar->addMenu("&Помощь");
    N3->setObjectName("N3");
    N4 = N3->addAction(QString());
    N4->setObjectName("N4");
    MainMenu1->setCornerWidget(helpBar, Qt::TopRightCorner);
    SetMenuBarKeys(MainMenu1);

    auto* central = new QWidget(this);
    central->setObjectName("Panel");
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);

    auto* header = new QGridLayout;
    StaticText1 = NewLabel("StaticText1", "Пользователь", central);
    StaticText5 = NewElidedLabel("StaticText5", central);
    StaticText4 = NewLabel("StaticText4", "Конфигура&ция", central);
    ComboBox2 = new QComboBox(central);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->setEditable(true);
    // Enter in the box does not add the typed text to the list, which holds just the names Refresh
    // puts there.
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    // The slot for edits is connected further down, so this first text does not select a
    // configuration yet.
    ComboBox2->setEditText("Default");
    ComboBox2->setMinimumWidth(200);
    // A long name does not widen the window: the box keeps its width, its list shows names
    // whole and its tooltip the chosen one.
    ComboBox2->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox2->setMinimumContentsLength(20);
    // QLabel takes the letter after "&" as a shortcut only when the label has a buddy; without one
    // the shortcut to the box would be lost.
    StaticText4->setBuddy(ComboBox2);
    StaticText7 = NewLabel("StaticText7", "Кто создал конфигурацию", central);
    StaticText8 = NewElidedLabel("StaticText8", central);
    for (QLabel* value : {StaticText5, StaticText8}) {
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
    }
    Image1 = new QLabel(central);
    Image1->setObjectName("Image1");
    Image1->setFixedSize(32, 32);
    Image1->setAlignment(Qt::AlignCenter);
    // The window has a fixed size, so the icon's place stays reserved while it is hidden.
    // Otherwise the header would shift whenever a launch file's icon came or went.
    QSizePolicy keepPlace = Image1->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    Image1->setSizePolicy(keepPlace);
    Image1->hide();
    header->addWidget(StaticText1, 0, 0);
    header->addWidget(StaticText5, 0, 1);
    header->addWidget(StaticText4, 1, 0);
    header->addWidget(ComboBox2, 1, 1);
    header->addWidget(Image1, 0, 2, 2, 1);
    header->addWidget(StaticText7, 2, 0);
    header->addWidget(StaticText8, 2, 1, 1, 2);
    header->setColumnStretch(1, 1);
    layout->addLayout(header);

    auto* commands = new QHBoxLayout;
    GroupBox1 = new QGroupBox("Синхронизация", central);
    GroupBox1->setObjectName("GroupBox1");
    auto* sync = new QVBoxLayout(GroupBox1);
    CheckBox2 = new QCheckBox("Из инте&рнета", GroupBox1);
    CheckBox2->setObjectName("CheckBox2");
    Button1 = new QPushButton("Син&хронизировать", GroupBox1);
    Button1->setObjectName("Button1");
    sync->addWidget(CheckBox2);
    sync->addWidget(Button1);
    GroupBox2 = new QGroupBox("Сохранить", central);
    GroupBox2->setObjectName("GroupBox2");
    auto* save = new QVBoxLayout(GroupBox2);
    CheckBox1 = new QCheckBox("&В интернете", GroupBox2);
    CheckBox1->setObjectName("CheckBox1");
    Button2 = new QPushButton("Сохра&нить", GroupBox2);
    Button2->setObjectName("Button2");
    save->addWidget(CheckBox1);
    save->addWidget(Button2);
    commands->addWidget(GroupBox1);
    commands->addWidget(GroupBox2);
    layout->addLayout(commands);

    GroupBox3 = new QGroupBox("Что сейчас делает программа", central);
    GroupBox3->setObjectName("GroupBox3");
    auto* activity = new QVBoxLayout(GroupBox3);
    StaticText3 = NewElidedLabel("StaticText3", GroupBox3);
    StaticText3->setText("Ожидает нажатия кнопки");
    QPalette red = StaticText3->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    StaticText3->setPalette(red);
    ProgressBar1 = new QProgressBar(GroupBox3);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    activity->addWidget(StaticText3);
    activity->addWidget(ProgressBar1);
    layout->addWidget(GroupBox3);

    Button3 = new QPushButton("Св&ернуть в tray", central);
    Button3->setObjectName("Button3");
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Button3);
    layout->addLayout(bottom);

    // Outside a QDialog a push button is not auto-default by itself, and without that it answers
    // Space but not Enter.
    for (QPushButton* button : {Button1, Button2, Button3})
        button->setAutoDefault(true);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // The startup step comes 100 ms after FormCreate starts the timer, at the earliest, and needs
    // a running event loop. It therefore runs after this constructor has returned.
    Timer1->setInterval(100);
    Timer1->setSingleShot(true);

    JvTrayIcon1 = new QSystemTrayIcon(QIcon(":/kortel.png"), this);
    JvTrayIcon1->setObjectName("JvTrayIcon1");
    JvTrayIcon1->setToolTip("Тарвик файлов 2.0");

    connect(Timer1, &QTimer::timeout, this, Guarded([this] { Timer1Timer(); }));
    // Fires for typing as well as for a choice from the list, so each keystroke selects the
    // configuration named so far. The slot needs the text, hence RunGuarded inside the lambda.
    connect(ComboBox2, &QComboBox::editTextChanged, this,
            [this](const QString& text) { RunGuarded([&] { ComboBox2Change(text); }); });
    // The two check boxes write their flags straight into the state; closeEvent hands them over
    // for storing when the program closes.
    connect(CheckBox1, &QCheckBox::toggled, this,
            [this](bool on) { program_.State().startFlags.save = on; });
    connect(CheckBox2, &QCheckBox::toggled, this,
            [this](bool on) { program_.State().startFlags.kortel = on; });
    // Save and Synchronize let window messages run while they work, so these buttons can be
    // pressed again meanwhile; the operations refuse a second long command themselves.
    connect(Button1, &QPushButton::clicked, this, Guarded([this] {
                RunLongCommand([this] {
                    Synchronize(program_.State(), program_.Ui(), {ChangedSetChoice::Ask});
                });
            }));
    connect(Button2, &QPushButton::clicked, this,
            Guarded([this] { RunLongCommand([this] { Save(program_.State(), program_.Ui()); }); }));
    // The menu item presses the button instead of calling Save itself, so both take one path, and
    // a disabled button would stop the menu item too.
    connect(SaveItem, &QAction::triggered, Button2, &QPushButton::click);
    connect(FullSaveItem, &QAction::triggered, this, Guarded([this] {
                RunLongCommand([this] { Save(program_.State(), program_.Ui(), SaveMode::Full); });
            }));
    connect(SynchronizeItem, &QAction::triggered, Button1, &QPushButton::click);
    connect(Button3, &QPushButton::clicked, this,
            Guarded([this] { HideToTrayAndOpenLaunchFile(program_.State(), program_.Ui()); }));
    connect(JvTrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Just the plain click brings the window back; the other ways of activating the
                // icon are ignored.
                if (reason == QSystemTrayIcon::Trigger)
                    RunGuarded([this] { ShowFromTray(); });
            });
    connect(N1, &QAction::triggered, this, Guarded([this] { ShowWindow(program_.Form2()); }));
    connect(N5, &QAction::triggered, this, Guarded([] { SendShortcutToDesktop(); }));
    connect(N8, &QAction::triggered, this, Guarded([this] {
                RunLongCommand([this] { UndoLastSynchronize(program_.State(), program_.Ui()); });
            }));
    connect(N7, &QAction::triggered, this, Guarded([this] { ShowWindow(program_.Form7()); }));
    // Opening the "Помощь" menu opens the help document; its one item does nothing.
    connect(N3, &QMenu::aboutToShow, this, Guarded([this] { OpenHelp(program_.Ui()); }));

    // Taken after all the controls are in the layout, since the hint depends on them. The width is
    // at least 440 and the height stays as hinted: 380x420 becomes 440x420, while 500x420 is left
    // alone.
    setFixedSize(sizeHint().expandedTo(QSize(440, 0)));
    FormCreate();
}

TForm1::~TForm1() {
    JvTrayIcon1->hide();
}

// The last step of construction. The window stays hidden, the state learns that it exists, and the
// timer then carries on in Timer1Timer, outside the constructor.
void TForm1::FormCreate() {
    hide();
    MainWindowCreated(program_.State());
    Timer1->start();
}

// RunStartupStep gets a callback for showing the login. The callback keeps the main window hidden
// but already gives it its place, so that it comes up in the middle of the screen when it is shown
// later.
void TForm1::Timer1Timer() {
    Timer1->stop();
    RunStartupStep(program_.State(), program_.Ui(), [this] {
        hide();
        CentreOnScreen(this);
        program_.Form3()->ShowLogin();
    });
}

// Handles changes of the name that come from the user. Refresh blocks the box's signals when it
// writes the name itself; without that, a redraw would start a new selection from here.
void TForm1::ComboBox2Change(const QString& text) {
    AppState& state = program_.State();
    state.session.ConfigurationName = text.toStdString();
    SelectConfiguration(state);
}

// Each bit of parts is handled on its own, so several can come in one call. The names come before
// the session part because that part looks up the session's name in the refilled list.
void TForm1::Refresh(unsigned parts) {
    const AppState& state = program_.State();
    if (parts & kConfigurationNamesPart) {
        // Clearing the box empties its text as well. Unblocked, that would run ComboBox2Change and
        // put an empty name into the session, the same name that is written back after the loop.
        const QSignalBlocker blocker(ComboBox2);
        ComboBox2->clear();
        for (const std::string& name : state.configurationChoices) {
            ComboBox2->addItem(Q(name));
            ComboBox2->setItemData(ComboBox2->count() - 1, Q(name), Qt::ToolTipRole);
        }
        ComboBox2->setEditText(Q(state.session.ConfigurationName));
    }
    if (parts & kSessionPart) {
        StaticText5->setText(Q(state.session.UserName));
        ComboBox2->setToolTip(Q(state.session.ConfigurationName));
        // While the user types, the session already holds the box's text, so nothing is rewritten
        // and the cursor stays where it is. The box is changed when the name came from elsewhere.
        if (ComboBox2->currentText() != Q(state.session.ConfigurationName)) {
            const QSignalBlocker blocker(ComboBox2);
            const int index = ComboBox2->findText(Q(state.session.ConfigurationName),
                                                  Qt::MatchExactly | Qt::MatchCaseSensitive);
            // Setting the index makes the drop-down open at this entry. A name that is not in the
            // list gives -1 and is shown as plain text, with the index left as it was.
            if (index >= 0)
                ComboBox2->setCurrentIndex(index);
            ComboBox2->setEditText(Q(state.session.ConfigurationName));
        }
    }
    if (parts & kStartFlagsPart) {
        const QSignalBlocker block1(CheckBox1);
        const QSignalBlocker block2(CheckBox2);
        CheckBox1->setChecked(state.startFlags.save);
        CheckBox2->setChecked(state.startFlags.kortel);
    }
    if (parts & kConfigurationPart) {
        StaticText8->setText(Q(state.shownAuthor));
        // The old icon goes first and comes back only if the new configuration names a launch file
        // that has a host path. Changing to a configuration without one therefore leaves no stale
        // icon behind.
        Image1->hide();
        Image1->clear();
        if (!state.shownLaunchFile.empty()) {
            if (const auto host = platform::HostPath(state.shownLaunchFile)) {
                const QIcon icon = QFileIconProvider().icon(QFileInfo(Q(*host)));
                Image1->setPixmap(icon.pixmap(32, 32));
                Image1->show();
            }
        }
    }
}

void TForm1::HideToTray() {
    // No window the user may have open stays on screen while the program sits in the
    // notification area; only the main window comes back. (The login window and its
    // password prompt are gone once the main window is shown.)
    QWidget* const others[] = {program_.Form2(), program_.Form4(), program_.Form5(),
                               program_.Form7(), program_.Form8(), program_.Form9()};
    for (QWidget* window : others)
        window->hide();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        hide();
        JvTrayIcon1->show();
    } else {
        showMinimized();
    }
}

// showNormal brings back a hidden window as well as a minimised one, the two states HideToTray can
// leave. The tray icon goes last, when the window is on screen again.
void TForm1::ShowFromTray() {
    showNormal();
    raise();
    activateWindow();
    JvTrayIcon1->hide();
}

// Qt counts a minimised window as visible. On a desktop without a notification area this therefore
// returns false, and the caller has to show the message another way.
bool TForm1::ShowTrayMessage(const QString& text) {
    if (isVisible() || !JvTrayIcon1->isVisible())
        return false;
    JvTrayIcon1->showMessage(Q(kProgramTitle), text, QSystemTrayIcon::Information);
    return true;
}

// The stop request is cleared before the command, so that an old one does not end it at once, and
// again afterwards. Exceptions other than RunStopped pass on to the caller, which is why the slots
// here wrap this call in Guarded.
void TForm1::RunLongCommand(const std::function<void()>& command) {
    QtUserInterface& ui = program_.Ui();
    ui.ClearStop();
    struct AfterRun {
        TForm1* window;
        // A destructor, so that it runs on each way out: a normal end, a stop, or an exception
        // that passes through.
        ~AfterRun() {
            window->program_.Ui().ClearStop();
            if (window->closeAfterRun_) {
                window->closeAfterRun_ = false;
                // The close waits for the next turn of the event loop, when the command's calls
                // have unwound. With the window as context, the timer does nothing if the window
                // is gone by then.
                QTimer::singleShot(0, window, [w = window] { w->close(); });
            }
        }
    } afterRun{this};
    try {
        command();
    } catch (const RunStopped&) {
        ui.ShowStatus("Остановлено"); // the bar stays where the run stopped
    }
}

// Refuses the close while a command runs, and also when the start flags cannot be written;
// otherwise it accepts and ends the program. Once the program is ending, a running command no
// longer holds the window open.
void TForm1::closeEvent(QCloseEvent* event) {
    // A command at work is not cut off unasked: it stops cleanly, or goes on in the tray.
    if (program_.State().busy && !program_.Ending()) {
        event->ignore();
        // A second close while the stop is pending is swallowed, so the user is not asked the same
        // question twice.
        if (closeAfterRun_)
            return; // already stopping
        const bool stop = program_.Ui().ChoiceQuestion(
            "Команда ещё выполняется. Остановить её и закрыть программу или дать ей закончить "
            "в tray?",
            "Остановить", "Закончить в tray", true);
        if (stop) {
            // RunLongCommand's AfterRun finds this flag when the command has ended and posts a new
            // close, which comes through here again.
            closeAfterRun_ = true;
            program_.Ui().RequestStop();
        } else {
            HideToTray();
        }
        return;
    }
    // The flags are written before the close is accepted, so a failed write leaves the window open
    // with an error shown. Qt calls this handler directly, not through Guarded, so the exception
    // has to be caught here.
    try {
        WriteStartFlagsOnClose(program_.State());
    } catch (const std::exception& error) {
        event->ignore();
        ShowUnexpectedError(error.what());
        return;
    }
    event->accept();
    program_.EndProgram();
}

} // namespace kortel
