#pragma once

#include "windows/ChoiceWindow.h"

namespace kortel {

class QtProgram;

// "Выбор конфигурации": choose a configuration to mail; the window can be resized.
class TForm8 : public ChoiceWindow {
    Q_OBJECT
public:
    explicit TForm8(QtProgram&) : ChoiceWindow("Form8", Border::Sizeable) {}
};

} // namespace kortel
