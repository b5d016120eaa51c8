/*
 * Lists the server configurations held in the program state and, on the button, fetches the chosen
 * one through Form1's RunLongCommand. Refresh and Button1Click are tied by position: row n of the
 * list stands for entry n of serverConfigurations.
 */
#include "windows/Unit9.h"

#include <string>
#include <vector>

#include <QPushButton>

#include "flows/ServerConfigurations.h"
#include "windows/QtGuard.h"
#include "windows/QtProgram.h"
#include "windows/QtWindows.h"
#include "windows/Unit1.h"

namespace kortel {

TForm9::TForm9(QtProgram& program) : ChoiceWindow("Form9", Border::FixedDialog), program_(program) {
    connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
}

void TForm9::Refresh(unsigned parts) {
    if (!(parts & kServerConfigurationsPart))
        return;
    // Built in the order of serverConfigurations, without skipping or sorting, because
    // Button1Click uses the row as an index.
    std::vector<std::string> names;
    for (const ServerConfiguration& entry : program_.State().serverConfigurations)
        names.push_back(entry.shownName);
    SetItems(ListBox1, names);
}

void TForm9::Button1Click() {
    AppState& state = program_.State();
    const int row = ChosenRow();
    // With three entries, rows 0 to 2 pass; -1 and 3 return without starting a command.
    if (row < 0 || row >= static_cast<int>(state.serverConfigurations.size()))
        return;
    const ServerConfiguration chosen = state.serverConfigurations[static_cast<size_t>(row)];
    program_.Form1()->RunLongCommand(
        [&] { FetchServerConfiguration(state, program_.Ui(), chosen, [this] { hide(); }); });
}

} // namespace kortel
