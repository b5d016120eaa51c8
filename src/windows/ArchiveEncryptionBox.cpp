/*
 * Shows the stored archive encryption as one check box and writes each change back at once. Load
 * brings the setting from the store to the box, and Store takes it the other way when the user
 * toggles the box.
 */
#include "windows/ArchiveEncryptionBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "flows/ArchiveEncryption.h"
#include "platform/Error.h"
#include "platform/SettingsStore.h"
#include "windows/QtGuard.h"

namespace kortel {

ArchiveEncryptionBox::ArchiveEncryptionBox(QWidget* parent) : QGroupBox("Архивы", parent) {
    setObjectName("ArchiveEncryptionBox");
    AesBox = new QCheckBox("&Шифровать архивы AES-256", this);
    AesBox->setObjectName("AesBox");
    auto* note = new QLabel("Надёжнее обычного шифрования zip, но такие архивы не открывают "
                            "прежние версии программы.",
                            this);
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AesBox);
    layout->addWidget(note);
    connect(AesBox, &QCheckBox::toggled, this, Guarded([this] { Store(); }));
    Load();
}

void ArchiveEncryptionBox::showEvent(QShowEvent* event) {
    // The box is filled at every showing, not just at construction.
    Load(); // the command line or another window may have changed it
    QGroupBox::showEvent(event);
}

void ArchiveEncryptionBox::Load() {
    // Without the blocker, setChecked would emit toggled and Store would write back the value that
    // was just read.
    const QSignalBlocker blocker(AesBox);
    AesBox->setChecked(ReadArchiveEncryption() == ArchiveEncryption::Aes256);
}

void ArchiveEncryptionBox::Store() {
    // The exception leaves through the slot wrapped by Guarded in the constructor.
    if (!WriteArchiveEncryption(AesBox->isChecked() ? ArchiveEncryption::Aes256
                                                    : ArchiveEncryption::Traditional))
        throw Error("Не удаётся записать настройку в хранилище настроек " +
                    platform::StoreRootFolder(platform::StoreRoot::User));
}

} // namespace kortel
