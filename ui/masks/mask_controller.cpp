/*
 * Holds the masks of the clip the player shows as a shared Document with stable ids, and turns
 * each new or moved box into a Job for a queue that TrackRunner works through one run at a time.
 * refresh runs on a 40 ms timer and on the player's PositionChanged signal. It notices a change of
 * clip (switchClip) and redraws the overlay with each mask's box at the shown frame, plus any
 * proposals found there. File reads and writes go through a one-thread pool, detection through the
 * global pool, and every result comes back through postTo, so state changes happen on the GUI
 * thread only. Documents are shared pointers, so a run for a clip no longer shown still merges
 * into that clip's masks and saves them. m_docs keeps weak pointers by clip, so reopening such a
 * clip reuses the live document instead of rereading its file.
 */
#include "mask_controller.h"

#include "mask_edit_rules.h"
#include "mask_overlay.h"
#include "mask_panel.h"
#include "mask_proposals.h"
#include "mask_store.h"
#include "mask_tracker.h"
#include "picture_button.h"
#include "position.h"
#include "proposal_dialog.h"
#include "selection_slider.h"
#include "slider_values.h"
#include "track_runner.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

// With PositionChanged, this period lets refresh catch seeks, steps and clip changes about 25
// times a second.
constexpr int kFollowMs = 40;
// Clips longer than this are tracked with KCF (faster, keeps the size
// drawn); shorter ones with CSRT (closer).
constexpr double kLongClipSeconds = 120;

// Posts `call` (from any thread) to the GUI thread, run there only while
// `guard`'s object lives.
template <typename Call>
void postTo(const QPointer<MaskController>& guard, Call call)
{
    // The lambda is queued on qApp, so it runs in the GUI thread's event loop whichever thread
    // posts it; the guard is checked when it runs, which drops calls that arrive after the
    // controller has been destroyed.
    QMetaObject::invokeMethod(
        qApp,
        [guard, call = std::move(call)]() mutable {
            if (guard) call();
        },
        Qt::QueuedConnection);
}

}  // namespace

// One clip's masks as the window holds them.
struct MaskController::Document {
    // The player's FileName() for the clip, also its key in m_docs.
    QString clip;
    QString file;
    bool loaded = false;  // its file has been read (or found missing)
    ClipMasks masks;
    std::vector<int> ids;  // one per mask, in the same order
    // Only ever incremented, never reused, so an id still held by a queued Job or the panel cannot
    // come to name another mask after a removal.
    int nextId = 1;

    // Returns -1 once the mask has been removed; every caller checks for this before indexing
    // masks or ids.
    int indexOf(int id) const
    {
        const auto it = std::find(ids.begin(), ids.end(), id);
        return it == ids.end() ? -1 : int(it - ids.begin());
    }
};

// Parented to the main window, so it lives and dies with it.
MaskController::MaskController(MainContext& ctx) : QObject(ctx.view.Main), m_ctx(ctx)
{
    // A single thread keeps a clip's read ahead of the saves that follow it, and its writes in the
    // order they were asked for.
    m_io.setMaxThreadCount(1);
    m_modeAction = new QAction(QStringLiteral("加上遮蔽…"), this);
    m_modeAction->setCheckable(true);
    m_modeAction->setShortcut(QKeySequence(Qt::Key_B));
    m_modeAction->setShortcutContext(Qt::WidgetShortcut);  // the key is KeyboardShortcuts'
    connect(m_modeAction, &QAction::toggled, this, &MaskController::setEditing);
    m_proposeAction = new QAction(QStringLiteral("建議遮蔽…"), this);
    connect(m_proposeAction, &QAction::triggered, this, &MaskController::proposeBoxes);

    m_runner = new TrackRunner(this);
    connect(m_runner, &TrackRunner::progress, this, [this](int percent) {
        m_percent = percent;
        updatePanel();
    });
    connect(m_runner, &TrackRunner::finished, this, &MaskController::tracked);

    m_follow.setInterval(kFollowMs);
    connect(&m_follow, &QTimer::timeout, this, &MaskController::refresh);
    connect(ctx.view.MoviePlayer1, &MoviePlayer::PositionChanged, this, &MaskController::refresh);
    // Follows the player from the start, so the overlay exists even before the masks mode is first
    // used.
    m_follow.start();
}

