#pragma once

#include <QWidget>

class QComboBox;
class QPushButton;
class QTreeWidget;

namespace kortel {

class QtProgram;

// The settings window's "Диски" page: the drive letters this computer maps to its folders
// (C: is the root "/"), kept in the settings store's user root under "Drives". A letter is
// added, moved to another folder or removed with the buttons; the change is in the drive
// map at once, so every path the program shows or picks afterwards uses it.
class DrivesPage : public QWidget {
    Q_OBJECT
public:
    explicit DrivesPage(QtProgram& program);

    QTreeWidget* DriveList;   // letter and folder, one row per drive
    QComboBox* DriveLetter;   // the free letters, for "Добавить…"
    QPushButton* AddDrive;    // "Добавить…": the letter above, a folder from the picker
    QPushButton* ChangeDrive; // "Изменить…": another folder for the selected drive
    QPushButton* RemoveDrive; // "Удалить": the selected drive

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Load();
    void Add();
    void Change();
    void Remove();
    // The letter of the selected row, unless it is C: (which stays "/"); 0 when none.
    char SelectedLetter() const;
    // Asks the picker for a folder, starting in `start` (a host folder or empty), and maps
    // `letter` to it; says so when the settings store cannot be written.
    void MapTo(char letter, const std::string& start);
    void UpdateButtons();

    QtProgram& program_;
};

} // namespace kortel
