#include "windows/TypedSecret.h"

#include <string.h>

#include <QByteArray>
#include <QLineEdit>
#include <QString>

namespace kortel {

std::string TakeTypedSecret(QLineEdit* edit) {
    QString text = edit->text(); // shares the box's buffer, without a copy
    QByteArray utf8 = text.toUtf8();
    std::string typed(utf8.constData(), static_cast<size_t>(utf8.size()));
    ::explicit_bzero(utf8.data(), static_cast<size_t>(utf8.size()));
    // Written through the shared buffer on purpose: this changes the box's text too, which
    // is the point. A text Qt keeps in read-only data (none that was typed) is left alone.
    QString::DataPointer& shared = text.data_ptr();
    if (shared.isMutable())
        ::explicit_bzero(shared.data(), static_cast<size_t>(shared.size) * sizeof(char16_t));
    edit->setText(QString()); // also drops the undo history
    return typed;
}

} // namespace kortel