MaskController::~MaskController()
{
    // What a run going now made is kept: stopped, merged and saved.
    if (m_runner->isRunning() && m_running) {
        // stopNow hands back what was tracked so far; merge then queues its save on m_io, and
        // waitForDone below lets that save finish.
        const TrackResult result = m_runner->stopNow();
        merge(*m_running, result);
    }
    // Queued reads and writes finish here; their postTo calls later find the guard null and do
    // nothing.
    m_io.waitForDone();
}

MaskOverlay* MaskController::overlay() const { return m_overlay; }

MaskPanel* MaskController::panel() const { return m_panel; }

ProposalDialog* MaskController::proposalDialog() const { return m_proposals; }

bool MaskController::isEditing() const { return m_modeAction->isChecked(); }

void MaskController::toggleMode() { m_modeAction->toggle(); }

// Null until the file read has come back, so callers never see a mask list that is about to be
// replaced.
const ClipMasks* MaskController::masks() const { return m_doc && m_doc->loaded ? &m_doc->masks : nullptr; }

std::vector<int> MaskController::maskIds() const { return m_doc ? m_doc->ids : std::vector<int>{}; }

bool MaskController::isTracking() const { return m_runner->isRunning(); }

// Any state other than Playing counts as paused.
bool MaskController::paused() const { return m_ctx.state.main.play_state != Playing; }

void MaskController::setEditing(bool on)
{
    if (on) {
        // Boxes are drawn on a still picture.
        PictureButton* pause = m_ctx.view.BTN_PAUSE;
        if (!paused() && pause->isVisible() && pause->isEnabled()) pause->click();
        // The panel is built on first use and only hidden afterwards, so it keeps its place
        // between uses.
        if (!m_panel) {
            m_panel = new MaskPanel(m_ctx.view.Main);
            connect(m_panel, &MaskPanel::removeAsked, this, &MaskController::removeMask);
            connect(m_panel, &MaskPanel::selectedChanged, this, [this](int id) {
                if (m_overlay) m_overlay->setSelected(id);
            });
            connect(m_panel, &MaskPanel::frameAsked, this, &MaskController::goToFrame);
            connect(m_panel, &MaskPanel::cancelAsked, this, &MaskController::cancelTracking);
            connect(m_panel, &MaskPanel::proposeAsked, this, &MaskController::proposeBoxes);
            connect(m_panel, &MaskPanel::marginChanged, this, &MaskController::setMargin);
            connect(m_panel, &MaskPanel::closed, this, [this] { m_modeAction->setChecked(false); });
            // Beside the window, kept on its screen.
            const QRect main = m_ctx.view.Main->frameGeometry();
            QPoint at(main.right() + 8, main.top());
            if (const QScreen* screen = m_ctx.view.Main->screen()) {
                const QRect room = screen->availableGeometry();
                // std::max keeps the upper bound at or above the lower one when the panel is wider
                // than the screen, which std::clamp requires; e.g. window right 1900, panel 300,
                // screen right 1919 gives x = min(1908, 1619) = 1619.
                at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - m_panel->width())));
                at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - m_panel->height())));
            }
            m_panel->move(at);
        }
        updatePanel();
        m_panel->show();
        m_panel->raise();
        // The keys stay with the video (where a window manager activates the panel anyway).
        m_ctx.view.Main->activateWindow();
    } else if (m_panel) {
        m_panel->hide();
    }
    // Lets the overlay take up or leave the editing state at once.
    refresh();
}

// ---- the clip shown and the overlay ----

