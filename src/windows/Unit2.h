#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "flows/AppState.h"
#include "windows/HostPathText.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace kortel {

class FtpOptionsBox;
class ArchiveEncryptionBox;
class SynchronizeOptionsBox;

class QtProgram;

// The settings window "Установки": the configuration editor, the FTP server, the
// workspace folder with the users, and the "О программе" page. Its boxes are the current
// configuration and program settings: every edit goes into the program's state at once.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QtProgram& program);

    // Redraws the controls that show these parts of the state (StatePart values).
    void Refresh(unsigned parts);

    QLabel* StaticText6; // "Путь к папке "Мои документы""
    QLabel* StaticText3; // the My Documents path
    QTabWidget* PageControl1;

    // "Конфигурации"
    QListWidget* ListBox2; // the configurations
    QMenu* PopupMenu2;
    QAction* N4;          // "Добавить"
    QAction* N5;          // "Удалить"
    QLabel* StaticText17; // avtor
    QLineEdit* Edit1;     // dirmydoc
    QToolButton* SpeedButton1;
    QLineEdit* Edit2; // dirdr
    QToolButton* SpeedButton2;
    QCheckBox* CheckBox1; // dirdel
    QLineEdit* Edit4;     // filemydoc
    QToolButton* SpeedButton3;
    QLineEdit* Edit3; // filedr
    QToolButton* SpeedButton4;
    QLineEdit* Edit5;  // mask
    QLineEdit* Edit10; // files
    QToolButton* SpeedButton6;
    QLineEdit* JvFilenameEdit1; // exec, with a browse button
    QAction* JvFilenameEdit1Browse;
    QCheckBox* CheckBox3; // exectray
    QPushButton* Button3; // "Сохранить"

    // "Интернет"
    QLineEdit* Edit6;     // server
    QLineEdit* Edit7;     // serverdir
    QLineEdit* Edit8;     // login
    QLineEdit* Edit9;     // paswd, masked
    QPushButton* Button1; // "Сохранить установки"
    QPushButton* Button4; // " Загрузить с сервера"
    QPushButton* Button6; // "Загрузить с сервера"
    QPushButton* Button8; // "Прислать мне конфигурацию по почте"
    // "Пассивный режим" and "Шифрование TLS", kept in the settings store
    FtpOptionsBox* FtpOptions1;

    // "Разное"
    QLineEdit* JvDirectoryEdit1; // dirsave, with a browse button
    QAction* JvDirectoryEdit1Browse;
    QPushButton* Button9;  // "Сохранить"
    QListWidget* ListBox1; // the users
    QMenu* PopupMenu1;
    QAction* N1;                                // "Добавить"
    QAction* N2;                                // "Удалить"
    QAction* N3;                                // "Сменить пароль"
    SynchronizeOptionsBox* SynchronizeOptions1; // backups for the undo, the question
    ArchiveEncryptionBox* ArchiveEncryption1;   // AES-256 or the traditional encryption

    // "О программе"
    QListWidget* ListBox3; // what's new
    QPushButton* Button2;  // "Скачать новую версию программы"
    QProgressBar* ProgressBar1;
    QLabel* Image1;
    QLabel* Image2;

    // Why the last path typed into a box was not taken (hidden while none was refused).
    QLabel* PathNote;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void ListBox2Click(int row);
    void Button3Click();
    void N4Click();
    // The pickers: a folder inside My Documents, or another folder or a file, appended to
    // one list of the configuration; and the browse buttons of the launch file and the
    // workspace folder, which replace their box.
    enum class PathKind { Folder, File };
    std::optional<std::string> AskPath(PathKind kind, const std::string& near);
    void PickMyDocumentsFolder(std::string Configuration::*list);
    void PickInto(std::string Configuration::*list, PathKind kind);
    void BrowseLaunchFile();
    void BrowseWorkspaceFolder();
    void N1Click();

    // A box and the field of the state it shows, with the part of the state that holds it.
    struct TextBox {
        QLineEdit* edit;
        StatePart part;
        std::string& (*field)(AppState&);
        std::optional<PathBoxKind> paths; // a path box: host paths shown, logical kept
    };
    struct CheckBox {
        QCheckBox* box;
        StatePart part;
        bool& (*field)(AppState&);
    };

    void BoxEdited(const TextBox& row, const QString& text);
    void ShowPathRefusal(QLineEdit* edit, const QString& refusal);

    QtProgram& program_;
    std::vector<TextBox> textBoxes_;
    std::vector<CheckBox> checkBoxes_;
};

} // namespace kortel
