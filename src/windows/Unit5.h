#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace kortel {

class QtProgram;

// The add-user window "Пользователи": a name, a masked password and the add button.
class TForm5 : public QWidget {
    Q_OBJECT
public:
    explicit TForm5(QtProgram& program);

    QLineEdit* Edit1;     // "Имя"
    QLineEdit* Edit2;     // "Пароль", masked
    QPushButton* Button1; // "Добавить"

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kortel
