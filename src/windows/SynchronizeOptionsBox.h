#pragma once

#include <QGroupBox>

class QCheckBox;

namespace kortel {

// The two settings of Synchronize on the settings window's "Разное" page, shown as the
// settings store holds them whenever the page appears, and stored at each toggle.
class SynchronizeOptionsBox : public QGroupBox {
    Q_OBJECT
public:
    explicit SynchronizeOptionsBox(QWidget* parent);

    QCheckBox* UndoBackupsBox;    // SynchronizeOptions::backups
    QCheckBox* AskBeforeNewerBox; // SynchronizeOptions::askBeforeNewer

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Load();
    void Store();
};

} // namespace kortel
