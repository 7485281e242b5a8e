/*
 * Main player window: builds its controls from the control definition table, wires their handlers
 * and the helper objects, sets the start-up state, then lays everything out through
 * computeLayout() on each resize. All of them share m_ctx, whose view pointers are filled by
 * buildControls() and must be set before connectHandlers() and startUp() run. Window activation
 * drives the hand-off between the main window and the folder and settings dialogs through the
 * shared pending and previous dialog ids. Resizes, un-minimising and state changes all go through
 * formResize(), which re-lays the window out only after the first activation.
 */
#include "main_window.h"

#include "mask_controller.h"

#include "camera_check.h"
#include "camera_feeds.h"

#include "capture.h"
#include "camera_view_switch.h"
#include "continuous_switch.h"
#include "overlay_switch.h"
#include "eliding_label.h"
#include "events.h"
#include "evidence_actions.h"
#include "ffmpeg_movie_player.h"
#include "folder_dialog.h"
#include "fonts.h"
#include "movie_player.h"
#include "path_opening.h"
#include "playlist_extras.h"
#include "picture_button.h"
#include "playback_handlers.h"
#include "save_folders.h"
#include "selection_slider.h"
#include "settings_file.h"
#include "shortcuts.h"
#include "setup_dialog.h"
#include "skin.h"
#include "skin_handlers.h"
#include "thumbnail_service.h"
#include "map_controller.h"
#include "timeline_controller.h"
#include "window_definitions.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace tolvin {

namespace {

// Layout units per inch: units per pixel is 1440 divided by the logical dpi, so 96 dpi gives 15.
constexpr double kUnitsPerInch = 1440;

QTreeWidget* makePlaylist(QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    // Three columns, matching the three Label9 headings and LayoutResult::columns.
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("種類"), QStringLiteral("日期"), QStringLiteral("檔名")});
    list->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    list->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    list->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    // The Label9 headings above the list stand for its column headers.
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSortingEnabled(false);
    // One row at a time, selected whole, as the playlist's click handling and chooseRow() expect.
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setFont(courierNewFont(8, true));
    return list;
}

}  // namespace

