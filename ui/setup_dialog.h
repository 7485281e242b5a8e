#pragma once
// The settings dialog `setup`: shows the save root, opens the folder dialog
// as the save-root picker ("流覽") and stores the choice in the settings file
// ("離開"). The main window's next activation then checks the save folders.
//
// Threads: GUI thread only.

#include "busy_count.h"
#include "main_view.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tolvin {

class SetupDialog : public QWidget {
    Q_OBJECT
public:
    // Builds the window from its definition and runs the load steps:
    // pending_dialog := 2, Label1 shows save_root.
    explicit SetupDialog(MainContext& ctx, QWidget* parent = nullptr);
    ~SetupDialog() override;

    QLabel* label1() const { return m_label1; }

    // "流覽" (Command1): loads and shows the folder dialog (which becomes the
    // save-root picker), lets events run twice, then until pending_dialog is
    // no longer 1; Label1 then shows save_root again.
    void browse();
    // "離開" (Command2): closes an open save-root picker as its "取消" does,
    // writes the settings file with save_root, previous_dialog :=
    // pending_dialog, pending_dialog := 0, and closes.
    void leave();

protected:
    // Only "離開" leaves the dialog; the window manager's close is refused.
    void closeEvent(QCloseEvent* event) override;
    // Esc acts as "離開", the dialog's one way out.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void unload();

    MainContext& m_ctx;
    QLabel* m_label1 = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    BusyCount m_busy;  // handlers of the dialog now running; deletion waits for them
    bool m_unloaded = false;
};

// Loads the settings dialog unless it is loaded, shows it and brings it to the
// front. Sets ctx.view.setup and ctx.view.setupLabel1.
SetupDialog* loadSetupDialog(MainContext& ctx);

// Either member of btn_setup: opens the settings dialog when no clip is
// playing or paused (play_state 0) and no dialog is open (pending_dialog 0);
// otherwise nothing.
void btnSetupClick(MainContext& ctx);

}  // namespace tolvin
