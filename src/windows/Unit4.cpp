/*
 * Builds a small fixed-size dialog with a label, a masked line edit and a button stacked
 * vertically. The constructor does all the work, and the widgets are children of the window, which
 * deletes them.
 */
#include "windows/Unit4.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "windows/KeyboardAccess.h"

namespace kortel {

TForm4::TForm4(QtProgram&) : QWidget(nullptr, Qt::Dialog) {
    setObjectName("Form4");
    setWindowTitle("Введите пароль");
    StaticText1 = new QLabel("&Введите пароль ", this);
    StaticText1->setObjectName("StaticText1");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setEchoMode(QLineEdit::Password);
    // The ampersand in a label works as a shortcut only with a buddy: the label's Alt+letter then
    // moves the focus to Edit1.
    StaticText1->setBuddy(Edit1);
    Button1 = new QPushButton("В&ход", this);
    Button1->setObjectName("Button1");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(StaticText1);
    layout->addWidget(Edit1);
    layout->addWidget(Button1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    SetDialogKeys(this, [this] { return Button1; });
}

} // namespace kortel
