#pragma once
// A one-line label that, when its text is wider than the label, leaves out the
// middle and keeps both ends (for a path: the drive and the file name). text()
// stays the whole text; the tool tip is the caller's.

#include <QLabel>

namespace tolvin {

class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The text as drawn at the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tolvin
