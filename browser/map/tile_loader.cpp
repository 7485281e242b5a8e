/*
 * Loads tiles from an MBTiles file on a worker thread and caches them on the caller's. TileLoader
 * owns a QThread running a TileWorker that holds the open file; opens and loads reach it as queued
 * calls, and results come back as queued signals tagged with a generation number. Each open raises
 * the generation and clears the cache and the pending keys, so answers for an earlier file are
 * dropped on both sides. tile() answers from the cache or queues the key, and keys asked in one
 * event-loop turn go to the worker as a single batch.
 */
#include "tile_loader.h"

#include "mbtiles.h"

#include <QThread>

namespace tolvin::map {

namespace {

constexpr int kCacheKilobytes = 96 * 1024;  // about 380 tiles of 256 x 256

// z in the top six bits, x in the 29 bits above y, y in the lowest 29; fromKey undoes this with
// the same shifts and masks.
quint64 keyOf(int z, int x, int y) { return (quint64(z) << 58) | (quint64(x) << 29) | quint64(y); }
void fromKey(quint64 key, int* z, int* x, int* y)
{
    *z = int(key >> 58);
    *x = int((key >> 29) & ((1u << 29) - 1));
    *y = int(key & ((1u << 29) - 1));
}

}  // namespace

// Owns the open file on the file's thread.
class TileWorker : public QObject {
    Q_OBJECT
public:
    void open(int generation, const QString& path)
    {
        // The old file is closed first, so it is gone even when the new one is refused; an empty
        // path only closes and reports no levels and no error.
        m_tiles.reset();
        m_generation = generation;
        QString error;
        std::vector<int> levels;
        if (!path.isEmpty()) {
            m_tiles = MbTiles::open(path, &error);
            if (m_tiles) levels = m_tiles->levels();
        }
        emit opened(generation, path, error, levels);
    }
    void load(int generation, const QList<quint64>& keys)
    {
        // Batches queued before a later open reached this thread carry an older generation and are
        // dropped.
        if (generation != m_generation || !m_tiles) return;
        for (quint64 key : keys) {
            int z, x, y;
            fromKey(key, &z, &x, &y);
            // One signal per tile, a null image included.
            emit loaded(generation, key, m_tiles->tile(z, x, y));
        }
    }

signals:
    void opened(int generation, const QString& path, const QString& error, const std::vector<int>& levels);
    void loaded(int generation, quint64 key, const QImage& image);

private:
    std::unique_ptr<MbTiles> m_tiles;
    int m_generation = 0;
};

TileLoader::TileLoader(QObject* parent) : QObject(parent), m_cache(kCacheKilobytes)
{
    // The registration lets std::vector<int> travel through the queued, cross-thread opened
    // signal.
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    m_thread = new QThread(this);
    m_worker = new TileWorker;
    m_worker->moveToThread(m_thread);
    // The worker is deleted once its thread's loop has finished.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &TileWorker::opened, this, &TileLoader::wasOpened);
    connect(m_worker, &TileWorker::loaded, this, &TileLoader::arrived);
    m_thread->start();
}

TileLoader::~TileLoader()
{
    // The thread is stopped and waited for before the loader and its cache are destroyed.
    m_thread->quit();
    m_thread->wait();
}

void TileLoader::open(const QString& path)
{
    // Raised before anything else, so every later reply for an earlier file fails the checks in
    // wasOpened and arrived.
    ++m_generation;
    m_path = path;
    m_levels.clear();
    m_cache.clear();
    m_asked.clear();
    m_toAsk.clear();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, g = m_generation, path] { worker->open(g, path); }, Qt::QueuedConnection);
}

void TileLoader::wasOpened(int generation, const QString& path, const QString& error, const std::vector<int>& levels)
{
    // The answer of an open that has since been replaced is ignored.
    if (generation != m_generation) return;
    m_levels = levels;
    emit opened(path, error);
}

QImage TileLoader::tile(int z, int x, int y)
{
    const quint64 key = keyOf(z, x, y);
    // A cached null image, a tile the file lacks, is returned straight away, without asking again.
    if (const QImage* image = m_cache.object(key)) return *image;
    if (!m_asked.contains(key)) {
        // Only the first key of a batch schedules sendRequests; keys asked later in the same turn
        // join it, and m_asked stops a key in flight from being asked twice.
        if (m_toAsk.isEmpty()) QMetaObject::invokeMethod(this, &TileLoader::sendRequests, Qt::QueuedConnection);
        m_asked.insert(key);
        m_toAsk << key;
    }
    // Null for now; tileArrived follows once a real picture comes.
    return {};
}

void TileLoader::sendRequests()
{
    // The queue may have been cleared by an open between scheduling and running.
    if (m_toAsk.isEmpty()) return;
    // The keys are copied into the call before the queue is cleared.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, g = m_generation, keys = m_toAsk] { worker->load(g, keys); },
        Qt::QueuedConnection);
    m_toAsk.clear();
}

void TileLoader::arrived(int generation, quint64 key, const QImage& image)
{
    if (generation != m_generation) return;
    // The key is no longer in flight, so a later eviction lets it be asked again.
    m_asked.remove(key);
    // A missing tile is kept too (as a null picture), so it is not asked again.
    m_cache.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    // Only a real picture is announced.
    if (!image.isNull()) emit tileArrived();
}

}  // namespace tolvin::map

#include "tile_loader.moc"
