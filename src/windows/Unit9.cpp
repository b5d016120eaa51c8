#include "windows/Unit9.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kortel {

TForm9::TForm9(QtProgram&) : QWidget(nullptr, Qt::Dialog) {
    setObjectName("Form9");
    setWindowTitle("Выбор конфигурации");
    StaticText1 = new QLabel("Выберите конфигурацию и нажмите OK", this);
    StaticText1->setObjectName("StaticText1");
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setAutoDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(StaticText1);
    layout->addWidget(ListBox1);
    layout->addWidget(Button1);
    setFixedSize(300, 320);
}

} // namespace kortel
