#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace kortel {

class QtProgram;

// "Выбор конфигурации": choose a configuration to mail; the window can be resized.
class TForm8 : public QWidget {
    Q_OBJECT
public:
    explicit TForm8(QtProgram& program);

    QLabel* StaticText1;   // "Выберите конфигурацию и нажмите OK"
    QListWidget* ListBox1; // the configurations
    QPushButton* Button1;  // "OK"
};

} // namespace kortel