void MaskController::refresh()
{
    MoviePlayer* player = m_ctx.view.MoviePlayer1;
    // A clip counts only once its Duration is positive, so while a file is still opening no clip's
    // masks are shown.
    const QString clip = player->Duration() > 0 ? player->FileName() : QString();
    if (clip != m_clip) switchClip(clip);
    // The overlay is made lazily on the first refresh, over the player widget.
    if (!m_overlay) {
        m_overlay = new MaskOverlay(player);
        connect(m_overlay, &MaskOverlay::drawn, this, &MaskController::addBox);
        connect(m_overlay, &MaskOverlay::moved, this, &MaskController::moveBox);
        connect(m_overlay, &MaskOverlay::picked, this, [this](int id) {
            if (m_panel) m_panel->setSelected(id);
        });
    }
    QWidget* fullScreen = player->fullScreenWindow();
    // In full screen the overlay rides on that window, otherwise on the player.
    m_overlay->follow(fullScreen && fullScreen->isVisible() ? fullScreen : player);
    const ShownPicture view = player->shownPicture();
    std::vector<MaskOverlay::Box> boxes;
    if (m_doc && m_doc->loaded && view.index >= 0) {
        for (size_t i = 0; i < m_doc->masks.masks.size(); ++i) {
            const Mask& mask = m_doc->masks.masks[i];
            const QRect box = maskBoxAt(mask, view.index, m_doc->masks.margin, m_doc->masks.picture);
            // maskBoxAt gives the box for the shown frame with the document's margin; an empty box
            // means the mask has none there, and frames listed in unsure are drawn as such.
            if (!box.isEmpty()) boxes.push_back({m_doc->ids[i], box, mask.unsure.count(view.index) > 0, false});
        }
    }
    // Proposals are drawn only on the frame they were found on, with id -1, which no mask has
    // since ids start at 1.
    if (m_proposals && view.index == m_proposalView.index)
        for (const MaskProposal& p : m_shownProposals) boxes.push_back({-1, p.box, false, true});
    const bool editing = isEditing();
    if (m_overlay->isEditing() != editing) m_overlay->setEditing(editing);
    m_overlay->showBoxes(boxes, view);
    // The overlay is shown only when there is a frame and either boxes to draw or the masks mode
    // is on.
    const bool visible = view.index >= 0 && (!boxes.empty() || editing);
    m_overlay->setVisible(visible);
    if (visible) m_overlay->raise();
}

void MaskController::switchClip(const QString& clip)
{
    m_clip = clip;
    // Drops this controller's hold; the document lives on only if a queued or running Job still
    // holds it.
    m_doc.reset();
    // Proposals belong to the previous clip's frame.
    if (m_proposals) m_proposals->reject();
    if (!clip.isEmpty()) {
        // The masks of a clip still in use (a run on its way) are the ones held.
        const auto live = m_docs.find(clip);
        // lock gives null when the document has already gone, and a new one is made below.
        if (live != m_docs.end()) m_doc = live->second.lock();
        if (!m_doc) {
            m_doc = std::make_shared<Document>();
            m_doc->clip = clip;
            m_doc->file = masksFileFor(clip);
            m_docs[clip] = m_doc;
            std::weak_ptr<Document> weak = m_doc;
            const QString file = m_doc->file;
            const QPointer<MaskController> self(this);
            // The read captures a weak pointer, so its result is dropped if nothing holds the
            // document by the time it arrives.
            m_io.start([self, weak, file, clip] {
                QString error;
                std::optional<ClipMasks> masks;
                // A missing file leaves masks empty, and loaded then marks the document loaded
                // with no masks.
                if (QFileInfo::exists(file)) masks = loadMasks(file, clip, &error);
                const ClipKey key = clipKeyOf(clip);
                postTo(self, [self, weak, masks, key, error] {
                    if (const auto doc = weak.lock()) self->loaded(doc, masks, key, error);
                });
            });
        }
    }
    // Removes the entries of clips whose documents are no longer held by anyone.
    for (auto it = m_docs.begin(); it != m_docs.end();) it = it->second.expired() ? m_docs.erase(it) : std::next(it);
    setStatus({});
    updatePanel();
}

void MaskController::loaded(const std::shared_ptr<Document>& doc, const std::optional<ClipMasks>& masks,
                            const ClipKey& key, const QString& error)
{
    doc->loaded = true;
    // The clip key is set even when there is no file, so a first save carries it.
    doc->masks.clip = key;
    if (masks) {
        // Replacing the masks loses nothing, since addBoxAt refuses to add until the document is
        // loaded.
        doc->masks = *masks;
        doc->ids.clear();
        for (size_t i = 0; i < masks->masks.size(); ++i) doc->ids.push_back(doc->nextId++);
    }
    // Only the clip still shown updates the status, panel and overlay.
    if (doc == m_doc) {
        if (!error.isEmpty()) setStatus(QStringLiteral("先前的遮蔽無法使用：%1").arg(error));
        updatePanel();
        refresh();
    }
}

// ---- the user's gestures ----

void MaskController::addBox(const QRect& frameBox) { addBoxAt(frameBox, m_ctx.view.MoviePlayer1->shownPicture()); }

