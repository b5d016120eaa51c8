#pragma once

#include <QLabel>

namespace kortel {

// A one-line label for names and status lines of any length: text that does not fit is
// cut in the middle with "…", and the tooltip then shows it whole (set when drawn). text() stays
// whole.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Whether the text is shown cut at the label's present width.
    bool IsElided() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kortel
