#pragma once

#include <QWidget>

class QCheckBox;

namespace kortel {

// The two FTP settings of the settings window's "Интернет" page that config.ini has no line
// for: shown as the settings store holds them whenever the page appears, and stored at each
// toggle, so the next connection uses them, saved or not, as the other boxes of the page.
class FtpOptionsBox : public QWidget {
    Q_OBJECT
public:
    explicit FtpOptionsBox(QWidget* parent);

    QCheckBox* FtpPassiveBox; // "Пассивный режим": FtpOptions::passive
    QCheckBox* FtpTlsBox;     // "Шифрование TLS": FtpOptions::tls

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Load();
    void Store();
};

} // namespace kortel
