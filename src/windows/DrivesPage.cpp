/*
 * Lists the mapped drive letters and lets the user add, change or remove a mapping. The drive map
 * is the only source of what is shown: Add and Change go through MapTo, Remove calls the map
 * directly, and after an attempted change Load rebuilds the list from the map. Load also refills
 * the box of free letters and ends by setting which buttons are enabled.
 */
#include "windows/DrivesPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <string_view>

#include "platform/Paths.h"
#include "windows/QtGuard.h"
#include "windows/QtProgram.h"
#include "windows/QtText.h"
#include "windows/QtUserInterface.h"

namespace kortel {

namespace {

QPushButton* NewButton(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

DrivesPage::DrivesPage(QtProgram& program) : program_(program) {
    setObjectName("DrivesPage");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Буквы дисков и папки этого компьютера, которые они обозначают. "
                                 "Диск C: — корень файловой системы \"/\".",
                                 this));
    DriveList = new QTreeWidget(this);
    DriveList->setObjectName("DriveList");
    DriveList->setColumnCount(2);
    DriveList->setHeaderLabels({"Диск", "Папка"});
    DriveList->setRootIsDecorated(false);
    DriveList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(DriveList, 1);

    DriveLetter = new QComboBox(this);
    DriveLetter->setObjectName("DriveLetter");
    AddDrive = NewButton("AddDrive", "До&бавить…", this);
    ChangeDrive = NewButton("ChangeDrive", "Из&менить…", this);
    RemoveDrive = NewButton("RemoveDrive", "&Удалить", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DriveLetter);
    buttons->addWidget(AddDrive);
    buttons->addStretch(1);
    buttons->addWidget(ChangeDrive);
    buttons->addWidget(RemoveDrive);
    layout->addLayout(buttons);

    connect(AddDrive, &QPushButton::clicked, this, Guarded([this] { Add(); }));
    connect(ChangeDrive, &QPushButton::clicked, this, Guarded([this] { Change(); }));
    connect(RemoveDrive, &QPushButton::clicked, this, Guarded([this] { Remove(); }));
    // Change and Remove depend on the selected row, so their state follows each selection change.
    connect(DriveList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    Load();
}

void DrivesPage::showEvent(QShowEvent* event) {
    Load(); // the store may have been changed by hand meanwhile: shown as the map holds it
    QWidget::showEvent(event);
}

void DrivesPage::Load() {
    // The letter is read before clear() deletes the rows, so that the same drive can be selected
    // again below. After a removal no row matches it, and nothing is selected.
    const char selected = SelectedLetter();
    DriveList->clear();
    DriveLetter->clear();
    std::string used;
    for (const platform::DriveMapping& drive : platform::DriveMap()) {
        // Passing DriveList as the parent adds the row to the list and gives the list ownership of
        // it.
        auto* row = new QTreeWidgetItem(
            DriveList, {QString("%1:").arg(QChar(drive.letter)), Q(drive.hostRoot)});
        // The bare letter is kept beside the shown text, so SelectedLetter need not take "D:"
        // apart.
        row->setData(0, Qt::UserRole, QChar(drive.letter));
        if (drive.letter == selected)
            DriveList->setCurrentItem(row);
        used += drive.letter;
    }
    // The free letters from D: on, then A: and B:, which were floppy disks once.
    for (const char letter : std::string_view("DEFGHIJKLMNOPQRSTUVWXYZAB"))
        if (used.find(letter) == std::string::npos)
            DriveLetter->addItem(QString("%1:").arg(QChar(letter)), QChar(letter));
    // Selecting a row above can already have updated the buttons, but while the box of free
    // letters was still empty; this call sees both lists complete. With C: and D: mapped, the box
    // begins with E:.
    UpdateButtons();
}

char DrivesPage::SelectedLetter() const {
    const QTreeWidgetItem* row = DriveList->currentItem();
    // A current row may be deselected, and it then counts as no choice.
    if (!row || !row->isSelected())
        return 0;
    const char letter = row->data(0, Qt::UserRole).toChar().toLatin1();
    // C: gives the same 0 as no selection, which disables Change and Remove and also makes their
    // handlers return early.
    return letter == 'C' ? 0 : letter;
}

void DrivesPage::UpdateButtons() {
    const bool editable = SelectedLetter() != 0;
    ChangeDrive->setEnabled(editable);
    RemoveDrive->setEnabled(editable);
    AddDrive->setEnabled(DriveLetter->count() > 0);
}

void DrivesPage::MapTo(char letter, const std::string& start) {
    const auto folder = program_.Picker().PickFolder(this, start);
    // A cancelled picker leaves the map and the list as they were.
    if (!folder)
        return;
    if (!platform::StoreDriveMapping(letter, *folder))
        program_.Ui().Message(std::string("Не удалось сохранить диск ") + letter + ": (папка " +
                              *folder + ") в хранилище установок");
    // This runs after a failed store too, so the list shows what the map really holds and not the
    // folder just picked.
    Load();
}

void DrivesPage::Add() {
    // The index is -1 when the box is empty, that is, when every letter is taken.
    if (DriveLetter->currentIndex() < 0)
        return;
    MapTo(DriveLetter->currentData().toChar().toLatin1(), {});
}

void DrivesPage::Change() {
    const char letter = SelectedLetter();
    if (!letter)
        return;
    // The braces make a string of three characters such as "D:\", whose host form is the drive's
    // present folder, so the picker opens there. If it has no host form, the start is empty, as in
    // Add.
    MapTo(letter, platform::HostPath(std::string{letter, ':', '\\'}).value_or(std::string()));
}

void DrivesPage::Remove() {
    const char letter = SelectedLetter();
    if (!letter)
        return;
    if (!platform::RemoveDriveMapping(letter))
        program_.Ui().Message(std::string("Не удалось удалить диск ") + letter +
                              ": из хранилища установок");
    // Reloading also puts the freed letter back among those offered for adding.
    Load();
}

} // namespace kortel
