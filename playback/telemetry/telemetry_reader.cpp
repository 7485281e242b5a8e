#include "telemetry_reader.h"

#include "telemetry_layouts.h"

#include <QFile>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>

namespace tolvin::telemetry {

namespace {

constexpr uint32_t kMaxTelemetryChunk = 16u << 20;  // larger: damage, or not ours
constexpr int64_t kMaxIndex = 256 << 20;
constexpr int kMaxGapChunks = 100000;

constexpr uint32_t kList = fourcc('L', 'I', 'S', 'T');
constexpr uint32_t kRec = fourcc('r', 'e', 'c', ' ');
constexpr uint32_t kIdx1 = fourcc('i', 'd', 'x', '1');

uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// `n` bytes at `pos`: one pread() on POSIX systems (no seek of its own).
bool readAt(QFile& file, int64_t pos, int64_t n, unsigned char* out)
{
    if (pos < 0 || n < 0) return false;
#ifdef Q_OS_UNIX
    int64_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(file.handle(), out + done, size_t(n - done), off_t(pos + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += got;
    }
    return true;
#else
    return file.seek(pos) && file.read(reinterpret_cast<char*>(out), n) == n;
#endif
}

// Letters, digits, spaces and underscores: a header some writer put there.
bool isPlausibleFourcc(uint32_t id)
{
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = (id >> (8 * i)) & 0xff;
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '_'))
            return false;
    }
    return true;
}

bool isPictureOf(uint32_t id, int videoStream)
{
    const unsigned char c0 = id & 0xff, c1 = (id >> 8) & 0xff, c2 = (id >> 16) & 0xff, c3 = id >> 24;
    return c0 >= '0' && c0 <= '9' && c1 >= '0' && c1 <= '9' && (c0 - '0') * 10 + (c1 - '0') == videoStream &&
           c2 == 'd' && (c3 == 'c' || c3 == 'b');
}

// A coordinate as a sortable key that is equal exactly when the values are
// (0 and -0 alike), NaN included.
uint64_t placeKey(double value)
{
    if (value == 0) return 0;
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Places `n` records of a chunk stamped `stamp` on (start, stamp].
double spread(double start, double stamp, size_t i, size_t n)
{
    return start + (stamp - start) * double(i + 1) / double(n);
}

}  // namespace

bool mayHoldTelemetry(uint32_t id, uint64_t userTextStreams) { return layoutOf(id, userTextStreams) != Layout::None; }

