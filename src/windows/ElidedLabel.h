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

    // The last `characters` of the text are never cut: what is cut comes out of the rest
    // (a status line keeps its figures whole and cuts the file name). 0: cut anywhere.
    void SetKeptTail(int characters);

    // The text as it is drawn at the label's present width.
    QString ShownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int keptTail_ = 0;
};

} // namespace kortel