void MaskController::addBoxAt(const QRect& frameBox, const ShownPicture& view)
{
    if (!m_doc || !m_doc->loaded || view.index < 0) {
        setStatus(QStringLiteral("影片還沒有載入，無法加上遮蔽"));
        return;
    }
    if (!paused()) {
        setStatus(QStringLiteral("請先暫停，再框出要遮蔽的地方"));
        return;
    }
    // Clipped to the frame first, so a box dragged past the edge is measured only by its visible
    // part.
    const QRect box = frameBox.intersected(QRect(QPoint(0, 0), view.frameSize));
    if (box.width() < kMinTrackedSide || box.height() < kMinTrackedSide) {
        setStatus(QStringLiteral("框太小了（至少 %1 x %1 像素）").arg(kMinTrackedSide));
        return;
    }
    if (m_doc->masks.masks.size() >= size_t(kMaxMasks)) {
        setStatus(QStringLiteral("一個影片最多 %1 個遮蔽").arg(kMaxMasks));
        return;
    }
    // The first mask fixes the picture size, and merge later refuses results made at a different
    // size.
    if (m_doc->masks.masks.empty()) m_doc->masks.picture = view.frameSize;
    Mask mask;
    mask.boxes[view.index] = box;
    m_doc->masks.masks.push_back(std::move(mask));
    const int id = m_doc->nextId++;
    m_doc->ids.push_back(id);
    save(m_doc);
    // The job carries the frame's time, so tracking starts from the frame the box was drawn on.
    enqueue({m_doc, id, box, view.time});
    updatePanel();
    if (m_panel) m_panel->setSelected(id);
    if (m_overlay) m_overlay->setSelected(id);
    refresh();
}

void MaskController::moveBox(int id, const QRect& frameBox)
{
    const ShownPicture view = m_ctx.view.MoviePlayer1->shownPicture();
    if (!m_doc || view.index < 0) return;
    const int i = m_doc->indexOf(id);
    if (i < 0) return;
    if (!paused()) {
        setStatus(QStringLiteral("請先暫停，再移動遮蔽"));
        return;
    }
    const QRect box = frameBox.intersected(QRect(QPoint(0, 0), view.frameSize));
    if (box.width() < kMinTrackedSide || box.height() < kMinTrackedSide) {
        setStatus(QStringLiteral("框太小了（至少 %1 x %1 像素）").arg(kMinTrackedSide));
        return;
    }
    Mask& mask = m_doc->masks.masks[size_t(i)];
    mask.boxes[view.index] = box;
    // A box placed by hand is no longer unsure on that frame.
    mask.unsure.erase(view.index);
    save(m_doc);
    // The newest place wins: a run of this mask waiting is dropped, one going is stopped.
    m_queue.erase(
        std::remove_if(m_queue.begin(), m_queue.end(), [&](const Job& j) { return j.doc == m_doc && j.id == id; }),
        m_queue.end());
    // The cancelled run's result still comes through tracked and is merged; only then does
    // startNext take the job queued below.
    if (m_running && m_running->doc == m_doc && m_running->id == id) m_runner->cancel();
    enqueue({m_doc, id, box, view.time});
    updatePanel();
    refresh();
}

void MaskController::removeMask(int id)
{
    if (!m_doc) return;
    const int i = m_doc->indexOf(id);
    if (i < 0) return;
    m_doc->masks.masks.erase(m_doc->masks.masks.begin() + i);
    m_doc->ids.erase(m_doc->ids.begin() + i);
    m_queue.erase(
        std::remove_if(m_queue.begin(), m_queue.end(), [&](const Job& j) { return j.doc == m_doc && j.id == id; }),
        m_queue.end());
    if (m_running && m_running->doc == m_doc && m_running->id == id) {
        // With the flag set, tracked drops the result and shows no stopped message for it.
        m_running->removed = true;
        m_runner->cancel();
    }
    save(m_doc);
    setStatus(QStringLiteral("已刪除一個遮蔽"));
    updatePanel();
    refresh();
}

void MaskController::cancelTracking()
{
    // The queue is cleared first, so the tracked call that follows the cancel has nothing to
    // start.
    m_queue.clear();
    m_runner->cancel();
}

void MaskController::goToFrame(int64_t frame)
{
    MoviePlayer* player = m_ctx.view.MoviePlayer1;
    const ShownPicture view = player->shownPicture();
    if (view.index < 0 || !(view.secondsPerIndex > 0)) return;
    if (!paused()) {
        PictureButton* pause = m_ctx.view.BTN_PAUSE;
        if (pause->isVisible() && pause->isEnabled()) pause->click();
    }
    // E.g. frame 250 at 0.04 seconds per index gives 10 seconds.
    const double seconds = double(frame) * view.secondsPerIndex;
    player->SetPosition(seconds);
    // The slider and the display are set by hand so they agree with the new player position.
    setSliderSeconds(m_ctx.view.SLIDER1, seconds);
    displayUpdate(m_ctx);
}

