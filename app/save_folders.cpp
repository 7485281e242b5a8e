#include "save_folders.h"

#include "error_texts.h"
#include "paths.h"
#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace tolvin {

namespace fs = std::filesystem;

namespace {

struct Entry {
    QString name;
    bool isFolder = false;
};

// The entries of `folder` (ending in a separator) without hidden ones, sorted
// by code unit so the result does not depend on the directory order.
std::vector<Entry> listEntries(const QString& folder, std::error_code& ec)
{
    std::vector<Entry> entries;
    fs::directory_iterator it(toFsPath(folder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const QString name = fromFsPath(it->path().filename());
        if (QFileInfo(folder + name).isHidden()) continue;
        std::error_code statError;  // an entry that cannot be examined is not a folder
        entries.push_back({name, it->is_directory(statError)});
    }
    if (ec) return {};
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

// Finds the folder named `configured` (without regard to letter case) in
// `base`, which ends in a separator. Found: `configured` and `onDisk` become
// its name. Not found: creates base + `onDisk`. False with `ec` on failure.
bool findOrCreate(MainState& m, const QString& base, QString& configured, QString& onDisk, std::error_code& ec)
{
    const std::vector<Entry> entries = listEntries(base, ec);
    if (ec) return false;
    const QString wanted = configured.toUpper();
    std::optional<QString> found;
    for (const Entry& entry : entries) {
        m.listing_entry = entry.name;
        if (entry.isFolder && entry.name.toUpper() == wanted) {
            found = entry.name;
            break;
        }
    }
    m.listing_entry.clear();
    if (found) {
        configured = *found;
        onDisk = *found;
        return true;
    }
    fs::create_directory(toFsPath(base + onDisk), ec);
    return !ec;
}

// The entry of `base` (ending in a separator) that is a folder named `name`
// without regard to letter case, as named on disk; `name` when there is none.
QString folderNamed(const QString& base, const QString& name)
{
    std::error_code ec;
    for (const Entry& entry : listEntries(base, ec))
        if (entry.isFolder && entry.name.toUpper() == name.toUpper()) return entry.name;
    return name;
}

bool reportFailure(MainContext& ctx, const std::error_code& ec, const QString& description = {})
{
    const QString text = QStringLiteral("Error ") + QString::number(ec.value()) + QStringLiteral("\r\n") +
                         (description.isEmpty() ? errorText(ec) : description) + QStringLiteral("\r\n Set to ") +
                         shownRoot(ctx.state.shared.default_drive);
    if (ctx.env.showMessage) ctx.env.showMessage(Message{QStringLiteral("TOLVIN"), text, MessageIcon::None});
    return false;
}

}  // namespace

void resetFolderNames(MainContext& ctx)
{
    SharedState& s = ctx.state.shared;
    s.product_folder_name = QString::fromLatin1(kProductFolderName);
    s.burst_folder_name = QString::fromLatin1(kBurstFolderName);
    s.shot_folder_name = QString::fromLatin1(kShotFolderName);
}

void initSaveFolderState(MainContext& ctx)
{
    ctx.state.main.listing_entry.clear();
    resetFolderNames(ctx);
    ctx.state.shared.default_drive = defaultDrive(ctx.env);
    ctx.state.main.product_dir = QString::fromLatin1(kProductFolderName);
}

bool Setdir(MainContext& ctx)
{
    SharedState& s = ctx.state.shared;
    MainState& m = ctx.state.main;
    if (s.save_root.isEmpty()) s.save_root = s.default_drive;
    std::error_code ec;
    // A save root that is no whole path (a settings file holding a line
    // break gives its last piece, a name relative to wherever the program
    // was started) would send snapshots elsewhere: a failed check.
    if (!isStorableSaveRoot(s.save_root))
        return reportFailure(ctx, std::make_error_code(std::errc::invalid_argument),
                             QStringLiteral("儲存位置不是完整的資料夾路徑：%1").arg(s.save_root));

    // product_dir keeps the name of an earlier find: a missing product folder
    // is created under that name.
    QString base = joinPath(s.save_root, QString());
    if (!findOrCreate(m, base, s.product_folder_name, m.product_dir, ec)) return reportFailure(ctx, ec);

    base = joinPath(base + m.product_dir, QString());
    m.burst_dir = s.burst_folder_name;
    if (!findOrCreate(m, base, s.burst_folder_name, m.burst_dir, ec)) return reportFailure(ctx, ec);

    m.shot_dir = s.shot_folder_name;
    if (!findOrCreate(m, base, s.shot_folder_name, m.shot_dir, ec)) return reportFailure(ctx, ec);
    return true;
}

void checkSaveFolders(MainContext& ctx)
{
    if (Setdir(ctx)) return;
    ctx.state.shared.save_root = ctx.state.shared.default_drive;
    writeSettingsFile(ctx);
}

QString shownRoot(const QString& root)
{
    static const QRegularExpression driveOnly(QStringLiteral("^[A-Za-z]:$"));
    if (driveOnly.match(root).hasMatch()) return root + QDir::separator();
    return nativePath(root);
}

QString shotFolderPath(const MainContext& ctx)
{
    const SharedState& s = ctx.state.shared;
    const MainState& m = ctx.state.main;
    const QChar sep = QDir::separator();
    const QString root = endsWithSeparator(s.save_root) ? s.save_root : s.save_root + sep;
    // The names on disk: a product folder created after a change of save root
    // takes product_dir, which can differ in letter case from product_folder_name.
    return root + m.product_dir + sep + m.shot_dir + sep;
}

QString burstRootPath(const MainContext& ctx)
{
    const SharedState& s = ctx.state.shared;
    const MainState& m = ctx.state.main;
    return joinPath(joinPath(s.save_root, m.product_dir), m.burst_dir);
}

QString exportFolderPath(const MainContext& ctx)
{
    const SharedState& s = ctx.state.shared;
    const QString root = joinPath(s.save_root.isEmpty() ? s.default_drive : s.save_root, QString());
    const QString product = joinPath(root + folderNamed(root, s.product_folder_name), QString());
    return product + folderNamed(product, QString::fromLatin1(kExportFolderName));
}

std::optional<QString> makeExportFolder(const MainContext& ctx, QString* error)
{
    const QString folder = exportFolderPath(ctx);
    std::error_code ec;
    fs::create_directories(toFsPath(folder), ec);
    if (ec || !QFileInfo(folder).isDir()) {
        *error = ec ? QString::fromLocal8Bit(ec.message().c_str()) : QStringLiteral("Not a folder");
        return std::nullopt;
    }
    return folder;
}

}  // namespace tolvin
