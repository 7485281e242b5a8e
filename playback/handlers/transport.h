#pragma once
// Transport: play, pause, stop, the speed button and the screen switch. They
// keep play_state and speed_step, and lock the playlist and the open button
// while a clip plays.
//
// Threads: GUI thread only.

#include "main_view.h"

#include <QString>

namespace tolvin {

// speed_step's text (" X0.5", " X1", " X2") and the Rate it gives the video
// control (0.5, 1, 2). Steps outside 1..3 give an empty text and rate 1.
QString speedText(qint16 step);
double speedRate(qint16 step);

// Plays the loaded clip (nothing without a clip of positive length): locks the
// playlist, shows the grey open button, play_state := playing.
void BTN_PLAYClick(MainContext& ctx);
// Playing pauses, paused resumes, stopped does nothing.
void BTN_PAUSEClick(MainContext& ctx);
// In every state: ends a running capture, stops and rewinds the video control,
// empties SLIDER1, shows 00:00 in Label1, unlocks the playlist and the open
// button, play_state := stopped.
void BTN_STOPClick(MainContext& ctx);

// While playing only: advances speed_step (X0.5 -> X1 -> X2 -> X0.5), gives the
// control its Rate, lets window events run four times, then sets the tool tip
// "撥放速度" + the step's text.
void btn_speed_upClick(MainContext& ctx);
// Mouse move over the speed button: while playing or paused gives the control
// the current step's Rate again and shows it in the tool tip; while stopped
// the tool tip is just "撥放速度".
void btn_speed_upMouseMove(MainContext& ctx);

// The screen switch, by screen_mode: normal -> maximised; maximised -> video
// full screen while playing or paused, else normal; full screen -> normal.
// Maximising and restoring go through the window manager; the resize that
// follows lays the window out and sets screen_mode from the real window state.
void BTN_FULLClick(MainContext& ctx);

}  // namespace tolvin
