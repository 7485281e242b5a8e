#pragma once
// The user's MBTiles file for the map window: opened and read on a thread of
// its own, its tiles kept in memory once read. Painting asks for a tile and
// gets it at once when it is at hand, or nothing: the tile is then read in
// the background and tileArrived() asks for a new paint. The GUI thread
// never waits for the file.
//
// Threads: GUI thread only (the file's thread is its own).

#include "map_painter.h"

#include <QCache>
#include <QObject>
#include <QSet>

class QThread;

namespace tolvin::map {

class TileWorker;

class TileLoader : public QObject, public TileSource {
    Q_OBJECT
public:
    explicit TileLoader(QObject* parent = nullptr);
    ~TileLoader() override;

    // Opens `path` in the background (the one open before is let go at
    // once); opened() tells how it went. An empty path: no tiles.
    void open(const QString& path);
    QString path() const { return m_path; }

    const std::vector<int>& levels() const override { return m_levels; }
    QImage tile(int z, int x, int y) override;

signals:
    // `error` is empty when the file opened; then levels() holds its levels.
    void opened(const QString& path, const QString& error);
    void tileArrived();

private:
    void wasOpened(int generation, const QString& path, const QString& error, const std::vector<int>& levels);
    void arrived(int generation, quint64 key, const QImage& image);
    void sendRequests();

    QThread* m_thread = nullptr;
    TileWorker* m_worker = nullptr;
    int m_generation = 0;
    QString m_path;
    std::vector<int> m_levels;
    QCache<quint64, QImage> m_cache;  // cost: kilobytes
    QSet<quint64> m_asked;  // asked of the worker, not answered
    QList<quint64> m_toAsk;  // asked while painting, sent after it
};

}  // namespace tolvin::map
