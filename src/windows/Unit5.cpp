/*
 * Builds a fixed-size dialog that takes a name and a masked password and hands both to AddUser
 * when the button is clicked. The window hides itself only when AddUser reports success, and each
 * new showing puts the focus back in the name box.
 */
#include "windows/Unit5.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "flows/Users.h"
#include "windows/KeyboardAccess.h"
#include "windows/QtGuard.h"
#include "windows/QtProgram.h"

namespace kortel {

TForm5::TForm5(QtProgram& program) : QWidget(nullptr, Qt::Dialog) {
    setObjectName("Form5");
    setWindowTitle("Пользователи");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    Edit2->setEchoMode(QLineEdit::Password);
    Button1 = new QPushButton("&Добавить", this);
    Button1->setObjectName("Button1");
    Button1->setAutoDefault(true);
    auto* layout = new QFormLayout(this);
    // Given a string, addRow makes the label itself and sets the field as its buddy, so the
    // ampersand letters jump to the boxes.
    layout->addRow("&Имя", Edit1);
    layout->addRow("&Пароль", Edit2);
    layout->addRow(Button1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    SetDialogKeys(this, [this] { return Button1; });

    // Stores the user; the window stays open when the name is refused.
    connect(Button1, &QPushButton::clicked, this, Guarded([this, &program] {
                // The lambda keeps a reference to program, so program must outlive this window.
                if (AddUser(program.State(), program.Ui(), Edit1->text().toStdString(),
                            Edit2->text().toStdString()))
                    hide();
            }));
}

void TForm5::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Edit1->setFocus(Qt::OtherFocusReason); // typing starts with the name
}

} // namespace kortel
