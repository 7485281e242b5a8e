#pragma once
// The telemetry of the listed clips, read in the background once for every
// window that shows it: the timeline's G-force strip and the drive map ask
// for clips, one thread reads them (a clip's telemetry costs a look at its
// index, no pass over its pictures) and each clip's readings arrive once.
// The thread starts with the first request: while no window asks, it costs
// nothing.
//
// Threads: GUI thread only (the reading thread is its own).

#include "gforce_jumps.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <map>
#include <memory>

class QThread;

namespace tolvin {

class DriveReader;

// A clip's readings, all made on the reading thread (the jumps of a long or
// hostile clip take too long for the window's).
struct ClipReadings {
    std::vector<telemetry::GSample> g;
    std::vector<GJump> jumps;
    std::vector<telemetry::GSample> drawn;  // gEnvelope(g)
    std::vector<telemetry::GpsFix> gps;
};
using ClipReadingsPtr = std::shared_ptr<const ClipReadings>;

class DriveReadings : public QObject {
    Q_OBJECT
public:
    explicit DriveReadings(QObject* parent = nullptr);
    ~DriveReadings() override;

    // Reads the clips of `paths` not asked for before, in that order.
    void ask(const QStringList& paths);
    // A clip's readings once read (null before, or when it could not be read).
    ClipReadingsPtr readings(const QString& path) const;
    // True while clips asked for wait to be read.
    bool isReading() const { return !m_waiting.isEmpty(); }

signals:
    // The clip at `path` has been read (its readings may be empty).
    void arrived(const QString& path);

private:
    void received(const QString& path, const tolvin::ClipReadingsPtr& readings);

    QThread* m_thread = nullptr;
    DriveReader* m_reader = nullptr;
    QSet<QString> m_asked;
    QSet<QString> m_waiting;
    std::map<QString, ClipReadingsPtr> m_readings;
};

}  // namespace tolvin
