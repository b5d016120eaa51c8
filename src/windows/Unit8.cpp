#include "windows/Unit8.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kortel {

TForm8::TForm8(QtProgram&) : QWidget(nullptr, Qt::Dialog) {
    setObjectName("Form8");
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
    resize(300, 320);
}

} // namespace kortel
