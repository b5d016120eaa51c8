#include "windows/ChoiceWindow.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kortel {

ChoiceWindow::ChoiceWindow(const char* objectName, Border border) : QWidget(nullptr, Qt::Dialog) {
    setObjectName(objectName);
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
    if (border == Border::FixedDialog)
        setFixedSize(300, 320);
    else
        resize(300, 320);
}

int ChoiceWindow::ChosenRow() const {
    const QListWidgetItem* item = ListBox1->currentItem();
    return item && item->isSelected() ? ListBox1->row(item) : -1;
}

} // namespace kortel