Telemetry readTelemetry(const QString& path, std::vector<TelemetryChunk> chunks, const ChunkFileLayout& layout,
                        const std::function<bool()>& keepGoing)
{
    Telemetry out;
    chunks.erase(
        std::remove_if(chunks.begin(), chunks.end(),
                       [&](const TelemetryChunk& c) { return !mayHoldTelemetry(c.id, layout.userTextStreams); }),
        chunks.end());
    if (chunks.empty()) return out;
    std::sort(chunks.begin(), chunks.end(),
              [](const TelemetryChunk& a, const TelemetryChunk& b) { return a.pos < b.pos; });
    chunks.erase(std::unique(chunks.begin(), chunks.end(),
                             [](const TelemetryChunk& a, const TelemetryChunk& b) { return a.pos == b.pos; }),
                 chunks.end());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return out;
    const int64_t fileSize = file.size();
    const double frame = layout.frameSeconds > 0 ? layout.frameSeconds : 0;
    const double end = double(std::max<int64_t>(layout.pictures, 0)) * frame;

    // Each readable chunk's records and stamp, in file order.
    struct Read {
        Layout kind;
        TelemetryChunk chunk;
        Records records;
    };
    std::vector<Read> read;
    std::vector<TelemetryChunk> silent;  // chunks without a value, kept for copies
    size_t fixes = 0, readings = 0;  // kept so far, against the caps
    std::vector<unsigned char> data;
    for (TelemetryChunk chunk : chunks) {
        if (keepGoing && !keepGoing()) return {};
        const Layout kind = layoutOf(chunk.id, layout.userTextStreams);
        if (chunk.size > kMaxTelemetryChunk || chunk.pos < 0 || chunk.pos + 8 + int64_t(chunk.size) > fileSize)
            continue;
        chunk.clipTime = std::clamp(double(chunk.picturesBefore) * frame, 0.0, end);
        // Once its kind of values is full, only the header is read: the
        // chunk is listed all the same.
        const bool fixesFull = fixes >= layout.maxFixes, readingsFull = readings >= layout.maxReadings;
        const bool full = (kind == Layout::Gps0 || kind == Layout::Sllt)   ? fixesFull
                          : (kind == Layout::Gsen || kind == Layout::Sglt) ? readingsFull
                                                                           : fixesFull && readingsFull;
        // One read for header and data (JUNK: its first bytes first, as
        // padding can be large; a text chunk: its one record). The header
        // must say what the walk or the index said.
        const int64_t whole = 8 + int64_t(chunk.size);
        const int64_t first = kind == Layout::Lucas      ? std::min<int64_t>(12, whole)
                              : full                     ? 8
                              : kind == Layout::UserText ? std::min<int64_t>(8 + kUserTextRecord, whole)
                                                         : whole;
        data.resize(size_t(first));
        if (!readAt(file, chunk.pos, first, data.data()) || le32(data.data()) != chunk.id ||
            le32(data.data() + 4) != chunk.size)
            continue;
        if (kind == Layout::Lucas) {
            if (!isLucasData(data.data() + 8, size_t(first - 8))) continue;  // padding, not telemetry
            if (!full) {
                data.resize(size_t(whole));
                if (first < whole && !readAt(file, chunk.pos + first, whole - first, data.data() + first)) continue;
            }
        }
        Records records;
        records.maxFixes = layout.maxFixes - std::min(fixes, layout.maxFixes);
        records.maxReadings = layout.maxReadings - std::min(readings, layout.maxReadings);
        if (!full) decode(kind, data.data() + 8, data.size() - 8, records);
        if (records.gps.empty() && records.g.empty()) {
            silent.push_back(chunk);
            continue;
        }
        fixes += records.gps.size();
        readings += records.g.size();
        read.push_back({kind, chunk, std::move(records)});
    }
    if (keepGoing && !keepGoing()) return {};

    // Chunks of one layout that follow each other with the same stamp (a
    // track written after the pictures, say) share one stretch: from the
    // previous stamp of that layout to theirs.
    std::array<double, 7> lastStamp;
    lastStamp.fill(0);
    for (size_t first = 0; first < read.size(); ++first) {
        const Layout kind = read[first].kind;
        if (kind == Layout::None) continue;  // taken into an earlier group
        const double stamp = read[first].chunk.clipTime;
        std::vector<size_t> group{first};
        for (size_t j = first + 1; j < read.size(); ++j) {
            if (read[j].kind != kind) continue;
            if (read[j].chunk.clipTime != stamp) break;
            group.push_back(j);
        }
        const double start = std::min(lastStamp[size_t(kind)], stamp);
        size_t groupFixes = 0, groupReadings = 0;
        for (size_t j : group) {
            groupFixes += read[j].records.gps.size();
            groupReadings += read[j].records.g.size();
        }
        size_t f = 0, r = 0;
        for (size_t j : group) {
            for (GpsFix& fix : read[j].records.gps) {
                fix.clipTime = spread(start, stamp, f++, groupFixes);
                out.gps.push_back(fix);
            }
            for (GSample& s : read[j].records.g) {
                s.clipTime = spread(start, stamp, r++, groupReadings);
                out.g.push_back(s);
            }
            out.chunks.push_back(read[j].chunk);
            read[j].kind = Layout::None;
        }
        lastStamp[size_t(kind)] = stamp;
    }
    out.chunks.insert(out.chunks.end(), silent.begin(), silent.end());
    std::sort(out.chunks.begin(), out.chunks.end(),
              [](const TelemetryChunk& a, const TelemetryChunk& b) { return a.pos < b.pos; });
    tidy(out);
    return out;
}

