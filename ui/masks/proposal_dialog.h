#pragma once
// The boxes proposed on the shown frame (faces and plates found by
// mask_proposals), each to accept or reject: the list has one checkable row
// per proposal (checked: accept), and the dialog says plainly that these are
// proposals, not a promise that every face or plate was found. The window
// shows the proposals over the picture while the dialog is open.
//
// Threads: GUI thread only.

#include "mask_proposals.h"

#include <QDialog>

#include <vector>

class QListWidget;

namespace tolvin {

class ProposalDialog : public QDialog {
    Q_OBJECT
public:
    ProposalDialog(const std::vector<MaskProposal>& proposals, QWidget* parent);

    // The proposals checked now (accepted, once the dialog is accepted).
    std::vector<QRect> accepted() const;
    QListWidget* list() const { return m_list; }

private:
    std::vector<MaskProposal> m_proposals;
    QListWidget* m_list = nullptr;
};

}  // namespace tolvin
