#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace kortel {

class QtProgram;

// "Выбор конфигурации": choose a configuration on the server.
class TForm9 : public QWidget {
    Q_OBJECT
public:
    explicit TForm9(QtProgram& program);

    QLabel* StaticText1;   // "Выберите конфигурацию и нажмите OK"
    QListWidget* ListBox1; // the configurations
    QPushButton* Button1;  // "OK"
};

} // namespace kortel
