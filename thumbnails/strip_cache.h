#pragma once
// Strips of pictures along clips (one every kStripInterval seconds), kept in
// the program's own cache folder, $XDG_CACHE_HOME/tolvin/strips: one file
// per clip as it is now (its path, size and modification time make the
// name, so a changed clip gets a new strip), holding one JPEG per picture.
// The folder is bounded: after each write the least recently used strips
// are removed until the rest hold at most the limit; reading a strip counts
// as a use.
//
// Threads: any; writes go through a temporary file and a rename (SafeFile),
// so concurrent readers see a whole strip or none.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tolvin {

// A clip file as it was when looked at.
struct ClipStamp {
    QString path;
    qint64 size = 0;
    qint64 modifiedMs = 0;  // ms since 1970
    bool operator==(const ClipStamp&) const = default;
};

class StripCache {
public:
    static constexpr qint64 kDefaultLimit = 64ll << 20;

    // `cacheHome` is $XDG_CACHE_HOME; empty: nothing is kept.
    explicit StripCache(const QString& cacheHome, qint64 limitBytes = kDefaultLimit);

    QString folder() const { return m_folder; }
    qint64 limit() const { return m_limit; }

    // The strip of `clip`: JPEG data per picture (an empty entry for a
    // picture that could not be made). Empty when there is none.
    std::optional<std::vector<QByteArray>> load(const ClipStamp& clip) const;
    // Keeps `pictures` as the strip of `clip`, then trims the folder.
    bool save(const ClipStamp& clip, const std::vector<QByteArray>& pictures) const;
    // Removes the least recently used strips beyond the limit.
    void trim() const;

private:
    // The program's cache folder above the strips: it and the strips'
    // folder are made 0700 and used only while private (makePrivateFolders).
    QString privateTop() const;

    QString m_folder;
    qint64 m_limit;
};

}  // namespace tolvin
