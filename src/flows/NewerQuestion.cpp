/*
 * Looks through the archives of a set one after another, gathering the newer files in one
 * NewerOnDisk, and puts a single question for the whole set. No newer file means no question.
 */
#include "flows/NewerQuestion.h"

#include "archive/NewerOnDisk.h"
#include "archive/OrderedWork.h"

namespace kortel {

namespace {

constexpr std::size_t kNamesShown = 5;

} // namespace

bool AcceptReplacingNewerFiles(const std::vector<ArchiveTarget>& targets, UserInterface& ui) {
    NewerOnDisk newer(kNamesShown);
    // Beats during each look let the window handle its messages while large archives are read.
    zip::KeepAlive keepAlive([&ui] { ui.ProcessMessages(); });
    for (const ArchiveTarget& target : targets)
        newer.Look(target.archive, target.restoreFolder, [&keepAlive] { keepAlive.Beat(); });
    ui.ProcessMessages();
    if (newer.Count() == 0)
        return true;
    std::string text = "Синхронизация заменит файлы, которые на этом компьютере новее, чем в "
                       "архивах: " +
                       std::to_string(newer.Count());
    for (const std::string& name : newer.First())
        text += "\n" + name;
    // With 7 newer files and 5 names kept, five lines and "…" follow the count; with 5 files there
    // is no "…".
    if (newer.Count() > newer.First().size())
        text += "\n…";
    return ui.ContinueQuestion(text);
}

} // namespace kortel
