#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace kortel {

class QtProgram;

// The login window "Вход в программу": a user name and the "Вход" button. Closing it
// ends the program without saving anything.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QtProgram& program);

    // Shows the window with the keyboard focus on "Вход".
    void ShowLogin();
    void Refresh(unsigned parts);

    QLabel* Image1;
    QLabel* StaticText1;  // "Пользователь"
    QComboBox* ComboBox1; // the user name
    QPushButton* Button1; // "Вход"

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Button1Click();
    void Image1Click();

    QtProgram& program_;
    bool loginRunning_ = false;
};

} // namespace kortel
