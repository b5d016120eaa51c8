#pragma once

#include "windows/ChoiceWindow.h"

namespace kortel {

class QtProgram;

// "Выбор конфигурации": choose a configuration on the server; a fixed dialog.
class TForm9 : public ChoiceWindow {
    Q_OBJECT
public:
    explicit TForm9(QtProgram&) : ChoiceWindow("Form9", Border::FixedDialog) {}
};

} // namespace kortel
