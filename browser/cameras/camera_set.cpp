/*
 * Parses clip and folder names into camera letters. It groups files from the listed folder and its
 * camera siblings by their eight-digit number into moments, ordered by number, with the leading
 * camera first. Once clip lengths and file times are known, pairByStart drops partners whose
 * recording start is too far from the main camera's. withStreams turns extra video streams of the
 * main file into further cameras. The order of kLetters carries meaning: its index breaks ties of
 * rank, and its index divided by 3 gives the letter family.
 */
#include "camera_set.h"

#include "clip_rules.h"
#include "paths.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

namespace tolvin {

namespace {

struct CameraLetter {
    char letter;
    int rank;
    const char* label;  // UTF-8
};

// The camera letters, in the order that breaks a tie of rank.
constexpr CameraLetter kLetters[] = {
    {'F', 0, "前"}, {'R', 1, "後"}, {'I', 2, "車內"}, {'A', 0, "A"}, {'B', 1, "B"}, {'C', 2, "C"},
};

// Camera folder names, compared without letter case.
constexpr std::pair<const char*, char> kFolders[] = {
    {"FRONT", 'F'},    {"REAR", 'R'}, {"BACK", 'R'}, {"INSIDE", 'I'},
    {"INTERIOR", 'I'}, {"A", 'A'},    {"B", 'B'},    {"C", 'C'},
};

const CameraLetter* findLetter(QChar letter)
{
    for (const CameraLetter& l : kLetters)
        if (letter == QLatin1Char(l.letter)) return &l;
    return nullptr;
}

// An unknown letter gets the table's size, so it sorts after every known letter and falls outside
// both families.
int tableIndex(QChar letter)
{
    for (size_t i = 0; i < std::size(kLetters); ++i)
        if (letter == QLatin1Char(kLetters[i].letter)) return int(i);
    return int(std::size(kLetters));
}

bool isDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// A camera file found in a folder, with where it came from (for a stable order).
struct Found {
    CameraFile file;
    QString number;
    int folder = 0;
    int entry = 0;
};

// Sorts by rank, then table order, then folder (the listed folder first), then entry position. For
// example, an F file in a sibling folder leads an R file of the listed folder, because F's rank is
// 0.
bool leadsBefore(const Found& a, const Found& b)
{
    const auto key = [](const Found& f) {
        return std::tuple(cameraRank(f.file.letter), tableIndex(f.file.letter), f.folder, f.entry);
    };
    return key(a) < key(b);
}

}  // namespace

std::optional<CameraClipName> cameraClipName(const QString& name)
{
    // A plain clip name carries no letter; its number is the first eight characters.
    if (isClipName(name)) return CameraClipName{name.left(8), QChar()};
    const qsizetype size = name.size();
    // Thirteen characters are eight digits, a letter and ".AVI"; fourteen add the "_".
    if (size != 13 && size != 14) return std::nullopt;
    const QStringView view(name);
    if (!isDigits(view.left(8))) return std::nullopt;
    if (size == 14 && name.at(8) != QLatin1Char('_')) return std::nullopt;
    const QChar letter = name.at(size - 5).toUpper();
    if (letter.unicode() > 127 || !findLetter(letter)) return std::nullopt;
    if (name.at(size - 4) != QLatin1Char('.')) return std::nullopt;
    const QStringView ext = view.right(3);
    // Only all-upper or all-lower extensions match, so "Avi" is rejected.
    if (ext != QLatin1String("AVI") && ext != QLatin1String("avi")) return std::nullopt;
    return CameraClipName{name.left(8), letter};
}

std::optional<QChar> cameraFolderLetter(const QString& folderName)
{
    for (const auto& [name, letter] : kFolders)
        if (folderName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return QLatin1Char(letter);
    return std::nullopt;
}

QStringList cameraSiblingFolders(const QString& listedName, const QStringList& parentFolders)
{
    QStringList siblings;
    // A folder not named for a camera never has camera siblings.
    if (!cameraFolderLetter(listedName)) return siblings;
    for (const QString& name : parentFolders)
        if (name != listedName && cameraFolderLetter(name)) siblings << name;
    return siblings;
}

int cameraRank(QChar letter)
{
    const CameraLetter* l = findLetter(letter);
    return l ? l->rank : -1;
}

QString cameraLabel(QChar letter)
{
    const CameraLetter* l = findLetter(letter);
    return l ? QString::fromUtf8(l->label) : QString(letter);
}

QString camerasText(const std::vector<QChar>& letters)
{
    QStringList labels;
    for (QChar letter : letters) labels << cameraLabel(letter);
    return QStringLiteral("攝影機：") + labels.join(QStringLiteral("、"));
}

CameraListing findCameraSets(const ListedFolder& listed, const std::vector<ListedFolder>& siblings, int examined)
{
    CameraListing listing;
    const auto looked = [examined](const ListedFolder& f) { return std::min<qsizetype>(f.entries.size(), examined); };

    bool lettered = false;
    // A single lettered name among the first `examined` entries makes the folder multi-camera.
    for (qsizetype i = 0; i < looked(listed) && !lettered; ++i) {
        const auto name = cameraClipName(listed.entries.at(i));
        lettered = name && !name->letter.isNull();
    }
    if (!lettered && siblings.empty()) {
        // One camera: the playlist's clip-name rule, in the listing's order.
        for (qsizetype i = 0; i < looked(listed) && listing.moments.size() < size_t(examined); ++i) {
            const QString& name = listed.entries.at(i);
            if (!isClipName(name)) continue;
            listing.moments.push_back(
                {name.left(8), {CameraFile{QLatin1Char('F'), name, joinPath(listed.folder, name), -1}}});
        }
        return listing;
    }

    listing.multiCamera = true;
    std::vector<const ListedFolder*> folders{&listed};
    for (const ListedFolder& s : siblings) folders.push_back(&s);
    std::map<QString, std::vector<Found>> byNumber;  // ordered by number
    for (size_t f = 0; f < folders.size(); ++f) {
        const ListedFolder& folder = *folders[f];
        // A plain name takes its folder's camera; outside camera folders it counts as F.
        const QChar plain = folder.letter.value_or(QLatin1Char('F'));
        for (qsizetype i = 0; i < looked(folder); ++i) {
            const QString& name = folder.entries.at(i);
            const auto parsed = cameraClipName(name);
            if (!parsed) continue;
            const QChar letter = parsed->letter.isNull() ? plain : parsed->letter;
            byNumber[parsed->number].push_back(
                {CameraFile{letter, name, joinPath(folder.folder, name), -1}, parsed->number, int(f), int(i)});
        }
    }
    for (auto& [number, found] : byNumber) {
        std::stable_sort(found.begin(), found.end(), leadsBefore);
        // A camera present twice: the later file leads a row of its own.
        std::vector<Moment> rows;
        // Each file joins the first row still missing its letter. For example, 00000001F,
        // 00000001_F and 00000001R give the rows [F, R] and [F].
        for (const Found& f : found) {
            auto row = std::find_if(rows.begin(), rows.end(), [&f](const Moment& m) {
                return std::none_of(m.cameras.begin(), m.cameras.end(),
                                    [&f](const CameraFile& c) { return c.letter == f.file.letter; });
            });
            if (row == rows.end()) row = rows.insert(rows.end(), Moment{number, {}});
            row->cameras.push_back(f.file);
        }
        for (Moment& m : rows) {
            // Stops as soon as the cap is reached, even in the middle of a number's rows.
            if (listing.moments.size() >= size_t(examined)) return listing;
            listing.moments.push_back(std::move(m));
        }
    }
    return listing;
}

std::optional<qint64> recordingStartMs(const QDateTime& modified, double seconds)
{
    // A length that is not finite, not positive or above 1e9 seconds gives no start.
    if (!modified.isValid() || !(seconds > 0) || !std::isfinite(seconds) || seconds > 1e9) return std::nullopt;
    // For example, a file modified at 1,000,000 ms with a 60 s clip started at 940,000 ms.
    return modified.toMSecsSinceEpoch() - qint64(std::llround(seconds * 1000.0));
}

PairedMoment pairByStart(const Moment& moment, const std::vector<std::optional<qint64>>& starts)
{
    PairedMoment paired;
    // Cameras beyond the end of `starts` count as unknown.
    const auto startOf = [&starts](size_t i) { return i < starts.size() ? starts[i] : std::nullopt; };
    const std::optional<qint64> main = startOf(0);
    for (size_t i = 0; i < moment.cameras.size(); ++i) {
        const CameraFile& file = moment.cameras[i];
        double offset = 0;
        // The main camera (i == 0) is always kept, at offset 0.
        if (i > 0 && main && startOf(i)) {
            const qint64 difference = *startOf(i) - *main;
            // For example, with a main start of 100000 ms, a partner at 103500 is unpaired, while
            // one at 102000 is paired at an offset of 2.0 s.
            if (std::llabs(difference) > kMaxStartDifferenceMs) {
                paired.unpaired.push_back(file);
                continue;
            }
            offset = double(difference) / 1000.0;
        }
        paired.cameras.push_back({file.letter, file.path, file.stream, offset});
    }
    return paired;
}

std::vector<Camera> withStreams(std::vector<Camera> cameras, const std::vector<int>& streamIndices)
{
    if (cameras.empty() || streamIndices.size() < 2) return cameras;
    const Camera main = cameras.front();
    // Already split into its streams.
    if (std::any_of(cameras.begin() + 1, cameras.end(), [&main](const Camera& c) { return c.path == main.path; }))
        return cameras;
    const int family = tableIndex(main.letter) / 3;  // 0: F R I, 1: A B C
    // A main letter outside the table has no family, so the cameras stay unchanged.
    if (family > 1) return cameras;
    std::vector<Camera> streams;
    size_t next = 0;
    for (size_t s = 1; s < streamIndices.size(); ++s) {
        QChar letter;
        for (; next < 3 && letter.isNull(); ++next) {
            const QChar candidate = QLatin1Char(kLetters[size_t(family) * 3 + next].letter);
            const bool used = std::any_of(cameras.begin(), cameras.end(),
                                          [candidate](const Camera& c) { return c.letter == candidate; });
            if (!used) letter = candidate;
        }
        // Once the family's letters run out, the remaining streams are left out.
        if (letter.isNull()) break;
        streams.push_back({letter, main.path, streamIndices[s], 0});
    }
    if (streams.empty()) return cameras;
    // The main camera is moved onto the file's first video stream, instead of the player's default
    // picture.
    cameras.front().stream = streamIndices.front();
    cameras.insert(cameras.begin() + 1, streams.begin(), streams.end());
    return cameras;
}

}  // namespace tolvin
