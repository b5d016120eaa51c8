/*
 * Builds the tabbed settings window and binds its boxes to the shared AppState. Two tables,
 * textBoxes_ and checkBoxes_, pair a control with a field of the state and with the part bit that
 * redraws it. An edit goes from the control into the field at once, and Refresh carries the field
 * back with signals blocked. Path boxes translate between the text shown and the logical path the
 * state keeps, and a refused text leaves the field alone. The pick buttons change the state first
 * and then announce it with Changed. The bound boxes change nothing but the state; the save
 * buttons hand it to the flow functions.
 */
#include "windows/Unit2.h"

#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "flows/ConfigurationEditor.h"
#include "flows/MailConfiguration.h"
#include "flows/ProgramSettingsPage.h"
#include "flows/ServerConfigurations.h"
#include "flows/SetFiles.h"
#include "flows/Startup.h"
#include "flows/Users.h"
#include "platform/Paths.h"
#include "settings/mystr.h"
#include "sys/SpecialFolders.h"
#include "windows/ArchiveEncryptionBox.h"
#include "windows/DrivesPage.h"
#include "windows/ElidedLabel.h"
#include "windows/FtpOptionsBox.h"
#include "windows/HostPathText.h"
#include "windows/KeyboardAccess.h"
#include "windows/QtGuard.h"
#include "windows/QtProgram.h"
#include "windows/QtText.h"
#include "windows/QtWindows.h"
#include "windows/SynchronizeOptionsBox.h"
#include "windows/Unit1.h"
#include "windows/Unit5.h"
#include "windows/Unit7.h"
#include "windows/Unit8.h"
#include "windows/Unit9.h"

