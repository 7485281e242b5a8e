#pragma once
// Clip names, clip times and time texts: pure functions shared by the clip
// scan, clip loading, the time display and the capture code.

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tolvin {

// True for a recorder clip name: exactly 12 characters, eight decimal digits,
// ".", then "AVI" or "avi" (no other spelling of the extension).
bool isClipName(const QString& name);

// "File_" + the first eight characters of a clip name (13 characters).
QString clipTag(const QString& clipName);

// A file's last-modified time as the playlist's date, "YYYY/MM/DD" in local
// time; "00.00" when `modified` is invalid (the time stamp could not be read).
QString dateText(const QDateTime& modified);

// Rounds to the nearest whole number, a half going to the even neighbour
// (59.5 -> 60, 60.5 -> 60, -0.5 -> 0). Non-finite values are returned as they are.
double roundHalfEven(double value);

// Recording start of a clip, "YYYY-MM-DD HH:MM:SS": the file's last-modified
// local wall-clock time (fraction of a second dropped) less `durationSeconds`
// rounded half to even, with calendar carries. Empty when the duration is
// exactly 0 (the caller then keeps its earlier value), not finite, or the
// time is invalid.
std::optional<QString> clipStart(const QDateTime& fileTime, double durationSeconds);

// `clipStartText` ("YYYY-MM-DD HH:MM:SS", as made by clipStart) plus `seconds`,
// written "YYYY-MM-DD_HH_MM_SS" for snapshot and capture names. Empty when
// `clipStartText` is not such a time.
std::optional<QString> recordingTimeName(const QString& clipStartText, qint64 seconds);

// Whole seconds as "MM:SS": at least two digits of minutes (hours are not
// split off), two of seconds. 0..32767 is the range callers use; a negative
// number is written as "-" and the text of its magnitude.
QString Sec2Text(qint16 seconds);

}  // namespace tolvin
