#pragma once

#include "windows/ChoiceWindow.h"

namespace kortel {

class QtProgram;

// "Выбор конфигурации": choose a configuration on the server; a fixed dialog. OK fetches
// the chosen one into the workspace folder.
class TForm9 : public ChoiceWindow {
    Q_OBJECT
public:
    explicit TForm9(QtProgram& program);

    // Redraws the list when the server listing changed (StatePart values).
    void Refresh(unsigned parts);

private:
    void Button1Click();

    QtProgram& program_;
};

} // namespace kortel
