#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kortel {

class QtProgram;

// A second password window "Введите пароль". The program never shows it.
class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(QtProgram& program);

    QLabel* StaticText1;  // "Введите пароль "
    QLineEdit* Edit1;     // masked
    QPushButton* Button1; // "Вход"
};

} // namespace kortel
