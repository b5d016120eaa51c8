#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace kortel {

class QtProgram;

// The new-configuration window "Новая конфигурация": the name and the creator.
class TForm7 : public QWidget {
    Q_OBJECT
public:
    explicit TForm7(QtProgram& program);

    QLineEdit* Edit1;     // "Название"
    QLineEdit* Edit2;     // "Кто создал"
    QPushButton* Button1; // "Добавить"

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kortel
