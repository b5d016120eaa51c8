/*
 * Shows the state's mailChoices in a list and, on the button, runs MailConfiguration for the
 * chosen row as a long command of Form1. The row number is the index into mailChoices.
 */
#include "windows/Unit8.h"

#include <string>

#include <QPushButton>

#include "flows/MailConfiguration.h"
#include "windows/QtGuard.h"
#include "windows/QtProgram.h"
#include "windows/QtWindows.h"
#include "windows/Unit1.h"

namespace kortel {

TForm8::TForm8(QtProgram& program) : ChoiceWindow("Form8", Border::Sizeable), program_(program) {
    connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
}

void TForm8::Refresh(unsigned parts) {
    if (parts & kMailChoicesPart)
        SetItems(ListBox1, program_.State().mailChoices);
}

void TForm8::Button1Click() {
    AppState& state = program_.State();
    const int row = ChosenRow();
    if (row < 0 || row >= static_cast<int>(state.mailChoices.size()))
        return;
    // Copied, so the name stays valid if mailChoices changes while the command runs.
    const std::string name = state.mailChoices[static_cast<size_t>(row)];
    program_.Form1()->RunLongCommand(
        [&] { MailConfiguration(state, program_.Ui(), name, [this] { hide(); }); });
}

} // namespace kortel