namespace kortel {

namespace {

// A control with its object name.
template <class Control> Control* NewNamed(const char* name, QWidget* parent) {
    auto* control = new Control(parent);
    control->setObjectName(name);
    return control;
}

QToolButton* NewPicker(const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText("...");
    return button;
}

QPushButton* NewButton(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // This window is a QWidget with the dialog flag, not a QDialog, so its buttons do not become
    // auto-default by themselves and Enter would not press the focused one.
    button->setAutoDefault(true);
    return button;
}

// A label whose letter (after "&") puts the keyboard into `buddy`.
QLabel* LabelFor(const QString& text, QWidget* buddy) {
    // The label becomes a child of the box's parent, so the box must already have its final parent
    // when this is called.
    auto* label = new QLabel(text, buddy->parentWidget());
    label->setBuddy(buddy);
    return label;
}

// A page whose content scrolls when the screen is too small for it.
QScrollArea* Scrolling(QWidget* page) {
    auto* area = new QScrollArea;
    // The name is derived from the page's, so the page must be named first: "TabSheet1" gives
    // "TabSheet1Scroll".
    area->setObjectName(page->objectName() + "Scroll");
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

// Visible buttons for the commands of a list's pop-up menu, one per item, beside the list.
QVBoxLayout* ListButtons(const QList<QPair<const char*, QAction*>>& items, QWidget* parent) {
    // A button merely triggers its action, so the menu item and the button run the same slot. Its
    // caption, with the "&" letter, is copied once; a later change of the action's text would not
    // reach it. The closing stretch holds the buttons at the top, and the configurations page
    // counts on it being the last item.
    auto* column = new QVBoxLayout;
    for (const auto& [name, action] : items) {
        auto* button = NewButton(name, action->text(), parent);
        QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
        column->addWidget(button);
    }
    column->addStretch();
    return column;
}

// A box and its picker button side by side.
QHBoxLayout* WithPicker(QLineEdit* edit, QToolButton* picker) {
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    row->addWidget(picker);
    return row;
}

void SetText(QLineEdit* edit, const std::string& text) {
    // Setting an equal text again would move the cursor and drop the undo history while the user
    // types.
    if (edit->text() == Q(text))
        return;
    // The text comes from the state, so BoxEdited must not take it for an edit and write it back.
    const QSignalBlocker blocker(edit);
    edit->setText(Q(text));
}

// A field of one of the state's records.
template <auto Record, auto Field> auto& FieldOf(AppState& state) {
    // Two member pointers in a row: the first picks the record in the state, the second the field
    // in that record. With &AppState::settings and &ProgramSettings::login the result is
    // state.settings.login. As both are template arguments, each pair gives a plain function that
    // a table row can hold.
    return (state.*Record).*Field;
}

// The logical form of a path a dialog gave; nothing when cancelled or when no drive
// holds it.
std::optional<std::string> PickLogical(const std::optional<std::string>& hostPath) {
    if (!hostPath)
        return std::nullopt;
    return platform::LogicalPath(*hostPath);
}

// The host form of a logical folder ("" when it has none).
std::string HostFolder(const std::string& logical) {
    return logical.empty() ? std::string() : platform::HostPath(logical).value_or(std::string());
}

// The last item of a ";" list.
std::string LastItem(const std::string& list) {
    return ItemAt(ItemCount(list, ';'), list, ';');
}

// Where a dialog starts: the folder the box names, or the folder of the file it names,
// when it exists; else My Documents.
std::string StartFolder(const std::string& logical) {
    if (!logical.empty()) {
        if (platform::FolderExists(logical))
            return HostFolder(logical);
        // The part up to the last backslash is tried with the backslash kept. "C:\Work\a.txt" has
        // it at index 7, so the first 8 characters, "C:\Work\", are tested; "C:\a.txt" gives "C:\"
        // and not the bare "C:". One level up is all that is tried: if that folder is missing too,
        // the dialog starts in My Documents.
        const size_t slash = logical.find_last_of('\\');
        if (slash != std::string::npos && platform::FolderExists(logical.substr(0, slash + 1)))
            return HostFolder(logical.substr(0, slash + 1));
    }
    return HostFolder(GetMyDocumentsFolder());
}

// The second picture of the "О программе" page: the program's name in large letters.
QPixmap NamePicture(QFont font) {
    const QString name = "Тарвик файлов 2.0";
    // The font came by value, so doubling it here leaves the caller's font as it was.
    font.setPointSize(font.pointSize() * 2);
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The 8 extra pixels leave 4 on each side of the centred text.
    QPixmap picture(metrics.horizontalAdvance(name) + 8, metrics.height() + 8);
    // A new pixmap has undefined content, so it has to be filled before painting; transparent lets
    // the page show through.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(QColor(0x1F, 0x6F, 0xB5));
    painter.drawText(picture.rect(), Qt::AlignCenter, name);
    return picture;
}

// The pop-up menu of a list, opened where the list is right-clicked.
QMenu* NewPopup(const char* name, QListWidget* list) {
    auto* menu = new QMenu(list);
    menu->setObjectName(name);
    // Qt emits customContextMenuRequested under this policy alone; without it the slot below would
    // not run and a right click would open nothing.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QListWidget::customContextMenuRequested, list,
                     [list, menu](const QPoint& at) { menu->popup(list->mapToGlobal(at)); });
    return menu;
}

QAction* NewMenuItem(const char* name, const QString& text, QMenu* menu) {
    QAction* item = menu->addAction(text);
    item->setObjectName(name);
    return item;
}

} // namespace

// Builds the pages, then fills the two tables, then connects the signals. FormCreate comes last
// because it resets the fields the tables show and announces the change, which needs finished
// boxes.
TForm2::TForm2(QtProgram& program) : QWidget(nullptr, Qt::Dialog), program_(program) {
    setObjectName("Form2");
    setWindowTitle("Установки");

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    StaticText6 = new QLabel("Путь к папке \"Мои документы\"", this);
    StaticText6->setObjectName("StaticText6");
    StaticText3 = new ElidedLabel(this);
    StaticText3->setObjectName("StaticText3");
    header->addWidget(StaticText6);
    header->addWidget(StaticText3, 1);
    layout->addLayout(header);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    layout->addWidget(PageControl1);

    // Page "Конфигурации".
    auto* configurations = new QWidget;
    configurations->setObjectName("TabSheet1");
    auto* configurationsLayout = new QHBoxLayout(configurations);
    ListBox2 = NewNamed<QListWidget>("ListBox2", configurations);
    ListBox2->setMaximumWidth(150);
    PopupMenu2 = NewPopup("PopupMenu2", ListBox2);
    N4 = NewMenuItem("N4", "До&бавить", PopupMenu2);
    N5 = NewMenuItem("N5", "&Удалить", PopupMenu2);
    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(ListBox2, 1);
    auto* listButtons = ListButtons(
        {{"ConfigurationAddButton", N4}, {"ConfigurationDeleteButton", N5}}, configurations);
    // ListButtons adds its stretch last, so with two buttons the column holds three items and
    // index 2 is taken. takeAt hands over ownership, hence the delete. If ListButtons stopped
    // adding the stretch, this would remove the last button's layout item instead.
    delete listButtons->takeAt(listButtons->count() - 1); // no stretch below
    listColumn->addLayout(listButtons);
    configurationsLayout->addLayout(listColumn);

    auto* editor = new QVBoxLayout;
    auto* authorRow = new QHBoxLayout;
    StaticText17 = new ElidedLabel(configurations); // a creator's name from a fetched file
    StaticText17->setObjectName("StaticText17");
    authorRow->addWidget(new QLabel("Кто создал конфигурацию", configurations));
    authorRow->addWidget(StaticText17, 1);
    editor->addLayout(authorRow);

    auto* folders = new QGroupBox("Папки", configurations);
    auto* foldersLayout = new QFormLayout(folders);
    Edit1 = NewNamed<QLineEdit>("Edit1", folders);
    SpeedButton1 = NewPicker("SpeedButton1", folders);
    Edit2 = NewNamed<QLineEdit>("Edit2", folders);
    SpeedButton2 = NewPicker("SpeedButton2", folders);
    CheckBox1 = new QCheckBox("Перед си&нхронизацией удалять папки", folders);
    CheckBox1->setObjectName("CheckBox1");
    // The form layout makes a buddy by itself when a row is given a text and a single box. Here
    // the row holds a layout with two controls, so LabelFor has to tie the letter to the box.
    foldersLayout->addRow(LabelFor("&Папки в папке \"Мои документы\"", Edit1),
                          WithPicker(Edit1, SpeedButton1));
    foldersLayout->addRow(LabelFor("Дру&гие папки", Edit2), WithPicker(Edit2, SpeedButton2));
    foldersLayout->addRow(CheckBox1);
    editor->addWidget(folders);

    auto* files = new QGroupBox("Файлы", configurations);
    auto* filesLayout = new QFormLayout(files);
    Edit4 = NewNamed<QLineEdit>("Edit4", files);
    SpeedButton3 = NewPicker("SpeedButton3", files);
    Edit3 = NewNamed<QLineEdit>("Edit3", files);
    SpeedButton4 = NewPicker("SpeedButton4", files);
    Edit5 = NewNamed<QLineEdit>("Edit5", files);
    filesLayout->addRow(LabelFor("Папки в папке \"&Мои документы\"", Edit4),
                        WithPicker(Edit4, SpeedButton3));
    filesLayout->addRow(LabelFor("Другие п&апки", Edit3), WithPicker(Edit3, SpeedButton4));
    filesLayout->addRow(LabelFor("Маска файло&в", Edit5), Edit5);
    editor->addWidget(files);

    auto* single = new QFormLayout;
    Edit10 = NewNamed<QLineEdit>("Edit10", configurations);
    SpeedButton6 = NewPicker("SpeedButton6", configurations);
    JvFilenameEdit1 = NewNamed<QLineEdit>("JvFilenameEdit1", configurations);
    // This box has its browse command as an icon inside the edit, not as a tool button beside it.
    // Being an action, it can also be run from the keyboard by SetBrowseKey below.
    JvFilenameEdit1Browse = JvFilenameEdit1->addAction(
        style()->standardIcon(QStyle::SP_DialogOpenButton), QLineEdit::TrailingPosition);
    JvFilenameEdit1Browse->setObjectName("JvFilenameEdit1Browse");
    single->addRow(LabelFor("&Файлы", Edit10), WithPicker(Edit10, SpeedButton6));
    single->addRow(LabelFor("&Запускающий файл", JvFilenameEdit1), JvFilenameEdit1);
    editor->addLayout(single);
    CheckBox3 = new QCheckBox(
        "После син&хронизации сворачивать программу в Tray и запускать запускающий файл",
        configurations);
    CheckBox3->setObjectName("CheckBox3");
    editor->addWidget(CheckBox3);
    Button3 = NewButton("Button3", "&Сохранить", configurations);
    editor->addStretch();
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch();
    saveRow->addWidget(Button3);
    editor->addLayout(saveRow);
    configurationsLayout->addLayout(editor, 1);
    // Tabs are numbered in the order they are added: this page is 0, then "Интернет" 1, "Разное"
    // 2, "Диски" 3 and "О программе" 4. showEvent and the choice of the save button for Enter use
    // these numbers, so a page moved or inserted means changing them too.
    PageControl1->addTab(Scrolling(configurations), "&Конфигурации");

    // Page "Интернет".
    auto* internet = new QWidget;
    internet->setObjectName("TabSheet2");
    auto* internetLayout = new QVBoxLayout(internet);
    auto* ftp = new QGroupBox("FTP сервер", internet);
    auto* ftpLayout = new QFormLayout(ftp);
    Edit6 = NewNamed<QLineEdit>("Edit6", ftp);
    Edit7 = NewNamed<QLineEdit>("Edit7", ftp);
    Edit8 = NewNamed<QLineEdit>("Edit8", ftp);
    Edit9 = NewNamed<QLineEdit>("Edit9", ftp);
    // This hides the characters on screen and nothing more: text() still returns the password, and
    // BoxEdited puts it into the settings at each edit.
    Edit9->setEchoMode(QLineEdit::Password);
    // Given a text and a box, addRow creates the label and makes the box its buddy, so these rows
    // do without LabelFor.
    ftpLayout->addRow("&Сервер", Edit6);
    ftpLayout->addRow("Папка на с&ервере", Edit7);
    ftpLayout->addRow("&login", Edit8);
    ftpLayout->addRow("П&ароль", Edit9);
    FtpOptions1 = new FtpOptionsBox(ftp);
    ftpLayout->addRow(FtpOptions1);
    Button1 = NewButton("Button1", "Сохранить &установки", ftp);
    ftpLayout->addRow(Button1);
    internetLayout->addWidget(ftp);
    auto* serverConfigurations = new QGroupBox("Конфигурации", internet);
    auto* serverConfigurationsLayout = new QHBoxLayout(serverConfigurations);
    Button4 = NewButton("Button4", " &Загрузить с сервера", serverConfigurations);
    serverConfigurationsLayout->addWidget(Button4);
    serverConfigurationsLayout->addStretch();
    internetLayout->addWidget(serverConfigurations);
    auto* myServer = new QGroupBox("Конфигурации на моем сервере", internet);
    auto* myServerLayout = new QHBoxLayout(myServer);
    Button6 = NewButton("Button6", "За&грузить с сервера", myServer);
    Button8 = NewButton("Button8", "Прислать мне конфигурацию по &почте", myServer);
    myServerLayout->addWidget(Button6);
    myServerLayout->addWidget(Button8);
    myServerLayout->addStretch();
    internetLayout->addWidget(myServer);
    internetLayout->addStretch();
    PageControl1->addTab(Scrolling(internet), "&Интернет");

    // Page "Разное".
    auto* misc = new QWidget;
    misc->setObjectName("TabSheet3");
    auto* miscLayout = new QVBoxLayout(misc);
    JvDirectoryEdit1 = NewNamed<QLineEdit>("JvDirectoryEdit1", misc);
    miscLayout->addWidget(
        LabelFor("&Папка на моем компьютере где будут сохранятся файлы для синхронизации",
                 JvDirectoryEdit1));
    JvDirectoryEdit1Browse = JvDirectoryEdit1->addAction(
        style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    JvDirectoryEdit1Browse->setObjectName("JvDirectoryEdit1Browse");
    Button9 = NewButton("Button9", "&Сохранить", misc);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(JvDirectoryEdit1, 1);
    folderRow->addWidget(Button9);
    miscLayout->addLayout(folderRow);
    auto* users = new QGroupBox("По&льзователи", misc);
    auto* usersLayout = new QHBoxLayout(users);
    ListBox1 = NewNamed<QListWidget>("ListBox1", users);
    PopupMenu1 = NewPopup("PopupMenu1", ListBox1);
    N1 = NewMenuItem("N1", "До&бавить", PopupMenu1);
    N2 = NewMenuItem("N2", "&Удалить", PopupMenu1);
    N3 = NewMenuItem("N3", "Сменить п&ароль", PopupMenu1);
    usersLayout->addWidget(ListBox1, 1);
    usersLayout->addLayout(ListButtons(
        {{"UserAddButton", N1}, {"UserDeleteButton", N2}, {"UserPasswordButton", N3}}, users));
    miscLayout->addWidget(users);
    SynchronizeOptions1 = new SynchronizeOptionsBox(misc);
    miscLayout->addWidget(SynchronizeOptions1);
    ArchiveEncryption1 = new ArchiveEncryptionBox(misc);
    miscLayout->addWidget(ArchiveEncryption1);
    PageControl1->addTab(Scrolling(misc), "&Разное");

    PageControl1->addTab(new DrivesPage(program_), "&Диски");

    // Page "О программе".
    auto* about = new QWidget;
    about->setObjectName("TabSheet4");
    auto* aboutLayout = new QVBoxLayout(about);
    auto* pictures = new QHBoxLayout;
    Image1 = new QLabel(about);
    Image1->setObjectName("Image1");
    Image1->setPixmap(
        QPixmap(":/kortel.png").scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Image2 = new QLabel(about);
    Image2->setObjectName("Image2");
    Image2->setPixmap(NamePicture(font()));
    pictures->addWidget(Image1);
    pictures->addWidget(Image2, 1);
    aboutLayout->addLayout(pictures);
    auto* whatsNew = new QGroupBox("&Что нового", about);
    auto* whatsNewLayout = new QVBoxLayout(whatsNew);
    ListBox3 = NewNamed<QListWidget>("ListBox3", whatsNew);
    whatsNewLayout->addWidget(ListBox3);
    aboutLayout->addWidget(whatsNew);
    Button2 = NewButton("Button2", "&Скачать новую версию программы", about);
    ProgressBar1 = new QProgressBar(about);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    aboutLayout->addWidget(Button2);
    aboutLayout->addWidget(ProgressBar1);
    PageControl1->addTab(Scrolling(about), "&О программе");
    PageControl1->setCurrentIndex(0);

    // Why a typed path was not taken; empty while every box is fine.
    PathNote = new QLabel(this);
    PathNote->setObjectName("PathNote");
    PathNote->setTextFormat(Qt::PlainText);
    PathNote->setWordWrap(true);
    QPalette red = PathNote->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    PathNote->setPalette(red);
    PathNote->hide();
    // The note stands below the tabs and not on a page, so it stays in view when the user changes
    // pages.
    layout->addWidget(PathNote);

    // Every box is a field of the current state: an edit goes into it at once.
    textBoxes_ = {
        {Edit1, kConfigurationPart, FieldOf<&AppState::configuration, &Configuration::dirmydoc>,
         PathBoxKind::MyDocumentsPaths},
        {Edit2, kConfigurationPart, FieldOf<&AppState::configuration, &Configuration::dirdr>,
         PathBoxKind::Paths},
        {Edit4, kConfigurationPart, FieldOf<&AppState::configuration, &Configuration::filemydoc>,
         PathBoxKind::MyDocumentsPaths},
        {Edit3, kConfigurationPart, FieldOf<&AppState::configuration, &Configuration::filedr>,
         PathBoxKind::Paths},
        {Edit5, kConfigurationPart, FieldOf<&AppState::configuration, &Configuration::mask>, {}},
        {Edit10, kConfigurationPart, FieldOf<&AppState::configuration, &Configuration::files>,
         PathBoxKind::Paths},
        {JvFilenameEdit1, kConfigurationPart,
         FieldOf<&AppState::configuration, &Configuration::exec>, PathBoxKind::LaunchFile},
        {Edit6, kSettingsPart, FieldOf<&AppState::settings, &ProgramSettings::server>, {}},
        {Edit7, kSettingsPart, FieldOf<&AppState::settings, &ProgramSettings::serverdir>, {}},
        {Edit8, kSettingsPart, FieldOf<&AppState::settings, &ProgramSettings::login>, {}},
        {Edit9, kSettingsPart, FieldOf<&AppState::settings, &ProgramSettings::paswd>, {}},
        {JvDirectoryEdit1, kSettingsPart, FieldOf<&AppState::settings, &ProgramSettings::dirsave>,
         PathBoxKind::Paths},
    };
    // Like textBoxes_, but for flags, so without a path kind. A new bound control needs one row in
    // its table: the loops below and Refresh take it from there.
    checkBoxes_ = {
        {CheckBox1, kConfigurationPart, FieldOf<&AppState::configuration, &Configuration::dirdel>},
        {CheckBox3, kConfigurationPart,
         FieldOf<&AppState::configuration, &Configuration::exectray>},
    };
    // Each slot captures its own copy of the row, so it does not depend on the table's storage.
    // textChanged also fires for text set by the program, which is why SetText blocks signals.
    for (const TextBox& row : textBoxes_)
        connect(row.edit, &QLineEdit::textChanged, this,
                [this, row](const QString& text) { BoxEdited(row, text); });
    for (const CheckBox& row : checkBoxes_)
        connect(row.box, &QCheckBox::toggled, this,
                [this, field = row.field](bool on) { field(program_.State()) = on; });
    // A click, or a move with the keys, on an entry of the list loads it.
    connect(ListBox2, &QListWidget::currentRowChanged, this,
            [this](int row) { RunGuarded([&] { ListBox2Click(row); }); });
    // A click on the row that is already current changes no row, so the connection above stays
    // silent; this one loads that configuration again.
    connect(ListBox2, &QListWidget::itemClicked, this,
            Guarded([this] { ListBox2Click(ListBox2->currentRow()); }));
    // The row is -1 when the list has no current entry, so users of selectedUser must expect that
    // value.
    connect(ListBox1, &QListWidget::currentRowChanged, this,
            [this](int row) { program_.State().selectedUser = row; });

    // Configurations on the server, and mailing one to the author.
    connect(Button4, &QPushButton::clicked, this, Guarded([this] {
                // The main window runs this too, so a stop or a close asked meanwhile is handled
                // as for Save. The two callbacks let the flow hide this window and open the next
                // one without knowing either class.
                program_.Form1()->RunLongCommand([this] {
                    ListServerConfigurations(
                        program_.State(), program_.Ui(), [this] { hide(); },
                        [this] { ShowWindow(program_.Form9()); });
                });
            }));
    connect(Button6, &QPushButton::clicked, this,
            Guarded([this] { program_.Ui().Message(kMyServerNotWorking); }));
    connect(Button8, &QPushButton::clicked, this, Guarded([this] {
                ChooseConfigurationToMail(program_.State(),
                                          [this] { ShowWindow(program_.Form8()); });
            }));

    // Some slots below capture these references instead of this. They refer to program_'s own
    // objects, not to the constructor's locals, so they stay valid after it returns, as long as
    // program_ keeps those objects.
    AppState& state = program_.State();
    UserInterface& ui = program_.Ui();
    connect(Button3, &QPushButton::clicked, this, Guarded([this] { Button3Click(); }));
    connect(N4, &QAction::triggered, this, Guarded([this] { N4Click(); }));
    connect(N5, &QAction::triggered, this,
            Guarded([&state, &ui] { DeleteConfiguration(state, ui); }));
    // The two My Documents lists go through PickMyDocumentsFolder, which starts its dialog in My
    // Documents. The other lists use PickInto, which starts near the entry added last.
    connect(SpeedButton1, &QToolButton::clicked, this,
            Guarded([this] { PickMyDocumentsFolder(&Configuration::dirmydoc); }));
    connect(SpeedButton3, &QToolButton::clicked, this,
            Guarded([this] { PickMyDocumentsFolder(&Configuration::filemydoc); }));
    connect(SpeedButton2, &QToolButton::clicked, this,
            Guarded([this] { PickInto(&Configuration::dirdr, PathKind::Folder); }));
    connect(SpeedButton4, &QToolButton::clicked, this,
            Guarded([this] { PickInto(&Configuration::filedr, PathKind::Folder); }));
    connect(SpeedButton6, &QToolButton::clicked, this,
            Guarded([this] { PickInto(&Configuration::files, PathKind::File); }));
    connect(JvFilenameEdit1Browse, &QAction::triggered, this,
            Guarded([this] { BrowseLaunchFile(); }));
    connect(JvDirectoryEdit1Browse, &QAction::triggered, this,
            Guarded([this] { BrowseWorkspaceFolder(); }));
    connect(Button1, &QPushButton::clicked, this,
            Guarded([&state] { SaveProgramSettings(state); }));
    connect(Button9, &QPushButton::clicked, this,
            Guarded([&state] { SaveWorkspaceFolder(state); }));
    connect(N1, &QAction::triggered, this, Guarded([this] { N1Click(); }));
    connect(N2, &QAction::triggered, this, Guarded([&state, &ui] { DeleteUser(state, ui); }));
    connect(N3, &QAction::triggered, this, Guarded([&state, &ui] { ChangePassword(state, ui); }));
    connect(Button2, &QPushButton::clicked, this, Guarded([] { OpenAuthorPage(); }));

    // The keyboard: Enter presses the save button of the page shown, Esc closes the window;
    // Shift+F10 opens a list's menu; F4 opens a box's dialog.
    SetDialogKeys(this, [this]() -> QPushButton* {
        // The numbers are the tab positions. "Диски" and "О программе" have no save button here,
        // so they fall to the default and give Enter nothing to press.
        switch (PageControl1->currentIndex()) {
        case 0:
            return Button3;
        case 1:
            return Button1;
        case 2:
            return Button9;
        default:
            return nullptr;
        }
    });
    SetListMenuKeys(ListBox2, PopupMenu2);
    SetListMenuKeys(ListBox1, PopupMenu1);
    SetBrowseKey(JvFilenameEdit1, JvFilenameEdit1Browse);
    SetBrowseKey(JvDirectoryEdit1, JvDirectoryEdit1Browse);
    // A QToolButton takes the focus by Tab alone by default; StrongFocus lets a click give it the
    // focus as well.
    for (QToolButton* picker :
         {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton6})
        picker->setFocusPolicy(Qt::StrongFocus);

    FormCreate();
}

void TForm2::FormCreate() {
    // As this computer spells it, like the path boxes below it.
    const std::string myDocuments = GetMyDocumentsFolder();
    const std::string myDocumentsHost = HostFolder(myDocuments);
    // Without a host form the logical path is shown, so the line is not left blank.
    StaticText3->setText(Q(myDocumentsHost.empty() ? myDocuments : myDocumentsHost));
    // The boxes start empty (the single files are emptied by the startup step).
    AppState& state = program_.State();
    for (std::string Configuration::*list :
         {&Configuration::dirmydoc, &Configuration::dirdr, &Configuration::filemydoc,
          &Configuration::filedr, &Configuration::mask, &Configuration::exec})
        (state.configuration.*list).clear();
    // A fresh record puts each setting back to its default value, including those that have no box
    // on these pages.
    state.settings = ProgramSettings{};
    state.Changed(kConfigurationPart | kSettingsPart);
    adjustSize();
    resize(size().expandedTo(QSize(640, 520)));
}

// Moves the focus when no control has it or when it rests on a push button. On the first page it
// goes to the list, on the others to the tab control. A box the user was in keeps the focus when
// the window is shown again.
void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keyboard starts in the page's list or first box, not on a button.
    QWidget* focus = focusWidget();
    // The cast gives both branches of the conditional one type; the two controls have different
    // classes.
    if (!focus || qobject_cast<QPushButton*>(focus))
        (PageControl1->currentIndex() == 0 ? static_cast<QWidget*>(ListBox2) : PageControl1)
            ->setFocus(Qt::OtherFocusReason);
}

// Runs at each change of a bound box. A plain box is copied into its field as it stands. A path
// box is first turned into logical form, and a refused text is not stored: while a path is half
// typed, the state keeps the last accepted value and the note says why. An accepted text also
// clears this box's earlier refusal.
void TForm2::BoxEdited(const TextBox& row, const QString& text) {
    AppState& state = program_.State();
    if (!row.paths) {
        row.field(state) = text.toStdString();
        return;
    }
    const TypedPaths typed = TypedPathText(*row.paths, text, GetMyDocumentsFolder());
    ShowPathRefusal(row.edit, typed.refusal);
    if (typed.refusal.isEmpty())
        row.field(state) = typed.logical;
}

void TForm2::ShowPathRefusal(QLineEdit* edit, const QString& refusal) {
    // One note under the pages: the box refused last, until it is mended.
    if (refusal.isEmpty()) {
        // The "box" property tells which box the note speaks of. If Edit1 is refused and then
        // Edit2, the note belongs to Edit2: mending Edit1 clears its own tooltip but leaves the
        // note. With no box set the property reads as null, which matches no edit.
        if (PathNote->property("box").value<QObject*>() == edit) {
            PathNote->clear();
            PathNote->hide();
            PathNote->setProperty("box", QVariant());
        }
        edit->setToolTip(QString());
        return;
    }
    PathNote->setText(refusal);
    // Stored as QObject* because the comparison above reads that type back from the property.
    PathNote->setProperty("box", QVariant::fromValue<QObject*>(edit));
    PathNote->show();
    // The reason also goes on the box itself, so it can still be read there after the note has
    // passed to another box.
    edit->setToolTip(refusal);
}

// The row must be in the state before LoadConfiguration, which is given the state alone and has no
// other way to learn the choice. With no current entry the row is -1.
void TForm2::ListBox2Click(int row) {
    AppState& state = program_.State();
    state.selectedConfiguration = row;
    LoadConfiguration(state);
}

// When SaveConfiguration returns false the window stays open, with the user's entries still in the
// boxes.
void TForm2::Button3Click() {
    if (SaveConfiguration(program_.State(), program_.Ui()))
        hide();
}

// Empties the boxes of the creation window before showing it, so nothing from an earlier use
// appears in them.
void TForm2::N4Click() {
    TForm7* create = program_.Form7();
    create->Edit1->clear();
    create->Edit2->clear();
    ShowWindow(create);
}

// The argument says which list of the configuration grows: dirmydoc for whole folders or filemydoc
// for files chosen by mask. A cancelled dialog, or a folder without a logical path, returns before
// the state is touched. The user interface is passed along so that AddMyDocumentsFolder can talk
// to the user.
void TForm2::PickMyDocumentsFolder(std::string Configuration::*list) {
    const std::string myDocuments = GetMyDocumentsFolder();
    const auto picked = PickLogical(program_.Picker().PickFolder(this, HostFolder(myDocuments)));
    if (!picked)
        return;
    AppState& state = program_.State();
    AddMyDocumentsFolder(state.configuration.*list, *picked, myDocuments, program_.Ui());
    state.Changed(kConfigurationPart);
}

// Takes a logical path and returns one; host paths exist just between StartFolder and PickLogical,
// around the dialog. The result is empty when the user cancels, so callers test it before changing
// anything.
std::optional<std::string> TForm2::AskPath(PathKind kind, const std::string& near) {
    const std::string start = StartFolder(near);
    PathPicker& picker = program_.Picker();
    return PickLogical(kind == PathKind::Folder ? picker.PickFolder(this, start)
                                                : picker.PickFile(this, start));
}

// Adds to the list and keeps what is there. With "C:\A;D:\B" in the field the dialog starts in
// D:\B, if that folder exists. The field is changed before Changed is called, so that a redraw
// finds the new value.
void TForm2::PickInto(std::string Configuration::*list, PathKind kind) {
    AppState& state = program_.State();
    if (const auto picked = AskPath(kind, LastItem(state.configuration.*list))) {
        AppendListItem(state.configuration.*list, *picked);
        state.Changed(kConfigurationPart);
    }
}

// The pick replaces the launch file, as there is one per configuration. LaunchFilePath turns the
// stored entry into a path for the dialog and LaunchFileEntry turns the pick into an entry again;
// both need the same My Documents folder to agree.
void TForm2::BrowseLaunchFile() {
    AppState& state = program_.State();
    const std::string myDocuments = GetMyDocumentsFolder();
    if (const auto picked =
            AskPath(PathKind::File, LaunchFilePath(state.configuration.exec, myDocuments))) {
        state.configuration.exec = LaunchFileEntry(*picked, myDocuments);
        state.Changed(kConfigurationPart);
    }
}

// Puts the folder into the settings in memory and has its box redrawn. Handing it on for saving is
// left to Button9.
void TForm2::BrowseWorkspaceFolder() {
    AppState& state = program_.State();
    if (const auto picked = AskPath(PathKind::Folder, state.settings.dirsave)) {
        state.settings.dirsave = *picked;
        state.Changed(kSettingsPart);
    }
}

// Empties the boxes and sets the button's caption at each opening, so neither depends on what the
// window showed before.
void TForm2::N1Click() {
    TForm5* add = program_.Form5();
    add->Edit1->clear();
    add->Edit2->clear();
    add->Button1->setText("&Добавить");
    ShowWindow(add);
}

// Copies the state into the controls whose part bit is set. The order at the end matters: the list
// of configurations is refilled before its row is chosen, because the row is checked against the
// new count.
void TForm2::Refresh(unsigned parts) {
    AppState& state = program_.State();
    for (const TextBox& row : textBoxes_) {
        if (!(parts & row.part))
            continue;
        if (!row.paths) {
            SetText(row.edit, row.field(state));
            continue;
        }
        const QString shown = ShownPaths(*row.paths, row.field(state), GetMyDocumentsFolder());
        // A box whose text already means this value keeps it as typed ("~/…").
        const TypedPaths typed =
            TypedPathText(*row.paths, row.edit->text(), GetMyDocumentsFolder());
        // The box's text is read back as a path and compared by meaning, not by spelling, so an
        // edit that has just been stored does not come back rewritten under the cursor.
        if (typed.refusal.isEmpty() && typed.logical == row.field(state))
            continue;
        // Reached when the box's text was refused or means something else; the state's value then
        // takes its place. SetText is silent, so BoxEdited does not run, and the old refusal has
        // to be cleared by hand on the next line.
        SetText(row.edit, shown.toStdString());
        ShowPathRefusal(row.edit, QString());
    }
    for (const CheckBox& row : checkBoxes_) {
        if (parts & row.part) {
            // Without this the toggled slot would write the value straight back into the state.
            const QSignalBlocker blocker(row.box);
            row.box->setChecked(row.field(state));
        }
    }
    if (parts & kConfigurationPart)
        StaticText17->setText(Q(state.configuration.avtor));
    if (parts & kConfigurationNamesPart)
        SetItems(ListBox2, state.configurationNames);
    // Runs for new names as well, since refilling the list loses its current row.
    if (parts & (kConfigurationNamesPart | kConfigurationSelectionPart)) {
        // Choosing the row here would otherwise run ListBox2Click and load the configuration,
        // replacing what the user has in the boxes.
        const QSignalBlocker blocker(ListBox2);
        const int row =
            state.selectedConfiguration < ListBox2->count() ? state.selectedConfiguration : -1;
        // A selection beyond the end becomes no selection: 4 in a list of 3 gives -1, and a stored
        // -1 stays -1.
        ListBox2->setCurrentRow(row);
        if (row < 0)
            ListBox2->clearSelection();
    }
    // The refill sends no signals, so it does not change selectedUser in the state.
    if (parts & kUsersPart)
        SetItems(ListBox1, state.users);
    if (parts & kWhatsNewPart)
        SetItems(ListBox3, state.whatsNew);
}

} // namespace kortel
