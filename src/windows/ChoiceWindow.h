#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace kortel {

// "Выбор конфигурации": a list of configurations to choose from and "OK". The program
// has two of them (TForm8, TForm9), which differ only in their names and their border.
class ChoiceWindow : public QWidget {
    Q_OBJECT
public:
    enum class Border { Sizeable, FixedDialog };

    ChoiceWindow(const char* objectName, Border border);

    // The row of the chosen entry; -1 when no entry is chosen.
    int ChosenRow() const;

    QLabel* StaticText1;   // "Выберите конфигурацию и нажмите OK"
    QListWidget* ListBox1; // the configurations
    QPushButton* Button1;  // "OK"

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kortel