void MaskController::setMargin(int frames)
{
    if (!m_doc || !m_doc->loaded) return;
    frames = std::clamp(frames, 0, kMaxMaskMargin);
    if (m_doc->masks.margin == frames) return;
    m_doc->masks.margin = frames;
    // With no masks a save would only remove the file, so the margin is then kept in memory only.
    if (!m_doc->masks.masks.empty()) save(m_doc);
    refresh();
}

// ---- tracking ----

void MaskController::enqueue(Job job)
{
    m_queue.push_back(std::move(job));
    startNext();
}

void MaskController::startNext()
{
    // Only one run at a time; tracked calls this again when a run ends.
    if (m_runner->isRunning() || m_queue.empty()) return;
    m_running = std::move(m_queue.front());
    m_queue.pop_front();
    TrackRequest request;
    request.clip = m_running->doc->clip;
    request.at = m_running->at;
    request.boxes = {m_running->box};
    const bool current = m_running->doc == m_doc;
    // The length is known only for the clip shown, so a job for another clip gets 0 and thus CSRT;
    // a 300-second clip shown gets KCF.
    const double length = current ? m_ctx.view.MoviePlayer1->Duration() : 0;
    request.tracker = length > kLongClipSeconds ? TrackerKind::Kcf : TrackerKind::Csrt;
    m_percent = 0;
    m_runner->start(request);
    updatePanel();
}

void MaskController::merge(Job& job, const TrackResult& result)
{
    Document& doc = *job.doc;
    const int i = doc.indexOf(job.id);
    // The request carries one box, so a result with any other mask count is ignored, as is one for
    // a mask removed meanwhile.
    if (job.removed || i < 0 || result.masks.masks.size() != 1) return;
    // A run's picture size is the clip's; one that disagrees (the clip
    // changed on disk) is not mixed in.
    if (!doc.masks.picture.isEmpty() && result.masks.picture != doc.masks.picture) return;
    doc.masks.masks[size_t(i)] = mergeTracked(doc.masks.masks[size_t(i)], result.masks.masks[0]);
    // The clip key is taken from the run only when its size is not negative.
    if (result.masks.clip.size >= 0) doc.masks.clip = result.masks.clip;
    save(job.doc);
}

void MaskController::tracked(const TrackResult& result)
{
    if (!m_running) return;
    // m_running is emptied before merge and startNext, so the next job can take its place.
    Job job = std::move(*m_running);
    m_running.reset();
    merge(job, result);
    switch (result.status) {
    case WorkResult::Status::Done:
        setStatus(QStringLiteral("追蹤完成：%1 格").arg(result.framesTracked));
        break;
    case WorkResult::Status::Cancelled:
        if (!job.removed) setStatus(QStringLiteral("已停止追蹤，保留已追蹤的 %1 格").arg(result.framesTracked));
        break;
    case WorkResult::Status::Failed:
        setStatus(QStringLiteral("無法追蹤：%1").arg(result.error));
        break;
    }
    updatePanel();
    refresh();
    // Starts the next waiting job, if there is one.
    startNext();
}

// ---- files ----

void MaskController::save(const std::shared_ptr<Document>& doc)
{
    // Nothing is saved before the read has come back, so an unread document can neither overwrite
    // nor delete the file on disk.
    if (!doc->loaded) return;
    // The thread gets a copy, so the document may change while the write is on its way.
    const ClipMasks copy = doc->masks;
    const QString file = doc->file;
    // Counts writes on their way for isSaving; the count goes down on the GUI thread when each one
    // reports back.
    ++m_writes;
    const QPointer<MaskController> self(this);
    m_io.start([self, copy, file] {
        QString error;
        bool ok = true;
        if (copy.masks.empty()) {
            // No masks: no file, so the export's "遮蔽" says there are none.
            if (QFileInfo::exists(file) && !QFile::remove(file)) {
                // A failed removal is reported like a failed save, through the status.
                ok = false;
                error = QStringLiteral("無法刪除 %1").arg(file);
            }
        } else {
            ok = saveMasks(file, copy, &error);
        }
        postTo(self, [self, ok, error] {
            --self->m_writes;
            if (!ok) self->setStatus(error);
        });
    });
}

// ---- proposals ----

