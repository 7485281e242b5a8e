/*
 * Gives gtest readable output for the camera-set values when a comparison fails. Files and cameras
 * print their letter, path and stream, and cameras add their offset in seconds. Moments print
 * their elements through those two printers. The QString printer sits at global scope and quotes
 * the text, so an empty string stays visible.
 */
#pragma once
// Readable gtest output for the camera sets' values.

#include "camera_set.h"

#include <ostream>

namespace tolvin {

inline void PrintTo(const CameraFile& f, std::ostream* os)
{
    *os << '{' << QString(f.letter).toStdString() << ' ' << f.path.toStdString() << " #" << f.stream << '}';
}
inline void PrintTo(const Camera& c, std::ostream* os)
{
    *os << '{' << QString(c.letter).toStdString() << ' ' << c.path.toStdString() << " #" << c.stream << ' '
        << c.offsetSeconds << " s}";
}
inline void PrintTo(const Moment& m, std::ostream* os)
{
    *os << m.number.toStdString() << '[';
    for (const CameraFile& f : m.cameras) PrintTo(f, os);
    *os << ']';
}

inline void PrintTo(const PairedMoment& m, std::ostream* os)
{
    *os << "paired [";
    for (const Camera& c : m.cameras) PrintTo(c, os);
    *os << "] unpaired [";
    for (const CameraFile& f : m.unpaired) PrintTo(f, os);
    *os << ']';
}

}  // namespace tolvin

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
