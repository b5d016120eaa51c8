/*
 * Draws a label's text shortened to the present width, without changing the stored text. ShownText
 * works out the shortened form from the width, the font and the kept tail, and paintEvent draws it
 * and sets the tooltip to match.
 */
#include "windows/ElidedLabel.h"

#include <algorithm>

#include <QPainter>
#include <QStyle>

namespace kortel {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // Names from files and servers: never read as markup.
    setTextFormat(Qt::PlainText);
    // The ignored width hint keeps a long text from widening the window; the layout alone decides
    // the width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

bool ElidedLabel::IsElided() const {
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for three ellipses is the least width asked for, whatever the length of the text.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3,
                 QLabel::minimumSizeHint().height());
}

void ElidedLabel::SetKeptTail(int characters) {
    keptTail_ = characters;
    update();
}

QString ElidedLabel::ShownText() const {
    const QRect area = contentsRect();
    const QString whole = text();
    // A negative count becomes 0, and one longer than the text keeps the whole text as tail.
    const int kept = std::clamp(keptTail_, 0, static_cast<int>(whole.size()));
    const QString tail = whole.right(kept);
    const int headWidth = area.width() - fontMetrics().horizontalAdvance(tail);
    // In an area 100 pixels wide, a tail of 30 leaves 70 for the shortened head. When the tail
    // alone fills the area, it loses its protection and the whole text is cut in the middle.
    const QString shown =
        kept == 0 || fontMetrics().horizontalAdvance(whole) <= area.width() || headWidth <= 0
            ? fontMetrics().elidedText(whole, Qt::ElideMiddle, area.width())
            : fontMetrics().elidedText(whole.left(whole.size() - kept), Qt::ElideMiddle,
                                       headWidth) +
                  tail;
    return shown;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = ShownText();
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                          shown, foregroundRole());
    // The whole text in the tooltip exactly while it is cut.
    const QString tip = shown == text() ? QString() : text();
    // The tooltip is set only when it differs, so repeated painting causes no needless change
    // events.
    if (toolTip() != tip)
        setToolTip(tip);
}

} // namespace kortel
