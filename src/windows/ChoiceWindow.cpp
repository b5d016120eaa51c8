/*
 * Builds a small dialog with a list and one button, and reports which row is chosen. The list
 * starts empty: the window's owner fills the public ListBox1, and showEvent then makes sure that a
 * filled list has a current row.
 */
#include "windows/ChoiceWindow.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "windows/KeyboardAccess.h"

namespace kortel {

ChoiceWindow::ChoiceWindow(const char* objectName, Border border) : QWidget(nullptr, Qt::Dialog) {
    setObjectName(objectName);
    setWindowTitle("Выбор конфигурации");
    StaticText1 = new QLabel("&Выберите конфигурацию и нажмите OK", this);
    StaticText1->setObjectName("StaticText1");
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setAutoDefault(true);
    StaticText1->setBuddy(ListBox1);
    SetDialogKeys(this, [this] { return Button1; });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(StaticText1);
    layout->addWidget(ListBox1);
    layout->addWidget(Button1);
    if (border == Border::FixedDialog)
        setFixedSize(300, 320);
    else
        resize(300, 320);
}

void ChoiceWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A row that is already current is kept, so showing the window again does not lose the earlier
    // choice.
    if (ListBox1->count() > 0 && !ListBox1->currentItem())
        ListBox1->setCurrentRow(0);
    ListBox1->setFocus(Qt::OtherFocusReason);
}

int ChoiceWindow::ChosenRow() const {
    const QListWidgetItem* item = ListBox1->currentItem();
    // The current item can be deselected and still be current, so both are tested.
    return item && item->isSelected() ? ListBox1->row(item) : -1;
}

} // namespace kortel
