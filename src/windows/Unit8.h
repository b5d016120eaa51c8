#pragma once

#include "windows/ChoiceWindow.h"

namespace kortel {

class QtProgram;

// "Выбор конфигурации": choose a configuration to mail; the window can be resized. OK
// packs the chosen one into the mail archive.
class TForm8 : public ChoiceWindow {
    Q_OBJECT
public:
    explicit TForm8(QtProgram& program);

    // Redraws the list when the choices changed (StatePart values).
    void Refresh(unsigned parts);

private:
    void Button1Click();

    QtProgram& program_;
};

} // namespace kortel
