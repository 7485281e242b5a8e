/*
 * Builds a tool window that shows the masks, their unsure frames, tracking progress and a margin
 * setting, and turns the user's actions into signals without changing any mask itself. setRows
 * refills the mask list from Row data and keeps the selection by id. The current row drives
 * fillUnsure, the remove button's enabled state and selectedChanged. Each list item stores a mask
 * id or a frame number under Qt::UserRole, which selected(), setSelected and frameAsked read back.
 * setTracking and setMargin only reflect state pushed in from outside.
 */
#include "mask_panel.h"

#include "mask_model.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tolvin {

MaskPanel::MaskPanel(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("maskPanel"));
    // Shown beside the video without taking the keys from it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("遮蔽"));
    auto* how = new QLabel(QStringLiteral("在暫停的畫面上拖曳，框出要遮蔽的車牌或人臉，程式會在整個影片中追蹤它。\n"
                                          "拖曳框可以移動，拖曳框角可以改變大小，之後會從那一格向前、向後重新追蹤。\n"
                                          "虛線框是追蹤不確定的畫面，請檢查。"),
                           this);
    how->setWordWrap(true);
    m_masks = new QListWidget(this);
    m_masks->setObjectName(QStringLiteral("masks"));
    m_remove = new QPushButton(QStringLiteral("刪除這個遮蔽"), this);
    m_remove->setObjectName(QStringLiteral("remove"));
    m_unsure = new QListWidget(this);
    m_unsure->setObjectName(QStringLiteral("unsure"));
    m_tracking = new QLabel(this);
    m_progress = new QProgressBar(this);
    // Percent values given to setTracking are shown on this 0 to 100 scale.
    m_progress->setRange(0, 100);
    m_cancel = new QPushButton(QStringLiteral("取消追蹤"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_propose = new QPushButton(QStringLiteral("建議遮蔽…"), this);
    m_propose->setObjectName(QStringLiteral("propose"));
    m_margin = new QSpinBox(this);
    m_margin->setObjectName(QStringLiteral("margin"));
    m_margin->setRange(0, kMaxMaskMargin);
    m_margin->setValue(kDefaultMaskMargin);
    m_margin->setSuffix(QStringLiteral(" 格"));
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    auto* done = new QPushButton(QStringLiteral("完成"), this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(how);
    layout->addWidget(new QLabel(QStringLiteral("遮蔽："), this));
    layout->addWidget(m_masks, 2);
    auto* maskButtons = new QHBoxLayout;
    maskButtons->addWidget(m_remove);
    maskButtons->addWidget(m_propose);
    maskButtons->addStretch();
    layout->addLayout(maskButtons);
    auto* margin = new QHBoxLayout;
    margin->addWidget(new QLabel(QStringLiteral("遮蔽在出現前與結束後多蓋："), this));
    margin->addWidget(m_margin);
    margin->addStretch();
    layout->addLayout(margin);
    layout->addWidget(new QLabel(QStringLiteral("待確認的畫面（按兩下前往）："), this));
    layout->addWidget(m_unsure, 1);
    auto* track = new QHBoxLayout;
    track->addWidget(m_tracking);
    track->addWidget(m_progress, 1);
    track->addWidget(m_cancel);
    layout->addLayout(track);
    layout->addWidget(m_status);
    layout->addWidget(done, 0, Qt::AlignRight);
    resize(420, 460);

    // Removal is asked only when a row is current; the button's enabled state follows the same
    // test.
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (selected() >= 0) emit removeAsked(selected());
    });
    // Changing the mask narrows the unsure list to that mask, or widens it to all masks when no
    // row is current.
    connect(m_masks, &QListWidget::currentRowChanged, this, [this] {
        fillUnsure();
        m_remove->setEnabled(selected() >= 0);
        emit selectedChanged(selected());
    });
    connect(m_unsure, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { emit frameAsked(item->data(Qt::UserRole).toLongLong()); });
    connect(m_cancel, &QPushButton::clicked, this, &MaskPanel::cancelAsked);
    connect(m_propose, &QPushButton::clicked, this, &MaskPanel::proposeAsked);
    connect(m_margin, &QSpinBox::valueChanged, this, &MaskPanel::marginChanged);
    connect(done, &QPushButton::clicked, this, &QWidget::close);
    // The key that opened the mode ends it here too.
    connect(new QShortcut(QKeySequence(Qt::Key_B), this), &QShortcut::activated, this, &QWidget::close);
    // Empty text hides the label, the bar and the cancel button until a run is reported.
    setTracking({}, 0);
    m_remove->setEnabled(false);
}

