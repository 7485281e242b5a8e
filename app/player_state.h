#pragma once
// The player state: the values the three windows share, and the values of the
// main window alone. One instance lives in the main window for the whole run;
// the dialogs and every handler reach it through that window, never through a
// global. Names are the player's own vocabulary, so they stay snake_case.
//
// Threads: GUI thread only.

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace tolvin {

inline constexpr int kClipSlots = 501;  // indices 0..500; the scan fills at most 0..499
inline constexpr int kMaxClips = 500;

// Which dialog has the user's attention (pending_dialog / previous_dialog).
enum DialogId : qint16 { NoDialog = 0, FolderDialogId = 1, SettingsDialogId = 2 };

// play_state values.
enum PlayState : qint16 { Stopped = 0, Playing = 1, Paused = 2 };

// screen_mode values.
enum ScreenMode : qint16 { NormalWindow = 0, MaximisedWindow = 1, VideoFullScreen = 2 };

// speed_step values.
enum SpeedStep : qint16 { SpeedHalf = 1, SpeedNormal = 2, SpeedDouble = 3 };

// Values shared by the main window, the folder dialog and the settings dialog.
struct SharedState {
    bool folder_dialog_closed = false;  // false while a picker opened by btn_open is up
    std::array<QString, kClipSlots> clip_files;  // names accepted by the last clip scan
    std::array<QString, kClipSlots> clip_paths;  // their full paths
    QString clip_tag;  // "File_" + first eight characters of a clip name
    QString clip_folder;  // folder of the last scan, as the folder list shows it
    QString total_time_text;  // length of the loaded clip, "MM:SS"
    qint16 pending_dialog = NoDialog;
    qint16 previous_dialog = NoDialog;
    QString save_root;  // folder the save folders lie under
    QString default_drive;  // save root used when the settings file gives none
    QString product_folder_name;  // "TOLVIN", then the name found on disk
    QString burst_folder_name;  // "CAPTURE_30", then the name found on disk
    QString shot_folder_name;  // "CAPTURE", then the name found on disk
    QString ini_line;  // last line read from the settings file
    QString burst_target_dir;  // folder of the latest thirty-frame capture
    QString clip_start;  // "YYYY-MM-DD HH:MM:SS", recording start of the loaded clip
    double video_height = 0;  // layout units, set by the layout
    double video_width = 0;
};

// Values of the main window alone.
struct MainState {
    qint16 play_state = Stopped;
    bool muted = false;
    std::optional<int> saved_volume;  // slider position to restore on un-mute; empty until the first mute
    QString product_dir;  // on-disk name of the product folder
    QString burst_dir;  // on-disk name of the thirty-frame capture folder
    QString shot_dir;  // on-disk name of the snapshot folder
    QString listing_entry;  // scratch while a folder is listed
    float base_width = 0;  // layout units: window width of the last complete layout
    float base_height = 0;  // layout units: 0 before the first complete layout
    float button_gap = 0;  // layout units
    bool activated = false;  // the window has been activated since start-up
    qint16 screen_mode = NormalWindow;
    qint16 current_index = 0;  // playlist row of the loaded clip, 0-based
    qint16 speed_step = SpeedNormal;
    bool capture_running = false;
    qint16 capture_count = 0;
    QString capture_clip;  // clip_tag when the running capture started
    qint16 slider_scale = 1;  // layout units of SLIDER1 per clip second
    qint16 clip_seconds = 0;  // length of the loaded clip, whole seconds
    qint16 hover_second = 0;  // clip second under the mouse on SLIDER1
    QString hover_text;  // SLIDER1's hover tool tip
};

struct PlayerState {
    SharedState shared;
    MainState main;
};

}  // namespace tolvin
