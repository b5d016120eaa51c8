#pragma once

class QWidget;

namespace kortel {

// Places a window in the middle of its screen (the first time it is shown).
void CentreOnScreen(QWidget* window);

} // namespace kortel
