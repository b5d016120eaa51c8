#pragma once

#include <QGroupBox>

class QCheckBox;

namespace kortel {

// The encryption of the user's archives on the settings window's "Разное" page, shown as
// the settings store holds it whenever the page appears, and stored at each toggle.
class ArchiveEncryptionBox : public QGroupBox {
    Q_OBJECT
public:
    explicit ArchiveEncryptionBox(QWidget* parent);

    QCheckBox* AesBox; // ArchiveEncryption::Aes256

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Load();
    void Store();
};

} // namespace kortel
