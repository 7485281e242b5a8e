#include "setup_dialog.h"

#include "events.h"
#include "folder_dialog.h"
#include "fonts.h"
#include "settings_file.h"
#include "skin.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace tolvin {

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setFont(mingLiUFont(8, true));
    button->setAutoDefault(true);  // Enter presses the focused button, as Space does
    return button;
}

}  // namespace

SetupDialog::SetupDialog(MainContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_ctx(ctx)
{
    // Fixed dialog frame, title text only: no system menu, no minimise,
    // maximise or close box. Placed where the window system puts new windows.
    setObjectName(QStringLiteral("setup"));
    setWindowTitle(QStringLiteral("Setup"));
    setFixedSize(411, 103);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setGeometry(8, 16, 41, 41);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // drawn from the corner, cut off at the edges
    picture->setPixmap(skin::picture(skin::Picture::SetupLogo));
    m_label1 = new QLabel(this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setGeometry(56, 24, 249, 25);
    m_command1 = makeButton(this, "Command1", QStringLiteral("流覽"), {312, 24, 57, 25});
    m_command2 = makeButton(this, "Command2", QStringLiteral("離開"), {312, 56, 57, 25});
    setTabOrder(m_command1, m_command2);
    m_command1->setFocus();
    connect(m_command1, &QPushButton::clicked, this, &SetupDialog::browse);
    connect(m_command2, &QPushButton::clicked, this, &SetupDialog::leave);

    // Load steps.
    m_ctx.state.shared.pending_dialog = SettingsDialogId;
    m_label1->setText(m_ctx.state.shared.save_root);
    update();
}

// Leaves the state alone: the dialog can outlive the main window's state when
// it goes with the main window's children. The view's QPointers clear themselves.
SetupDialog::~SetupDialog() = default;

void SetupDialog::browse()
{
    BusyCount::Hold busy(m_busy);
    loadFolderDialog(m_ctx);
    pumpEvents(2);
    const SharedState& sh = m_ctx.state.shared;
    if (waitForDialogs([&sh] { return sh.pending_dialog != FolderDialogId; })) m_label1->setText(sh.save_root);
}

void SetupDialog::leave()
{
    if (m_unloaded) return;
    // A save-root picker still open is closed first, as its "取消" does, so
    // the hand-off values end at this dialog's and nothing reopens it.
    if (auto* picker = qobject_cast<FolderDialog*>(m_ctx.view.Form_open.data())) picker->cancel();
    SharedState& sh = m_ctx.state.shared;
    // A failed write keeps save_root in memory; the folder check still runs.
    writeSettingsFile(m_ctx);
    sh.previous_dialog = sh.pending_dialog;
    sh.pending_dialog = NoDialog;
    unload();
}

void SetupDialog::unload()
{
    m_unloaded = true;
    if (m_ctx.view.setup == this) m_ctx.view.setup = nullptr;
    if (m_ctx.view.setupLabel1 == m_label1) m_ctx.view.setupLabel1 = nullptr;
    hide();
    m_busy.deleteWhenIdle(this);
    wakeDialogWaits();
}

void SetupDialog::closeEvent(QCloseEvent* event)
{
    if (!m_unloaded) event->ignore();
}

void SetupDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        leave();
        return;
    }
    QWidget::keyPressEvent(event);
}

SetupDialog* loadSetupDialog(MainContext& ctx)
{
    auto* dialog = qobject_cast<SetupDialog*>(ctx.view.setup.data());
    if (!dialog) {
        dialog = new SetupDialog(ctx, ctx.view.Main);
        ctx.view.setup = dialog;
        ctx.view.setupLabel1 = dialog->label1();
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void btnSetupClick(MainContext& ctx)
{
    if (ctx.state.main.play_state != Stopped || ctx.state.shared.pending_dialog != NoDialog) return;
    loadSetupDialog(ctx);
}

}  // namespace tolvin