void MaskController::proposeBoxes()
{
    MoviePlayer* player = m_ctx.view.MoviePlayer1;
    const ShownPicture view = player->shownPicture();
    const std::shared_ptr<const FrameReference> frame = player->CurrentFrame();
    // m_proposing allows one search at a time; without a loaded document, a shown frame or its
    // image reference nothing is searched.
    if (m_proposing || !m_doc || !m_doc->loaded || view.index < 0 || !frame) return;
    if (!paused()) {
        PictureButton* pause = m_ctx.view.BTN_PAUSE;
        if (pause->isVisible() && pause->isEnabled()) pause->click();
    }
    m_proposing = true;
    setStatus(QStringLiteral("正在這個畫面上尋找人臉與車牌…"));
    const QPointer<MaskController> self(this);
    // Runs on the global pool, apart from m_io, so it neither waits for nor delays the masks
    // files' reads and writes.
    QThreadPool::globalInstance()->start([self, frame, view] {
        QString error;
        std::vector<MaskProposal> proposals;
        const QImage image = frame->image();
        // A null image ends with an error and no proposals.
        if (image.isNull())
            error = QStringLiteral("無法取得畫面");
        else
            proposals = proposeMasks(image, &error);
        postTo(self, [self, proposals, view, error] { self->proposalsFound(proposals, view, error); });
    });
}

void MaskController::proposalsFound(const std::vector<MaskProposal>& proposals, const ShownPicture& view,
                                    const QString& error)
{
    m_proposing = false;
    if (!error.isEmpty()) {
        setStatus(QStringLiteral("無法建議遮蔽：%1").arg(error));
        return;
    }
    setStatus({});
    // Rejecting the old dialog runs its finished handler at once, which clears m_shownProposals,
    // so the new list has to be set after this line.
    if (m_proposals) m_proposals->reject();
    m_shownProposals = proposals;
    m_proposalView = view;
    auto* dialog = new ProposalDialog(proposals, m_ctx.view.Main);
    // The dialog deletes itself when closed, and m_proposals, a QPointer, then turns null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_proposals = dialog;
    // The clip and frame are captured, so accepted boxes go onto the frame they were found on, and
    // only while that clip is still shown.
    const QString clip = m_clip;
    connect(dialog, &QDialog::finished, this, [this, dialog, view, clip](int code) {
        const std::vector<QRect> accepted = dialog->accepted();
        // addBoxAt still applies its own checks (paused, size, mask count) to each accepted box.
        m_shownProposals.clear();
        if (code == QDialog::Accepted && clip == m_clip)
            for (const QRect& box : accepted) addBoxAt(box, view);
        refresh();
    });
    dialog->open();
    refresh();
}

// ---- the masks window ----

void MaskController::setStatus(const QString& text)
{
    // Kept as well, so a panel made later shows the latest status.
    m_status = text;
    if (m_panel) m_panel->setStatus(text);
}

void MaskController::updatePanel()
{
    if (!m_panel) return;
    std::vector<MaskPanel::Row> rows;
    if (m_doc && m_doc->loaded) {
        for (size_t i = 0; i < m_doc->masks.masks.size(); ++i) {
            const Mask& mask = m_doc->masks.masks[i];
            // A mask with no boxes gets no row; the others show their first and last keyed frames.
            if (mask.boxes.empty()) continue;
            rows.push_back({m_doc->ids[i], mask.boxes.begin()->first, mask.boxes.rbegin()->first,
                            std::vector<int64_t>(mask.unsure.begin(), mask.unsure.end())});
        }
        m_panel->setMargin(m_doc->masks.margin);
    }
    m_panel->setRows(rows);
    QString tracking;
    if (m_running) {
        const size_t waiting = m_queue.size();
        // A run for a clip not shown names that clip's file.
        tracking = m_running->doc == m_doc
                       ? QStringLiteral("正在追蹤")
                       : QStringLiteral("正在追蹤 %1").arg(QFileInfo(m_running->doc->clip).fileName());
        // Jobs waiting behind the running one are counted in the tracking line.
        if (waiting > 0) tracking += QStringLiteral("（還有 %1 個）").arg(waiting);
    }
    m_panel->setTracking(tracking, m_percent);
    m_panel->setStatus(m_status);
    // Proposals can be asked for as soon as a clip is shown, even before its masks are read;
    // proposeBoxes then does nothing until they are.
    m_panel->proposeButton()->setEnabled(m_doc != nullptr);
}

}  // namespace tolvin
