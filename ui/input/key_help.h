#pragma once
// The F1 window: a small list of the keyboard's shortcuts, in Traditional
// Chinese. Not modal; closing it deletes it.

#include <QDialog>

namespace tolvin {

class KeyHelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit KeyHelpWindow(QWidget* parent);

    // The rows shown: key and what it does.
    static QList<QPair<QString, QString>> rows();
};

}  // namespace tolvin