MainWindow::MainWindow(Environment env, MoviePlayer* player, QWidget* parent) : QWidget(parent)
{
    // env is moved into the context before anything else reads it.
    m_ctx.env = std::move(env);
    // Only the title hint is kept of the title-bar hints; minimising and exiting go through the
    // bar's reducefrom and endfrom buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("TOLVIN"));
    setWindowIcon(skin::windowIcon());
    setObjectName(QStringLiteral("Main"));
    setFont(courierNewFont(8.5, true));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setMouseTracking(true);
    // The design size in units converted to pixels for this screen; at 96 dpi both are divided by
    // 15.
    resize(qRound(kMainDesignWidth / unitsPerPixelX()), qRound(kMainDesignHeight / unitsPerPixelY()));

    // Order matters: handlers need the control pointers, and startUp() lays out controls that must
    // already exist.
    buildControls(player);
    connectHandlers();
    startUp();
    // The keyboard focus starts on the play button: the first in the tab
    // order is the exit button, which Space, the pause key of many players,
    // would press.
    m_ctx.view.BTN_PLAY->setFocus(Qt::OtherFocusReason);
    // Centred on the available area of its screen; skipped when the window has no screen.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow() = default;

double MainWindow::unitsPerPixelX() const
{
    // A dpi of zero or less falls back to 15 units per pixel, the 96 dpi value.
    const double dpi = logicalDpiX();
    return dpi > 0 ? kUnitsPerInch / dpi : 15;
}

double MainWindow::unitsPerPixelY() const
{
    const double dpi = logicalDpiY();
    return dpi > 0 ? kUnitsPerInch / dpi : 15;
}

void MainWindow::buildControls(MoviePlayer* player)
{
    MainView& v = m_ctx.view;
    v.Main = this;
    const double px = unitsPerPixelX();
    const double py = unitsPerPixelY();
    // Pairs of definition tab number and widget, sorted into the focus chain after the loop.
    std::vector<std::pair<int, QWidget*>> tabOrder;

    // Maps each single button's definition name to its view pointer; at() throws for a name not
    // listed.
    std::map<QString, PictureButton**> lone{
        {QStringLiteral("BTN_PLAY"), &v.BTN_PLAY},
        {QStringLiteral("BTN_PAUSE"), &v.BTN_PAUSE},
        {QStringLiteral("BTN_STOP"), &v.BTN_STOP},
        {QStringLiteral("btn_speed_up"), &v.btn_speed_up},
        {QStringLiteral("BTN_position_1"), &v.BTN_position_1},
        {QStringLiteral("BTN_position_2"), &v.BTN_position_2},
        {QStringLiteral("BTN_FULL"), &v.BTN_FULL},
        {QStringLiteral("reducefrom"), &v.reducefrom},
        {QStringLiteral("endfrom"), &v.endfrom},
    };
    // Groups get their members by the definition's index.
    std::map<QString, ButtonGroup*> groups{
        {QStringLiteral("btn_shot"), &v.btn_shot}, {QStringLiteral("btn_save"), &v.btn_save},
        {QStringLiteral("btn_info"), &v.btn_info}, {QStringLiteral("btn_setup"), &v.btn_setup},
        {QStringLiteral("btn_open"), &v.btn_open}, {QStringLiteral("BTN_SPEAKER"), &v.BTN_SPEAKER},
    };

    // Each definition creates one widget, then names, tooltips, places and shows it the same way.
    for (const ControlDef& def : mainControls()) {
        const QString name = QString::fromLatin1(def.name);
        QWidget* w = nullptr;
        switch (def.kind) {
        case ControlKind::VideoControl:
            // A given player is reparented to this window; with none, an FFmpeg-based player is
            // made.
            v.MoviePlayer1 = player ? player : new FfmpegMoviePlayer(this);
            v.MoviePlayer1->setParent(this);
            w = v.MoviePlayer1;
            break;
        case ControlKind::PictureBox:
            v.Picture1 = new QLabel(this);
            w = v.Picture1;
            break;
        case ControlKind::Slider: {
            auto* slider = new SelectionSlider(this);
            // SLIDER1 runs 0–100; the other slider is the volume, 0–10000 with a page step of 500,
            // which the Up and Down keys move by.
            if (name == QLatin1String("SLIDER1")) {
                slider->setRange(0, 100);
                slider->setSingleStep(1);
                slider->setPageStep(10);
                v.SLIDER1 = slider;
            } else {
                slider->setRange(0, 10000);
                slider->setSingleStep(100);
                slider->setPageStep(500);
                v.Slider2 = slider;
            }
            w = slider;
            break;
        }
        case ControlKind::Label: {
            const QString text = QString::fromUtf8(def.text);
            // The clip path leaves out its middle when long, never the file name.
            QLabel* label = name == QLatin1String("name_play") ? new ElidingLabel(text, this) : new QLabel(text, this);
            if (name == QLatin1String("Label9")) {
                label->setAlignment(Qt::AlignCenter);
                // A heading wider than its column breaks between its characters,
                // as the narrow kind column's heading does.
                label->setWordWrap(true);
                // Index 0, the narrow kind column's heading, uses a smaller font than the other
                // two.
                label->setFont(courierNewFont(def.index == 0 ? 8 : 14, true));
                v.Label9[def.index] = label;
            } else {
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                (name == QLatin1String("Label1") ? v.Label1 : v.name_play) = label;
            }
            w = label;
            break;
        }
        case ControlKind::PictureButton: {
            auto* button = new PictureButton(this);
            if (def.picture)
                button->setPicture(def.plainPicture ? skin::plain(*def.picture) : skin::picture(*def.picture));
            // A negative index marks a single button; otherwise the button fills that slot of its
            // group.
            if (def.index < 0)
                *lone.at(name) = button;
            else
                (*groups.at(name))[def.index] = button;
            w = button;
            break;
        }
        case ControlKind::ListView:
            v.List3 = makePlaylist(this);
            w = v.List3;
            break;
        }
        w->setObjectName(controlObjectName(def));
        w->setToolTip(QString::fromUtf8(def.toolTip));
        // The design place in units converted to pixels; SetScreen() later replaces these
        // geometries.
        w->setGeometry(qRound(def.place.x() / px), qRound(def.place.y() / py), qRound(def.place.width() / px),
                       qRound(def.place.height() / py));
        w->setVisible(def.visible);
        if (!def.visible) w->hide();
        // Only widgets that accept tab focus join the tab chain.
        if (w->focusPolicy() & Qt::TabFocus) tabOrder.emplace_back(def.tab, w);
    }

    std::sort(tabOrder.begin(), tabOrder.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Chains each widget to the next in tab-number order, so focus follows the definitions' tab
    // numbers.
    for (size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
}

void MainWindow::connectHandlers()
{
    MainView& v = m_ctx.view;
    MainContext& ctx = m_ctx;

    // skin: lighting, tool tips, about, minimise, exit
    const std::pair<ButtonGroup*, SkinGroup> lit[] = {{&v.btn_info, SkinGroup::Info},
                                                      {&v.btn_setup, SkinGroup::Setup},
                                                      {&v.btn_save, SkinGroup::Save},
                                                      {&v.btn_shot, SkinGroup::Shot}};
    // Each member of the four lit groups reports mouse moves with its group id.
    for (const auto& [group, id] : lit)
        for (PictureButton* member : *group)
            connect(member, &PictureButton::mouseMoved, this, [&ctx, id] { skinGroupMouseMove(ctx, id); });
    // The five transport buttons pass themselves, so one handler serves them all.
    for (PictureButton* b : {v.BTN_PLAY, v.BTN_PAUSE, v.BTN_STOP, v.BTN_position_1, v.BTN_position_2})
        connect(b, &PictureButton::mouseMoved, this, [&ctx, b] { transportMouseMove(ctx, b); });
    for (PictureButton* member : v.btn_info)
        connect(member, &PictureButton::clicked, this, [&ctx] { btnInfoClick(ctx); });
    connect(v.reducefrom, &PictureButton::clicked, this, [&ctx] { reducefromClick(ctx); });
    connect(v.endfrom, &PictureButton::clicked, this, [&ctx] { endfromClick(ctx); });

    // browser and settings: the two dialogs
    connect(v.btn_open[0], &PictureButton::clicked, this, [&ctx] { btnOpenClick(ctx); });
    for (PictureButton* member : v.btn_setup)
        connect(member, &PictureButton::clicked, this, [&ctx] { btnSetupClick(ctx); });

    // playback and capture
    connectPlaybackHandlers(ctx, this);
    connectCaptureHandlers(ctx, this);

    // evidence, the continuous-play and GPS overlay switches (in the video's
    // menu too), keyboard, drops and the playlist's extras (owned by this
    // window); thumbnails and clip lengths come from the thumbnail service's
    // threads
    auto* evidence = new EvidenceActions(ctx);
    auto* continuous = new ContinuousPlaySwitch(ctx);
    evidence->addMenuAction(continuous->action());
    evidence->addMenuAction((new TelemetryOverlaySwitch(ctx))->action());
    for (QAction* action : (new CameraViewSwitch(ctx))->actions()) evidence->addMenuAction(action);
    // Installs its shortcuts on the main window, so the view pointers must already be set.
    new KeyboardShortcuts(ctx);
    new DropOpener(ctx);
    auto* thumbnails = new ThumbnailService(ctx.env.cacheDir, this);
    new PlaylistExtras(ctx, thumbnails);
    // the cameras of a folder of several: their recording starts checked on the service's threads
    auto* cameraCheck = new CameraCheck(ctx, thumbnails);
    // the player gets a row's cameras again once they are checked (camera_feeds.h)
    connect(cameraCheck, &CameraCheck::rowCamerasChanged, this, [&ctx](int row) {
        // Gives the loaded row its checked cameras; with continuous play on and the row next after
        // the current one, the queued next row gets them too.
        giveLoadedRowCameras(ctx, row);
        if (ctx.continuousPlay && row == ctx.state.main.current_index + 1) giveNextRowCameras(ctx, row);
    });
    // the timeline window (the key T, and in the video's and the playlist's menus)
    auto* timeline = new TimelineController(ctx, thumbnails);
    evidence->addMenuAction(timeline->action());
    // The timeline and drive map actions go into both the evidence menu and the continuous-play
    // switch's menu.
    continuous->addMenuAction(timeline->action());
    // the drive map (the key P, in the same menus), fed by the timeline's reader
    auto* driveMap = new map::MapController(ctx, timeline);
    evidence->addMenuAction(driveMap->action());
    continuous->addMenuAction(driveMap->action());
    // masks over the picture: drawn in their mode (the key B), tracked, proposed
    auto* masks = new MaskController(ctx);
    evidence->addMenuAction(masks->modeAction());
    evidence->addMenuAction(masks->proposeAction());
}

void MainWindow::startUp()
{
    MainView& v = m_ctx.view;
    SharedState& sh = m_ctx.state.shared;
    MainState& st = m_ctx.state.main;

    v.List3->clear();
    // Keeps formResize() from laying out until the first window activation.
    st.activated = false;
    // BTN_PLAY is 75 px wide, so the window becomes 14 × 75 + 30 = 1080 px: 16200 units at 15 per
    // pixel, above the 16120 minimum width, giving a button gap of about 36.7 units.
    v.BTN_PLAY->resize(75, v.BTN_PLAY->height());
    resize(14 * v.BTN_PLAY->width() + 30, height());
    // Set before SetScreen() so a spring-back on the first layout returns to this width.
    st.base_width = static_cast<float>(width() * unitsPerPixelX());
    // The return value is not checked here.
    SetScreen();

    // Volume and mute: full loudness, thumb at the right end, selection left at 50.
    st.muted = false;
    v.Slider2->setValue(50);
    v.Slider2->setSelLength(v.Slider2->value());
    st.play_state = Stopped;
    v.MoviePlayer1->setVolume(0);
    v.Slider2->setValue(10000);

    // Initialises the save folder state, then loads the save root, then checks the folders under
    // it.
    initSaveFolderState(m_ctx);
    loadSaveRoot(m_ctx);
    checkSaveFolders(m_ctx);

    st.capture_running = false;
    st.speed_step = SpeedNormal;
    sh.previous_dialog = NoDialog;
    st.screen_mode = NormalWindow;
    update();
}

bool MainWindow::SetScreen()
{
    MainState& st = m_ctx.state.main;
    LayoutInput in;
    in.unitsPerPixelX = unitsPerPixelX();
    in.unitsPerPixelY = unitsPerPixelY();
    // Window size converted from pixels to units, the space computeLayout() works in.
    in.width = width() * in.unitsPerPixelX;
    in.height = height() * in.unitsPerPixelY;
    in.baseWidth = st.base_width;
    in.baseHeight = st.base_height;
    in.clipSeconds = st.clip_seconds;
    const MainView& v = m_ctx.view;
    // The controls the layout does not size itself are measured as they are now and passed in
    // units.
    in.label1 = QSizeF(v.Label1->width() * in.unitsPerPixelX, v.Label1->height() * in.unitsPerPixelY);
    in.namePlay = QSizeF(v.name_play->width() * in.unitsPerPixelX, v.name_play->height() * in.unitsPerPixelY);
    in.slider1Height = v.SLIDER1->height() * in.unitsPerPixelY;
    in.speaker = QSizeF(v.BTN_SPEAKER[0]->width() * in.unitsPerPixelX, v.BTN_SPEAKER[0]->height() * in.unitsPerPixelY);
    in.slider2Height = v.Slider2->height() * in.unitsPerPixelY;

    const LayoutResult r = computeLayout(in);
    // A spring-back means the window is narrower or lower than the layout allows.
    if (r.widthSprangBack || r.heightSprangBack) {
        // A maximised or full-screen window cannot be given another size.
        if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
            m_ctx.env.showMessage(Message{QStringLiteral("TOLVIN"), QStringLiteral("Ser errNo=3"), MessageIcon::None});
            // Returns before applyLayout(), so the controls and stored state keep their previous
            // layout.
            return false;
        }
        // Resizes to the sprung-back size, converted back to pixels.
        resize(qRound(r.width / in.unitsPerPixelX), qRound(r.height / in.unitsPerPixelY));
    }
    applyLayout(r);
    st.button_gap = static_cast<float>(r.buttonGap);
    m_ctx.state.shared.video_width = r.video.width();
    m_ctx.state.shared.video_height = r.video.height();
    st.slider_scale = r.sliderScale;
    // The laid-out size becomes the next spring-back target.
    st.base_width = static_cast<float>(r.width);
    st.base_height = static_cast<float>(r.height);
    // Kept as the layout last applied.
    m_layout = r;
    return true;
}

void MainWindow::applyLayout(const LayoutResult& r)
{
    const double px = unitsPerPixelX();
    const double py = unitsPerPixelY();
    // Rounds each rectangle from units to pixels: at 15 units per pixel, 120 units become 8 px.
    auto place = [px, py](QWidget* w, const QRectF& u) {
        w->setGeometry(qRound(u.left() / px), qRound(u.top() / py), qRound(u.width() / px), qRound(u.height() / py));
    };
    MainView& v = m_ctx.view;
    place(v.MoviePlayer1, r.video);
    // The player is also told the video area's pixel size computed by the layout.
    v.MoviePlayer1->SetDisplaySize(r.displayWidth, r.displayHeight);
    place(v.Picture1, r.video);
    place(v.SLIDER1, r.slider1);
    place(v.Label1, r.label1);
    place(v.name_play, r.namePlay);
    // Indexed by BarSlot: each slot has either a single button here or a group in the next table,
    // never both.
    const std::array<QWidget*, 14> lone{v.BTN_PLAY,       v.BTN_PAUSE, v.BTN_STOP,   v.btn_speed_up, v.BTN_position_1,
                                        v.BTN_position_2, nullptr,     nullptr,      nullptr,        nullptr,
                                        nullptr,          v.BTN_FULL,  v.reducefrom, v.endfrom};
    const std::array<const ButtonGroup*, 14> grouped{nullptr,     nullptr,     nullptr,     nullptr,     nullptr,
                                                     nullptr,     &v.btn_shot, &v.btn_save, &v.btn_info, &v.btn_setup,
                                                     &v.btn_open, nullptr,     nullptr,     nullptr};
    for (size_t slot = 0; slot < r.bar.size(); ++slot) {
        if (lone[slot]) place(lone[slot], r.bar[slot]);
        if (grouped[slot])
            for (PictureButton* member : *grouped[slot]) place(member, r.bar[slot]);
    }
    for (int i = 0; i < 3; ++i) place(v.Label9[i], r.label9[i]);
    place(v.List3, r.list3);
    // Column widths are converted from units to pixels like the geometries.
    for (int c = 0; c < 3; ++c) v.List3->setColumnWidth(c, qRound(r.columns[c] / px));
    for (PictureButton* member : v.BTN_SPEAKER) place(member, r.speaker);
    place(v.Slider2, r.slider2);
}

void MainWindow::handOffCheck()
{
    SharedState& sh = m_ctx.state.shared;
    // Set on every activation; from the first one on, resizes lay the window out.
    m_ctx.state.main.activated = true;
    // A dialog still waiting is loaded; otherwise a dialog that has just closed is cleared from
    // the shared state.
    if (sh.pending_dialog == FolderDialogId) {
        loadFolderDialog(m_ctx);
    } else if (sh.pending_dialog == SettingsDialogId) {
        loadSetupDialog(m_ctx);
    } else if (sh.previous_dialog == SettingsDialogId) {
        sh.previous_dialog = NoDialog;
        sh.pending_dialog = NoDialog;
        // After the settings dialog the folder names are reset and the save folders checked again.
        resetFolderNames(m_ctx);
        checkSaveFolders(m_ctx);
    } else if (sh.previous_dialog == FolderDialogId) {
        sh.previous_dialog = NoDialog;
        sh.pending_dialog = NoDialog;
        // After the folder dialog only a repaint is needed.
        update();
    }
}

void MainWindow::formResize()
{
    MainState& st = m_ctx.state.main;
    // Before the first activation no resize is handled, including the frame refresh below.
    if (!st.activated) return;
    // A minimised window is not laid out, but the frame refresh below still runs.
    if (!isMinimized()) {
        SetScreen();
        update();
        if (isMaximized())
            st.screen_mode = MaximisedWindow;
        else if (!isFullScreen())
            st.screen_mode = NormalWindow;
    }
    // Show the paused or stopped frame again after the window changed.
    MoviePlayer* player = m_ctx.view.MoviePlayer1;
    // Only with a loaded clip that is not playing: the position is read, pending events run, and
    // seeking back to the same position shows that frame again.
    if (player->Duration() > 0 && st.play_state != Playing) {
        const double position = player->CurrentPosition();
        pumpEvents(2);
        player->SetPosition(position);
    }
}

bool MainWindow::event(QEvent* e)
{
    // handOffCheck() runs before the base class handles the activation.
    if (e->type() == QEvent::WindowActivate) handOffCheck();
    return QWidget::event(e);
}

void MainWindow::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    // Only the damaged part of the background is repainted.
    skin::paintBackground(painter, e->rect());
}

void MainWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    formResize();
}

void MainWindow::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    // Minimising sends no resize, and restoring to the size the window had
    // sends none either; both still run the resize handling (a restore lays
    // the window out).
    const bool wasMinimized = static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMinimized;
    // Runs formResize() both on entering minimised state and on leaving it.
    if (isMinimized() || wasMinimized) formResize();
}

void MainWindow::mouseMoveEvent(QMouseEvent* e)
{
    QWidget::mouseMoveEvent(e);
    // Mouse tracking is on, so this runs on every move over the background, with or without a
    // button held.
    backgroundMouseMove(m_ctx);
}

}  // namespace tolvin
