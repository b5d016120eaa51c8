/*
 * Builds a fixed-size dialog with two text boxes and a button that passes both texts to
 * AddConfiguration together with the program's state and user interface. Success hides the window,
 * refusal leaves it open with the typed text, and each showing starts in the first box.
 */
#include "windows/Unit7.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include "flows/ConfigurationEditor.h"
#include "windows/KeyboardAccess.h"
#include "windows/QtGuard.h"
#include "windows/QtProgram.h"

namespace kortel {

TForm7::TForm7(QtProgram& program) : QWidget(nullptr, Qt::Dialog) {
    setObjectName("Form7");
    setWindowTitle("Новая конфигурация");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setMinimumWidth(200);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    Button1 = new QPushButton("&Добавить", this);
    Button1->setObjectName("Button1");
    Button1->setAutoDefault(true);
    auto* layout = new QFormLayout(this);
    layout->addRow("&Название", Edit1);
    layout->addRow("&Кто создал", Edit2);
    layout->addRow(Button1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    SetDialogKeys(this, [this] { return Button1; });

    // Adds the configuration; the window stays open when the name is refused.
    connect(Button1, &QPushButton::clicked, this, Guarded([this, &program] {
                // The texts are read at the click, not when the window is built. Only a true
                // result reaches hide(), which keeps the window object for the next showing.
                if (AddConfiguration(program.State(), program.Ui(), Edit1->text().toStdString(),
                                     Edit2->text().toStdString()))
                    hide();
            }));
}

// The base class handles the event first, then the focus is set, whichever widget had it when the
// window was last hidden.
void TForm7::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Edit1->setFocus(Qt::OtherFocusReason); // typing starts with the name
}

} // namespace kortel
