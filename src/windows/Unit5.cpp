#include "windows/Unit5.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace kortel {

TForm5::TForm5(QtProgram&) : QWidget(nullptr, Qt::Dialog) {
    setObjectName("Form5");
    setWindowTitle("Пользователи");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    Edit2->setEchoMode(QLineEdit::Password);
    Button1 = new QPushButton("Добавить", this);
    Button1->setObjectName("Button1");
    Button1->setAutoDefault(true);
    auto* layout = new QFormLayout(this);
    layout->addRow("Имя", Edit1);
    layout->addRow("Пароль", Edit2);
    layout->addRow(Button1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace kortel
