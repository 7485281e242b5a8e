#pragma once
// The masks of the loaded clip in the window: the mode "加上遮蔽…" (the
// video's menu and the key B) in which the user draws, moves and resizes
// boxes on a paused picture; the tracking that follows each box through the
// clip on a thread of its own (TrackRunner), one run at a time, with its
// progress and cancel in the masks window (MaskPanel); the proposals of the
// shown frame (ProposalDialog, "建議遮蔽…"); and the overlay that shows every
// mask over the picture while playing and stepping (MaskOverlay).
//
// A clip's masks are saved after every change, on a writer thread, to its
// file in the user's data folder (mask_store.h), where the export dialog's
// "遮蔽" finds them; opening the clip again reads them back (on that thread
// too). A run still going when another clip is loaded goes on and is saved to
// its own clip's file; one going when the window ends is stopped and what it
// made is saved.
//
// Threads: GUI thread only; file reads and writes, tracking and proposals
// run on threads of their own. Owned by the main window.

#include "main_view.h"
#include "mask_model.h"
#include "movie_player.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;

namespace tolvin {

class MaskOverlay;
class MaskPanel;
class ProposalDialog;
class TrackRunner;
struct MaskProposal;
struct TrackResult;

class MaskController : public QObject {
    Q_OBJECT
public:
    explicit MaskController(MainContext& ctx);
    ~MaskController() override;

    // "加上遮蔽…": the masks mode on / off (checkable; the key B toggles it).
    QAction* modeAction() const { return m_modeAction; }
    // "建議遮蔽…": proposals on the shown frame.
    QAction* proposeAction() const { return m_proposeAction; }
    void toggleMode();
    bool isEditing() const;

    MaskOverlay* overlay() const;
    MaskPanel* panel() const;
    ProposalDialog* proposalDialog() const;

    // The clip whose masks are shown (the player's FileName(); empty: none).
    QString clip() const { return m_clip; }
    // The loaded clip's masks once read (null before, and without a clip),
    // and their ids in the same order.
    const ClipMasks* masks() const;
    std::vector<int> maskIds() const;
    bool isTracking() const;
    int trackingPercent() const { return m_percent; }
    // True while a write of a masks file is on its way.
    bool isSaving() const { return m_writes > 0; }

    // What the user's gestures do (the overlay's drags, the panel's buttons).
    // A box (frame pixels) drawn on the shown frame: a new mask, tracked.
    void addBox(const QRect& frameBox);
    // Mask `id`'s box on the shown frame made `frameBox`: tracked again from there.
    void moveBox(int id, const QRect& frameBox);
    void removeMask(int id);
    // Ends the run going and drops those waiting; what was made stays.
    void cancelTracking();
    // Looks for faces and plates on the shown frame, then asks.
    void proposeBoxes();
    // Shows `frame` of the loaded clip (the unsure frames' list).
    void goToFrame(int64_t frame);
    void setMargin(int frames);

private:
    struct Document;
    struct Job {
        std::shared_ptr<Document> doc;
        int id = 0;
        QRect box;
        double at = 0;
        bool removed = false;  // the mask went while it was tracked: its result is dropped
    };

    void setEditing(bool on);
    void refresh();
    void switchClip(const QString& clip);
    void loaded(const std::shared_ptr<Document>& doc, const std::optional<ClipMasks>& masks, const ClipKey& key,
                const QString& error);
    void addBoxAt(const QRect& frameBox, const ShownPicture& view);
    void enqueue(Job job);
    void startNext();
    void tracked(const TrackResult& result);
    void merge(Job& job, const TrackResult& result);
    void save(const std::shared_ptr<Document>& doc);
    void updatePanel();
    void proposalsFound(const std::vector<MaskProposal>& proposals, const ShownPicture& view, const QString& error);
    void setStatus(const QString& text);
    bool paused() const;

    MainContext& m_ctx;
    QAction* m_modeAction = nullptr;
    QAction* m_proposeAction = nullptr;
    QPointer<MaskOverlay> m_overlay;
    QPointer<MaskPanel> m_panel;
    QPointer<ProposalDialog> m_proposals;
    std::vector<MaskProposal> m_shownProposals;
    ShownPicture m_proposalView;
    bool m_proposing = false;
    QTimer m_follow;  // follows seeks, steps and the clip shown
    QString m_clip;  // the loaded clip ("" none)
    std::shared_ptr<Document> m_doc;  // its masks
    std::map<QString, std::weak_ptr<Document>> m_docs;  // clips whose masks are still in use (a run)
    std::deque<Job> m_queue;
    std::optional<Job> m_running;
    TrackRunner* m_runner = nullptr;
    int m_percent = 0;
    int m_writes = 0;
    QString m_status;
    QThreadPool m_io;  // one thread: the masks files' reads and writes, in order
};

}  // namespace tolvin
