#pragma once

#include <string>

class QLineEdit;

namespace kortel {

// Takes what was typed into a line edit (a password) and empties the box, leaving as little
// of the text behind as Qt lets us reach: the box's own text is overwritten where it lies
// and its undo history, which keeps every typed character, is dropped; the UTF-8 copy made
// on the way is wiped. The caller wipes the text it gets. Out of reach remain the buffers Qt
// gave up while the text grew, its key events and the input method's copies.
std::string TakeTypedSecret(QLineEdit* edit);

} // namespace kortel