void MaskPanel::setRows(const std::vector<Row>& rows)
{
    // The current id is read before clear() drops the current item.
    const int keep = selected();
    m_rows = rows;
    // Blocking stops the rebuild from emitting currentRowChanged, so no selectedChanged is sent;
    // fillUnsure is called explicitly after the loop instead.
    const QSignalBlocker block(m_masks);
    m_masks->clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // The numbers shown are 1-based positions in rows, not ids: rows with ids 7 and 3 show as
        // masks 1 and 2.
        QString text = QStringLiteral("遮蔽 %1：第 %2 到 %3 格").arg(i + 1).arg(r.first).arg(r.last);
        if (!r.unsure.empty()) text += QStringLiteral("，%1 格待確認").arg(r.unsure.size());
        auto* item = new QListWidgetItem(text, m_masks);
        item->setData(Qt::UserRole, r.id);
        // If the kept id is gone, no row is current and selected() returns -1.
        if (r.id == keep) m_masks->setCurrentItem(item);
    }
    fillUnsure();
    m_remove->setEnabled(selected() >= 0);
}

void MaskPanel::setSelected(int id)
{
    // Setting the current row emits currentRowChanged, so the panel refreshes and emits
    // selectedChanged as a user click would; an id not in the list changes nothing.
    for (int i = 0; i < m_masks->count(); ++i)
        if (m_masks->item(i)->data(Qt::UserRole).toInt() == id) m_masks->setCurrentRow(i);
}

int MaskPanel::selected() const
{
    const QListWidgetItem* item = m_masks->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

void MaskPanel::fillUnsure()
{
    // The selected mask's unsure frames, or every mask's when none is selected.
    m_unsure->clear();
    const int id = selected();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // With no selection (id -1) no row is skipped.
        if (id >= 0 && m_rows[i].id != id) continue;
        for (const int64_t frame : m_rows[i].unsure) {
            // The mask number is the row's 1-based position: unsure frame 120 in the second row
            // shows as mask 2.
            auto* item = new QListWidgetItem(QStringLiteral("第 %1 格（遮蔽 %2）").arg(frame).arg(i + 1), m_unsure);
            item->setData(Qt::UserRole, qlonglong(frame));
        }
    }
}

void MaskPanel::setTracking(const QString& text, int percent)
{
    const bool on = !text.isEmpty();
    m_tracking->setText(text);
    m_tracking->setVisible(on);
    m_progress->setVisible(on);
    // The value is set even while the bar is hidden.
    m_progress->setValue(percent);
    m_cancel->setVisible(on);
}

void MaskPanel::setStatus(const QString& text) { m_status->setText(text); }

void MaskPanel::setMargin(int frames)
{
    // The signal is blocked so that a value pushed from outside is not echoed back as
    // marginChanged.
    const QSignalBlocker block(m_margin);
    m_margin->setValue(frames);
}

QString MaskPanel::status() const { return m_status->text(); }

void MaskPanel::closeEvent(QCloseEvent* event)
{
    // closed follows the base handling on every close, including the done button and the B
    // shortcut.
    QWidget::closeEvent(event);
    emit closed();
}

}  // namespace tolvin
