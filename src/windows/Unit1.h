#pragma once

#include <functional>

#include <QMainWindow>

#include "windows/ElidedLabel.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace kortel {

class QtProgram;

// The main window "Тарвик файлов 2.0": the user, the configuration choice with its
// creator and launch file icon, Synchronize and Save with their check boxes, the status
// line and the progress bar.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QtProgram& program);
    ~TForm1() override;

    // Redraws the controls that show these parts of the state (StatePart values).
    void Refresh(unsigned parts);

    // Moves the main window to the notification area and back. Where the desktop has no
    // notification area, the window is minimised instead, so its taskbar button stays.
    void HideToTray();
    void ShowFromTray();
    // While the program sits in the notification area, shows a message there instead of in
    // a box (the end of a Save or Synchronize); false when the main window is on screen.
    bool ShowTrayMessage(const QString& text);

    // Runs a long command (Save, Synchronize, the undo, a configuration exchange): a stop
    // the user asked for ends it quietly, and a close asked meanwhile follows.
    void RunLongCommand(const std::function<void()>& command);

    QLabel* StaticText1;      // "Пользователь"
    QLabel* StaticText5;      // the user name
    QLabel* StaticText4;      // "Конфигурация"
    QComboBox* ComboBox2;     // the configuration choice
    QLabel* StaticText7;      // "Кто создал конфигурацию"
    QLabel* StaticText8;      // the creator
    QLabel* Image1;           // the launch file's icon
    QGroupBox* GroupBox1;     // "Синхронизация"
    QCheckBox* CheckBox2;     // "Из интернета"
    QPushButton* Button1;     // "Синхронизировать"
    QGroupBox* GroupBox2;     // "Сохранить"
    QCheckBox* CheckBox1;     // "В интернете"
    QPushButton* Button2;     // "Сохранить"
    QGroupBox* GroupBox3;     // "Что сейчас делает программа"
    ElidedLabel* StaticText3; // the status line
    QProgressBar* ProgressBar1;
    QPushButton* Button3; // "Свернуть в tray"
    QMenuBar* MainMenu1;
    QAction* N1;       // "Установки"
    QMenu* N2;         // "Система "
    QAction* SaveItem; // "Сохранить", Ctrl+S
    QAction* FullSaveItem; // "Сохранить всё заново": nothing copied from the last Save
    QAction* SynchronizeItem; // "Синхронизировать", F5
    QAction* N5;              // "Отправить ярлык на рабочий стол"
    QAction* N8;              // "Отменить последнюю синхронизацию"
    QMenu* N6;                // "конфигурации"
    QAction* N7;              // "Создать"
    QMenu* N3;                // "Помощь", at the right edge of the bar
    QAction* N4;
    QTimer* Timer1; // the one-shot startup step
    QSystemTrayIcon* JvTrayIcon1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void Timer1Timer();
    void ComboBox2Change(const QString& text);
    QtProgram& program_;
    bool closeAfterRun_ = false;
};

} // namespace kortel
