/*
 * Sets the clip-name label to either a clip path or a notice, and builds the notices about clips
 * and folders. The label keeps its own record in dynamic properties: whether a folder notice is
 * showing, and the text and tool tip it covered. showNotice saves that record and endFolderNotice
 * restores it. showClipPath clears the flag, so a later endFolderNotice does nothing. The notice
 * builders look at the file through QFileInfo and InputFile to say why a clip does not open. Each
 * builder returns a short text that names the file and a detail that gives the native full path.
 */
#include "notices.h"

#include "error_texts.h"
#include "input_file.h"
#include "paths.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <cerrno>

namespace tolvin {

namespace {

// name_play's own record of a folder notice and of what it covers.
constexpr char kFolderNotice[] = "tolvinFolderNotice";
// What name_play showed before the first folder notice covered it. endFolderNotice puts it back.
constexpr char kUnderText[] = "tolvinUnderText";
constexpr char kUnderTip[] = "tolvinUnderTip";

}  // namespace

void showClipPath(MainContext& ctx, const QString& path)
{
    if (!ctx.view.name_play) return;
    const QString shown = nativePath(path);
    ctx.view.name_play->setText(shown);
    ctx.view.name_play->setToolTip(shown);
    // A clip path replaces any folder notice, so a later endFolderNotice will not bring back older
    // text over it.
    ctx.view.name_play->setProperty(kFolderNotice, false);
}

void showNotice(MainContext& ctx, const Notice& notice)
{
    QLabel* label = ctx.view.name_play;
    if (!label) return;
    // A folder notice keeps what it covers (under another folder notice:
    // what that one covered).
    if (notice.aboutFolder && !label->property(kFolderNotice).toBool()) {
        // Text is saved only when no folder notice is showing yet. If folder A's notice covers a
        // clip path and folder B's notice then follows, endFolderNotice still restores the clip
        // path, not A's notice.
        label->setProperty(kUnderText, label->text());
        label->setProperty(kUnderTip, label->toolTip());
    }
    // A notice that is not about a folder clears the flag, so endFolderNotice will not replace it.
    label->setProperty(kFolderNotice, notice.aboutFolder);
    label->setText(notice.text);
    label->setToolTip(notice.detail);
}

void endFolderNotice(MainContext& ctx)
{
    QLabel* label = ctx.view.name_play;
    if (!label || !label->property(kFolderNotice).toBool()) return;
    label->setText(label->property(kUnderText).toString());
    label->setToolTip(label->property(kUnderTip).toString());
    label->setProperty(kFolderNotice, false);
}

namespace {

// Why the clip at `path` does not open, as far as the file tells it.
QString whyNotOpened(const QString& path)
{
    const QFileInfo info(path);
    // The checks run from broadest to narrowest: missing, folder, unreadable, empty. Only when
    // none of them applies is the file called damaged.
    if (!info.exists()) return errorText(ENOENT);
    if (info.isDir()) return QStringLiteral("這是資料夾，不是影片檔");
    // InputFile refuses FIFOs and devices, so this probe never blocks. Its errorText then gives
    // the reason.
    const InputFile file(path);  // never waits on a FIFO
    if (!file.isOpen()) return QStringLiteral("無法讀取檔案：") + file.errorText();
    // This is the size at the moment of opening. A file of one byte or more passes and is called
    // damaged or not a video.
    if (file.sizeAtOpen() == 0) return QStringLiteral("檔案是空的");
    return QStringLiteral("檔案已損壞或不是影片");
}

}  // namespace

Notice clipNotOpened(const QString& path)
{
    const QString why = whyNotOpened(path);
    // The label text names only the file. The tool tip names the whole native path. Both carry the
    // same reason.
    return {QStringLiteral("無法開啟 %1：%2").arg(QFileInfo(path).fileName(), why),
            QStringLiteral("無法開啟影片檔 %1：%2").arg(nativePath(path), why)};
}

Notice clipsSkipped(const QStringList& paths)
{
    QStringList names, lines;
    for (const QString& path : paths) {
        names << QFileInfo(path).fileName();
        lines << QStringLiteral("%1：%2").arg(nativePath(path), whyNotOpened(path));
    }
    const QString detail = QStringLiteral("連續播放略過了無法播放的影片檔：\n") + lines.join(QLatin1Char('\n'));
    // For a single clip the reason goes into the short text as well, which means whyNotOpened runs
    // on that path a second time.
    if (paths.size() == 1)
        return {QStringLiteral("已略過無法播放的 %1：%2").arg(names.front(), whyNotOpened(paths.front())), detail};
    // With two or more clips, the text gives the count and the names joined by "、", for example
    // "已略過 2 個無法播放的影片檔：a.avi、b.avi". The reasons appear only in the detail.
    return {QStringLiteral("已略過 %1 個無法播放的影片檔：%2").arg(paths.size()).arg(names.join(QStringLiteral("、"))),
            detail};
}

Notice folderUnreadable(const QString& folder)
{
    return {QStringLiteral("無法讀取這個資料夾"), QStringLiteral("無法讀取資料夾 %1").arg(nativePath(folder)), true};
}

Notice noClipsIn(const QString& folder, qsizetype unexamined)
{
    QString detail = QStringLiteral("資料夾 %1 中沒有行車紀錄影片檔（八位數字名稱的 AVI 檔）").arg(nativePath(folder));
    // The count of unexamined files is added only when the scan stopped before it reached them.
    if (unexamined > 0) detail += QStringLiteral("；另有 %1 個檔案未檢查").arg(unexamined);
    return {QStringLiteral("這個資料夾沒有行車紀錄影片檔"), detail, true};
}

Notice filesNotExamined(const QString& folder, qsizetype unexamined)
{
    // The %1 placeholders fill in order: kMaxClips first, then `unexamined`. The detail adds the
    // folder ahead of both.
    return {QStringLiteral("只列出前 %1 個檔案，另有 %2 個檔案未檢查").arg(kMaxClips).arg(unexamined),
            QStringLiteral("資料夾 %1 的檔案太多：只檢查了依名稱排序的前 %2 個檔案，另有 %3 個檔案未檢查")
                .arg(nativePath(folder))
                .arg(kMaxClips)
                .arg(unexamined),
            true};
}

Notice fileWritten(const QString& what, const QString& path, const QString& detail)
{
    const QString whole = QStringLiteral("%1 %2").arg(what, nativePath(path));
    // An empty `detail` leaves the tool tip as the action and the path alone, with no trailing
    // newline.
    return {QStringLiteral("%1 %2").arg(what, QFileInfo(path).fileName()),
            detail.isEmpty() ? whole : whole + QLatin1Char('\n') + detail};
}

}  // namespace tolvin
