/*
 * Drives the player's camera view from four menu actions. Each action reads the player's current
 * view, changes one field and hands the view to apply(). apply() sets the view on the player,
 * keeps the mirror check in step and writes all four fields to the user settings. The constructor
 * reads those settings back into the player. A view change the player reports itself also goes
 * through apply(), so it is saved as well.
 */
#include "camera_view_switch.h"

#include "movie_player.h"
#include "user_settings.h"

#include <QAction>

namespace tolvin {

namespace {

const QString kMode = QStringLiteral("cameraView/mode");
const QString kMain = QStringLiteral("cameraView/main");
const QString kCorner = QStringLiteral("cameraView/corner");
const QString kMirror = QStringLiteral("cameraView/mirrorRear");

QAction* makeAction(const QString& text, Qt::Key key, QObject* parent)
{
    auto* action = new QAction(text, parent);
    // Shown in the menu and taken inside it only; elsewhere the key is KeyboardShortcuts'.
    if (key != Qt::Key_unknown) action->setShortcut(QKeySequence(key));
    action->setShortcutContext(Qt::WidgetShortcut);
    return action;
}

}  // namespace

CameraViewSwitch::CameraViewSwitch(MainContext& ctx) : QObject(ctx.view.Main), m_ctx(ctx)
{
    m_cycle = makeAction(QStringLiteral("切換鏡頭畫面"), Qt::Key_V, this);
    m_swap = makeAction(QStringLiteral("切換主鏡頭"), Qt::Key_W, this);
    m_mirror = makeAction(QStringLiteral("後鏡頭左右翻轉"), Qt::Key_R, this);
    // Checkable, so triggered carries the new checked state into the handler below.
    m_mirror->setCheckable(true);
    m_corner = makeAction(QStringLiteral("子畫面移到下一個角落"), Qt::Key_unknown, this);
    connect(m_cycle, &QAction::triggered, this, &CameraViewSwitch::cycleView);
    connect(m_swap, &QAction::triggered, this, &CameraViewSwitch::swapMain);
    connect(m_mirror, &QAction::triggered, this, [this](bool on) {
        CameraView view = current();
        view.mirrorRear = on;
        apply(view);
    });
    connect(m_corner, &QAction::triggered, this, &CameraViewSwitch::nextCorner);

    MoviePlayer* player = ctx.view.MoviePlayer1;
    CameraView view;
    // Without settings the default CameraView stays. A missing key falls back to mode 0, main 0,
    // bottom right and not mirrored.
    if (const auto settings = openUserSettings(ctx.env))
        view = cameraViewFromNumbers(settings->value(kMode, 0).toInt(), settings->value(kMain, 0).toInt(),
                                     settings->value(kCorner, int(CameraView::Corner::BottomRight)).toInt(),
                                     settings->value(kMirror, false).toBool());
    m_mirror->setChecked(view.mirrorRear);
    player->setCameraView(view);
    // A click on the small picture or a drag of it: remembered as the keys' changes are.
    connect(player, &MoviePlayer::CameraViewChanged, this, [this] { apply(current()); });
}

CameraView CameraViewSwitch::current() const { return m_ctx.view.MoviePlayer1->cameraView(); }

void CameraViewSwitch::cycleView()
{
    CameraView view = current();
    // The camera count is floored at 1, so nextMode always gets at least one camera.
    view.mode = nextMode(view.mode, std::max(1, m_ctx.view.MoviePlayer1->CameraCount()));
    apply(view);
}

void CameraViewSwitch::swapMain()
{
    const int cameras = m_ctx.view.MoviePlayer1->CameraCount();
    // With fewer than two cameras there is no other camera to make main.
    if (cameras < 2) return;
    CameraView view = current();
    // Clamping first keeps a stored main that is out of range valid. With 3 cameras, main 2
    // becomes 0, and a stored main of 5 clamps to 2 and so also becomes 0.
    view.main = (std::clamp(view.main, 0, cameras - 1) + 1) % cameras;
    apply(view);
}

// trigger() flips the check and runs the same triggered handler as a menu click, so the view is
// applied and saved.
void CameraViewSwitch::toggleMirror() { m_mirror->trigger(); }

void CameraViewSwitch::nextCorner()
{
    using Corner = CameraView::Corner;
    CameraView view = current();
    // Clockwise: top left, top right, bottom right, bottom left.
    switch (view.corner) {
    case Corner::TopLeft:
        view.corner = Corner::TopRight;
        break;
    case Corner::TopRight:
        view.corner = Corner::BottomRight;
        break;
    case Corner::BottomRight:
        view.corner = Corner::BottomLeft;
        break;
    case Corner::BottomLeft:
        view.corner = Corner::TopLeft;
        break;
    }
    apply(view);
}

void CameraViewSwitch::apply(const CameraView& view)
{
    m_ctx.view.MoviePlayer1->setCameraView(view);
    // Needed when the change came from the player itself, whose view may carry a different mirror
    // state than the menu shows.
    m_mirror->setChecked(view.mirrorRear);
    if (const auto settings = openUserSettings(m_ctx.env)) {
        settings->setValue(kMode, int(view.mode));
        settings->setValue(kMain, view.main);
        settings->setValue(kCorner, int(view.corner));
        settings->setValue(kMirror, view.mirrorRear);
    }
}

}  // namespace tolvin
