/*
 * Keeps the telemetry of clips as they are asked for, reading each clip once on a thread that
 * starts with the first ask. ask() skips paths asked for before and queues the rest to a
 * DriveReader on that thread. The reader reads them in order and emits each clip's readings.
 * received() stores them on the GUI thread and emits arrived(). The destructor sets the reader's
 * stop flag, wakes any wait and joins the thread.
 */
#include "drive_readings.h"

#include "background_priority.h"
#include "engine_public.h"
#include "gforce_envelope.h"
#include "player_behind.h"

#include <QThread>

#include <atomic>

namespace tolvin {

// Reads clips on the reading thread, one at a time, in the order asked:
// background work, at idle priority, each clip waiting while a player is
// behind.
class DriveReader : public QObject {
    Q_OBJECT
public:
    // Set by the destructor on the GUI thread and read on the reading thread between steps, so a
    // stop takes effect at the next check and the rest of the list is never read.
    std::atomic<bool> stop{false};

    void read(const QStringList& paths)
    {
        enterBackgroundPriority();
        for (const QString& path : paths) {
            // Blocks while a player is behind; the stop test lets the destructor's wakeAll end
            // this wait at once.
            PlayerBehind::waitWhileBehind([this] { return stop.load(); });
            if (stop) return;
            // The second lambda is handed to the read as a keep-going test, and the check after
            // the read drops a clip that a stop cut short.
            const engine::TelemetryPtr t = engine::readClipTelemetry(path, [this] { return !stop; });
            if (stop) return;
            auto readings = std::make_shared<ClipReadings>();
            readings->g = t->g;
            readings->jumps = gJumps(readings->g);
            readings->drawn = gEnvelope(readings->g);
            readings->gps = t->gps;
            if (stop) return;
            emit readOne(path, std::move(readings));
        }
    }

signals:
    void readOne(const QString& path, const tolvin::ClipReadingsPtr& readings);
};

DriveReadings::DriveReadings(QObject* parent) : QObject(parent)
{
    // Registered so the shared pointer can cross threads through the queued readOne connection.
    qRegisterMetaType<ClipReadingsPtr>("tolvin::ClipReadingsPtr");
}

DriveReadings::~DriveReadings()
{
    if (!m_thread) return;
    m_reader->stop = true;
    // Without this wake, a reader held in waitWhileBehind could keep the wait() below from
    // returning.
    PlayerBehind::wakeAll();
    m_thread->quit();
    m_thread->wait();
}

void DriveReadings::ask(const QStringList& paths)
{
    QStringList fresh;
    for (const QString& path : paths) {
        // Paths are never removed from m_asked, so each clip is read at most once for the object's
        // lifetime.
        if (m_asked.contains(path)) continue;
        m_asked.insert(path);
        m_waiting.insert(path);
        fresh << path;
    }
    // An ask that only repeats earlier paths starts no thread and queues nothing.
    if (fresh.isEmpty()) return;
    if (!m_thread) {
        m_thread = new QThread(this);
        m_reader = new DriveReader;
        m_reader->moveToThread(m_thread);
        // The reader has no parent, which moveToThread needs, so it is deleted on its own thread
        // once the loop ends.
        connect(m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
        connect(m_reader, &DriveReader::readOne, this, &DriveReadings::received);
        m_thread->start();
    }
    // Queued to the reader's thread: each ask adds one read() call after the earlier ones, so the
    // lists are read in the order asked.
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader, fresh] { reader->read(fresh); }, Qt::QueuedConnection);
}

ClipReadingsPtr DriveReadings::readings(const QString& path) const
{
    const auto it = m_readings.find(path);
    return it == m_readings.end() ? nullptr : it->second;
}

void DriveReadings::received(const QString& path, const ClipReadingsPtr& readings)
{
    m_waiting.remove(path);
    // A null pointer is not stored, but the path still leaves m_waiting and arrived() is still
    // emitted.
    if (readings) m_readings[path] = readings;
    emit arrived(path);
}

}  // namespace tolvin

#include "drive_readings.moc"
