/*
 * Keeps two check boxes in step with the FTP settings in the settings store. A toggle sends both
 * values to the store through Store; construction, a show event and a failed write bring them back
 * through Load.
 */
#include "windows/FtpOptionsBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSignalBlocker>

#include "platform/Error.h"
#include "platform/SettingsStore.h"
#include "remote/FtpOptions.h"
#include "windows/QtGuard.h"

namespace kortel {

FtpOptionsBox::FtpOptionsBox(QWidget* parent) : QWidget(parent) {
    setObjectName("FtpOptionsBox");
    FtpPassiveBox = new QCheckBox("Пасси&вный режим", this);
    FtpPassiveBox->setObjectName("FtpPassiveBox");
    FtpTlsBox = new QCheckBox("&Шифрование TLS", this);
    FtpTlsBox->setObjectName("FtpTlsBox");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FtpPassiveBox);
    layout->addWidget(FtpTlsBox);
    layout->addStretch();
    for (QCheckBox* box : {FtpPassiveBox, FtpTlsBox})
        connect(box, &QCheckBox::toggled, this, Guarded([this] { Store(); }));
    Load();
}

void FtpOptionsBox::showEvent(QShowEvent* event) {
    Load(); // the store is the settings' only home: show what it holds now
    QWidget::showEvent(event);
}

void FtpOptionsBox::Load() {
    const FtpOptions options = ReadFtpOptions();
    // Both boxes stay silent until this function returns. Otherwise the first setChecked could
    // emit toggled and run Store, which would write the new passive value together with the old
    // TLS one.
    const QSignalBlocker passive(FtpPassiveBox);
    const QSignalBlocker tls(FtpTlsBox);
    FtpPassiveBox->setChecked(options.passive);
    FtpTlsBox->setChecked(options.tls);
}

void FtpOptionsBox::Store() {
    if (WriteFtpOptions({FtpPassiveBox->isChecked(), FtpTlsBox->isChecked()}))
        return;
    Load(); // the boxes keep showing what the connections will use
    // Reached through Guarded, so the text ends up in a message box, by then with the boxes
    // already reset.
    throw Error("Не удаётся записать настройку в хранилище настроек " +
                platform::StoreRootFolder(platform::StoreRoot::User));
}

} // namespace kortel
