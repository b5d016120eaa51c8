/*
 * Two check boxes kept in step with the settings store, without a save button. Load reads the
 * store into the boxes when the box is built and at each show event; a toggle runs Store, which
 * writes both values together.
 */
#include "windows/SynchronizeOptionsBox.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "flows/SynchronizeOptions.h"
#include "platform/Error.h"
#include "platform/SettingsStore.h"
#include "windows/QtGuard.h"

namespace kortel {

SynchronizeOptionsBox::SynchronizeOptionsBox(QWidget* parent) : QGroupBox("Синхронизация", parent) {
    setObjectName("SynchronizeOptionsBox");
    UndoBackupsBox = new QCheckBox(
        "&Хранить прежние версии файлов, чтобы синхронизацию можно было отменить", this);
    UndoBackupsBox->setObjectName("UndoBackupsBox");
    AskBeforeNewerBox =
        new QCheckBox("Спрашива&ть, прежде чем заменить файлы, которые новее, чем в архиве", this);
    AskBeforeNewerBox->setObjectName("AskBeforeNewerBox");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(UndoBackupsBox);
    layout->addWidget(AskBeforeNewerBox);
    // Store throws when the write fails, so it runs inside Guarded rather than letting the
    // exception pass through Qt's signal code.
    for (QCheckBox* box : {UndoBackupsBox, AskBeforeNewerBox})
        connect(box, &QCheckBox::toggled, this, Guarded([this] { Store(); }));
    Load();
}

void SynchronizeOptionsBox::showEvent(QShowEvent* event) {
    Load(); // the command line or another window may have changed them
    QGroupBox::showEvent(event);
}

void SynchronizeOptionsBox::Load() {
    const SynchronizeOptions options = ReadSynchronizeOptions();
    // Both boxes are silenced before either is set. Otherwise the first setChecked could run Store
    // while the second box still showed its old value, and that old value would overwrite the
    // stored one.
    const QSignalBlocker backups(UndoBackupsBox);
    const QSignalBlocker ask(AskBeforeNewerBox);
    UndoBackupsBox->setChecked(options.backups);
    AskBeforeNewerBox->setChecked(options.askBeforeNewer);
}

void SynchronizeOptionsBox::Store() {
    if (!WriteSynchronizeOptions({UndoBackupsBox->isChecked(), AskBeforeNewerBox->isChecked()}))
        throw Error("Не удаётся записать настройку в хранилище настроек " +
                    platform::StoreRootFolder(platform::StoreRoot::User));
}

} // namespace kortel
