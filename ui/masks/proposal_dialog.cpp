/*
 * Lists the proposals as checkable rows, all checked at first, and returns the boxes of the rows
 * still checked. Rows are created in the same order as m_proposals, so row i matches proposal i,
 * which accepted() relies on. With no proposals the list is hidden and only a Close button is
 * offered.
 */
#include "proposal_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvin {

ProposalDialog::ProposalDialog(const std::vector<MaskProposal>& proposals, QWidget* parent)
    : QDialog(parent),
      m_proposals(proposals)
{
    setObjectName(QStringLiteral("maskProposals"));
    setWindowTitle(QStringLiteral("建議遮蔽"));
    auto* note = new QLabel(
        proposals.empty()
            ? QStringLiteral(
                  "這個畫面上沒有找到人臉或車牌。\n這只是自動建議：沒有找到不代表畫面上沒有，請自己檢查畫面，"
                  "需要時用滑鼠框出要遮蔽的地方。")
            : QStringLiteral("以下是在這個畫面上找到的可能人臉與車牌（畫面上的藍色點線框）。\n"
                             "這只是建議，不保證找到每一張人臉或每一個車牌，請自己檢查畫面。\n"
                             "勾選要遮蔽的項目；接受的項目會像自己框出的一樣在整個影片中追蹤。"),
        this);
    note->setWordWrap(true);
    m_list = new QListWidget(this);
    // Faces and plates are numbered separately: face, plate, face shows as face 1, plate 1, face
    // 2.
    int faces = 0, plates = 0;
    for (const MaskProposal& p : proposals) {
        const bool face = p.kind == MaskProposal::Kind::Face;
        const QString text = QStringLiteral("%1 %2（%3, %4，%5 x %6）")
                                 .arg(face ? QStringLiteral("人臉") : QStringLiteral("車牌"))
                                 .arg(face ? ++faces : ++plates)
                                 .arg(p.box.x())
                                 .arg(p.box.y())
                                 .arg(p.box.width())
                                 .arg(p.box.height());
        auto* item = new QListWidgetItem(text, m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    m_list->setVisible(!proposals.empty());
    auto* buttons = new QDialogButtonBox(this);
    if (proposals.empty()) {
        // Close carries the reject role, so it ends the dialog through rejected.
        buttons->addButton(QDialogButtonBox::Close);
    } else {
        buttons->addButton(QStringLiteral("遮蔽勾選的項目"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral("全部不要"), QDialogButtonBox::RejectRole);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
}

std::vector<QRect> ProposalDialog::accepted() const
{
    std::vector<QRect> out;
    // Both counts bound the loop, so neither the list nor the proposals are indexed past their
    // end.
    for (int i = 0; i < m_list->count() && i < int(m_proposals.size()); ++i)
        if (m_list->item(i)->checkState() == Qt::Checked) out.push_back(m_proposals[size_t(i)].box);
    return out;
}

}  // namespace tolvin