void tidy(Telemetry& t)
{
    auto byClipTime = [](const auto& a, const auto& b) { return a.clipTime < b.clipTime; };
    std::stable_sort(t.gps.begin(), t.gps.end(), byClipTime);
    const bool allTimed = std::all_of(t.gps.begin(), t.gps.end(), [](const GpsFix& f) { return f.hasUtc(); });
    if (allTimed) {
        // A stale fix repeated by the recorder: same time, same place. The
        // fixes sorted by time and place (then clip-time order) put repeats
        // side by side; the first of each kind is kept.
        const size_t n = t.gps.size();
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i) order[i] = i;
        auto key = [&](size_t i) {
            const GpsFix& f = t.gps[i];
            return std::make_tuple(f.utcMs, placeKey(f.latitude), placeKey(f.longitude), i);
        };
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
        std::vector<bool> repeat(n, false);
        for (size_t k = 1; k < n; ++k) {
            const auto [utc, lat, lon, i] = key(order[k]);
            const auto [utc0, lat0, lon0, i0] = key(order[k - 1]);
            repeat[i] = utc == utc0 && lat == lat0 && lon == lon0;
        }
        std::vector<GpsFix> kept;
        kept.reserve(n);
        for (size_t i = 0; i < n; ++i)
            if (!repeat[i]) kept.push_back(t.gps[i]);
        std::stable_sort(kept.begin(), kept.end(), [](const GpsFix& a, const GpsFix& b) { return a.utcMs < b.utcMs; });
        // The kept fixes take the clip times they came with, in order: a fix
        // written late (or a clock that jumped once) moves by one place, and
        // never drags the fixes after it along.
        std::vector<double> times;
        times.reserve(kept.size());
        for (const GpsFix& fix : kept) times.push_back(fix.clipTime);
        std::sort(times.begin(), times.end());
        for (size_t i = 0; i < kept.size(); ++i) kept[i].clipTime = times[i];
        t.gps.swap(kept);
    }
    std::stable_sort(t.g.begin(), t.g.end(), byClipTime);
}

bool chunksFromIndex(const QString& path, int64_t moviData, int64_t moviEnd, int64_t idx1, int videoStream,
                     uint64_t userTextStreams, std::vector<TelemetryChunk>* chunks, int64_t* pictures)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    const int64_t fileSize = file.size();
    unsigned char h[16];
    if (!readAt(file, idx1, 8, h) || le32(h) != kIdx1) return false;
    const int64_t size = le32(h + 4);
    if (size > kMaxIndex || idx1 + 8 + size > fileSize) return false;
    std::vector<unsigned char> index(size_t(size / 16 * 16));
    if (!index.empty() && !readAt(file, idx1 + 8, int64_t(index.size()), index.data())) return false;
    const size_t entries = index.size() / 16;

    // Offsets count from the 'movi' tag (usual) or from the file's start.
    int64_t base = -1;
    if (entries > 0) {
        const uint32_t id = le32(index.data());
        const int64_t offset = le32(index.data() + 8);
        for (const int64_t candidate : {moviData - 4, int64_t(0)}) {
            if (readAt(file, candidate + offset, 4, h) && le32(h) == id) {
                base = candidate;
                break;
            }
        }
        if (base < 0) return false;
    }

    int64_t count = 0;
    int gapChunks = 0;
    // Headers in [from, to) that the index does not list: telemetry a writer
    // left out of it. Only their headers are read.
    auto walkGap = [&](int64_t from, int64_t to) {
        int64_t pos = from;
        unsigned char g[12];
        while (pos + 8 <= to && gapChunks++ < kMaxGapChunks && readAt(file, pos, 8, g)) {
            const uint32_t id = le32(g);
            const uint32_t chunkSize = le32(g + 4);
            if (!isPlausibleFourcc(id)) return;
            if (id == kList && readAt(file, pos + 8, 4, g + 8) && le32(g + 8) == kRec) {
                pos += 12;
                continue;
            }
            if (mayHoldTelemetry(id, userTextStreams)) chunks->push_back({id, pos, chunkSize, count, 0});
            pos += 8 + int64_t(chunkSize) + (chunkSize & 1);
        }
    };
    int64_t expected = moviData;
    for (size_t i = 0; i < entries; ++i) {
        const unsigned char* e = index.data() + i * 16;
        const uint32_t id = le32(e);
        const int64_t pos = base + le32(e + 8);
        const uint32_t chunkSize = le32(e + 12);
        if (pos + 8 > fileSize) continue;
        if (pos > expected) walkGap(expected, pos);
        if (id == kList) {
            expected = std::max(expected, pos + 12);
            continue;
        }
        if (isPictureOf(id, videoStream))
            ++count;
        else if (mayHoldTelemetry(id, userTextStreams))
            chunks->push_back({id, pos, chunkSize, count, 0});
        expected = std::max(expected, pos + 8 + int64_t(chunkSize) + (chunkSize & 1));
    }
    walkGap(expected, std::min({moviEnd, idx1, fileSize}));
    *pictures = count;
    return true;
}

}  // namespace tolvin::telemetry
