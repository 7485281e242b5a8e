/*
 * Turns the argument list into one CommandLine answer, without needing a display. parseCommandLine
 * first looks for a work verb, which hands the whole list to parseWork, or for --map or
 * --thumbnail, which must come first and go to their own parsers. Otherwise it handles help,
 * version, unknown options and the paths of a plain run. Every refusal becomes an Error answer
 * whose text holds the program name, the complaint and the full usage. printCommandLineAnswer
 * prints the text of a Help, Version or Error answer and returns the exit code.
 */
#include "command_line.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <limits>

#ifndef TOLVIN_VERSION
// Used when the build gives no version; only the --version answer shows it.
#define TOLVIN_VERSION "0"
#endif

namespace tolvin {

namespace {

// Thumbnail side used when --thumbnail gives no size.
constexpr int kDefaultThumbnailSize = 256;
constexpr int kDefaultMapWidth = 1280;
constexpr int kDefaultMapHeight = 720;
// Upper bound for each side in --map --size; the lower bound is 16.
constexpr int kMaxMapSide = 8192;
// Highest zoom that --view accepts; the lowest is 0.
constexpr double kMaxMapZoom = 22;

// An answer that carries only an action and its text, used for Help, Version and Error; every
// other field keeps its default.
CommandLine answer(CommandLine::Action action, const QString& text)
{
    CommandLine out;
    out.action = action;
    out.text = text;
    return out;
}

// %1 becomes the program's file name in every example line.
QString usage(const QString& program)
{
    return QStringLiteral(
               "用法：%1 [資料夾 | 影片檔]\n"
               "行車記錄器影片播放器。\n"
               "\n"
               "  資料夾      列出資料夾中的影片（檔名為八位數字，如 00000001.AVI）\n"
               "  影片檔      列出影片所在的資料夾，並載入這個影片\n"
               "              指定多個時開啟第一個\n"
               "  -h, --help     顯示這個說明後結束\n"
               "  -v, --version  顯示版本後結束\n"
               "\n"
               "不開視窗的工作：\n"
               "  %1 --export 影片檔 --from 秒 --to 秒 [--burn-time] --out 檔案\n"
               "      匯出片段：加上 --burn-time 時重新編碼並加上錄影時間（.mp4），\n"
               "      否則複製原始畫質（.mkv 或 .avi）\n"
               "      加上 --masks 遮蔽檔.json 時遮住遮蔽的範圍（--mask-style pixelate|blur、\n"
               "      --mask-strength 1-10），加上 --no-sound 時不含聲音（兩者都會加上時間）\n"
               "  %1 --track 影片檔 --at 秒 --box X,Y,寬,高 [--box ...] [--tracker csrt|kcf] --masks 遮蔽檔.json\n"
               "      從指定時間的畫面往前往後追蹤每個範圍，寫成遮蔽檔\n"
               "  %1 --repair 影片檔 --out 檔案\n"
               "      儲存斷電中斷的影片的修復檔（.avi）\n"
               "  %1 --telemetry 影片檔 [--from 秒] [--to 秒] --gpx 檔案 | --csv 檔案\n"
               "      把影片中記錄的 GPS 軌跡寫成 GPX，或把 GPS 與 G-sensor 數值寫成 CSV\n"
               "  %1 --map 影片檔|資料夾... --png 輸出.png [--view 緯度,經度,層級] [--size 寬x高]\n"
               "      [--tiles 圖磚.mbtiles]\n"
               "      把影片的 GPS 軌跡畫成地圖圖片（PNG）；不給 --view 時顯示整條軌跡，\n"
               "      層級 0 到 22（0 為整個世界）；不給 --tiles 時以座標格線為底\n"
               "  %1 --thumbnail 影片檔 輸出.png [大小]\n"
               "      製作影片的縮圖（最大 大小 x 大小 像素，預設 256），供檔案管理員使用\n")
        .arg(program);
}

// The program name and the complaint, joined by a full-width colon, then a newline and the whole
// usage.
CommandLine usageError(const QString& program, const QString& what)
{
    return answer(CommandLine::Action::Error, QStringLiteral("%1：%2\n%3").arg(program, what, usage(program)));
}

// Accepts only a finite number that is not negative, so a text that parses to infinity or NaN, or
// a value such as -1, is refused. On failure *seconds is left as it was.
bool readSeconds(const QString& text, double* seconds)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0) return false;
    *seconds = value;
    return true;
}

// The verbs of the windowless jobs that parseWork handles; --map and --thumbnail have their own
// parsers.
bool isWorkVerb(const QString& a)
{
    return a == QLatin1String("--export") || a == QLatin1String("--repair") || a == QLatin1String("--telemetry") ||
           a == QLatin1String("--track");
}

// "X,Y,W,H" in whole pixels, W and H at least 1.
bool readBox(const QString& text, QRect* box)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return false;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        // X and Y (indexes 0 and 1) need at least 0, width and height (2 and 3) at least 1. For
        // example " 5" passes after trimming, while "5.0" or a number past int's range fails
        // toInt.
        if (!ok || v[i] < (i < 2 ? 0 : 1)) return false;
    }
    *box = QRect(v[0], v[1], v[2], v[3]);
    return true;
}

// The rest of an --export, --repair or --telemetry command line, from its first argument on.
CommandLine parseWork(const QString& program, const QStringList& arguments)
{
    // out starts with the action Run, which the verb check below uses to detect a second verb.
    CommandLine out;
    bool hasFrom = false;
    bool hasTo = false;
    QString fileOption;  // --out, --gpx or --csv
    // These flags record whether an option was given at all, because at, kcf and blur cannot tell
    // a default from an explicit value.
    bool hasAt = false;
    bool hasTracker = false;
    bool hasStyle = false;
    // Walks every argument after the program name, so the verb may stand anywhere among the
    // options. Each option that takes a value consumes the next argument with ++i.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The options whose next argument is their value; a verb's value is the clip.
        const bool takesValue = isWorkVerb(a) || a == QLatin1String("--from") || a == QLatin1String("--to") ||
                                a == QLatin1String("--out") || a == QLatin1String("--gpx") ||
                                a == QLatin1String("--csv") || a == QLatin1String("--at") ||
                                a == QLatin1String("--box") || a == QLatin1String("--tracker") ||
                                a == QLatin1String("--masks") || a == QLatin1String("--mask-style") ||
                                a == QLatin1String("--mask-strength");
        // An option that takes a value but comes last, for example a final "--out", is refused
        // before arguments[i + 1] is read.
        if (takesValue && i + 1 >= arguments.size()) return usageError(program, QStringLiteral("%1 後面缺少值").arg(a));
        // An option where a file name should be: the file was left out
        // (a file whose name starts with "--" is named as ./--name).
        const bool namesFile = isWorkVerb(a) || a == QLatin1String("--out") || a == QLatin1String("--gpx") ||
                               a == QLatin1String("--csv") || a == QLatin1String("--masks");
        if (namesFile && arguments[i + 1].startsWith(QLatin1String("--")))
            return usageError(program, isWorkVerb(a) ? QStringLiteral("%1 後面缺少影片檔").arg(a)
                                                     : QStringLiteral("%1 後面缺少輸出檔").arg(a));
        if (isWorkVerb(a)) {
            // A second verb is refused, even when it repeats the first one.
            if (out.action != CommandLine::Action::Run)
                return usageError(program, QStringLiteral("--export、--repair、--telemetry 與 --track 只能擇一"));
            out.action = a == QLatin1String("--export")      ? CommandLine::Action::Export
                         : a == QLatin1String("--repair")    ? CommandLine::Action::Repair
                         : a == QLatin1String("--telemetry") ? CommandLine::Action::Telemetry
                                                             : CommandLine::Action::Track;
            // Paths are made absolute against the current folder at the time of parsing.
            out.path = QFileInfo(arguments[++i]).absoluteFilePath();
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            // Both bounds share this code; the flag records which one was given, because 0 is a
            // valid value.
            double* target = a == QLatin1String("--from") ? &out.from : &out.to;
            if (!readSeconds(arguments[++i], target))
                return usageError(program, QStringLiteral("%1 的值必須是不小於 0 的秒數：%2").arg(a, arguments[i]));
            (a == QLatin1String("--from") ? hasFrom : hasTo) = true;
        } else if (a == QLatin1String("--out") || a == QLatin1String("--gpx") || a == QLatin1String("--csv")) {
            out.out = QFileInfo(arguments[++i]).absoluteFilePath();
            out.gpx = a == QLatin1String("--gpx");
            // A second file option is refused whatever its kind, for example --gpx a.gpx --csv
            // b.csv.
            if (!fileOption.isEmpty()) return usageError(program, QStringLiteral("--out、--gpx 與 --csv 只能給一個"));
            fileOption = a;
        } else if (a == QLatin1String("--burn-time")) {
            out.burnTime = true;
        } else if (a == QLatin1String("--at")) {
            if (!readSeconds(arguments[++i], &out.at))
                return usageError(program, QStringLiteral("--at 的值必須是不小於 0 的秒數：%1").arg(arguments[i]));
            hasAt = true;
        } else if (a == QLatin1String("--box")) {
            QRect box;
            if (!readBox(arguments[++i], &box))
                return usageError(
                    program, QStringLiteral("--box 的值必須是 X,Y,寬,高（像素，寬高至少 1）：%1").arg(arguments[i]));
            // --box may repeat; each box is appended in the order given.
            out.boxes << box;
        } else if (a == QLatin1String("--tracker")) {
            // The names are compared in lower case, so "KCF" is accepted.
            const QString kind = arguments[++i].toLower();
            if (kind != QLatin1String("csrt") && kind != QLatin1String("kcf"))
                return usageError(program, QStringLiteral("--tracker 必須是 csrt 或 kcf：%1").arg(arguments[i]));
            out.kcf = kind == QLatin1String("kcf");
            hasTracker = true;
        } else if (a == QLatin1String("--masks")) {
            out.masks = QFileInfo(arguments[++i]).absoluteFilePath();
        } else if (a == QLatin1String("--mask-style")) {
            const QString style = arguments[++i].toLower();
            if (style != QLatin1String("pixelate") && style != QLatin1String("blur"))
                return usageError(program,
                                  QStringLiteral("--mask-style 必須是 pixelate 或 blur：%1").arg(arguments[i]));
            out.blur = style == QLatin1String("blur");
            hasStyle = true;
        } else if (a == QLatin1String("--mask-strength")) {
            bool ok = false;
            // maskStrength stays 0 when the option is absent, and the checks below treat 0 as "not
            // given".
            out.maskStrength = arguments[++i].toInt(&ok);
            if (!ok || out.maskStrength < 1 || out.maskStrength > 10)
                return usageError(program, QStringLiteral("--mask-strength 必須是 1 到 10：%1").arg(arguments[i]));
        } else if (a == QLatin1String("--no-sound")) {
            out.noSound = true;
        } else {
            // Anything else is refused, including a bare path that does not follow a verb.
            return usageError(program, QStringLiteral("不明的參數 %1").arg(a));
        }
    }
    // The checks across options run only after the whole list has been read, so the order of the
    // options does not matter.
    const bool tracking = out.action == CommandLine::Action::Track;
    if (tracking) {
        // --track takes only its own options. maskStrength is nonzero only when --mask-strength
        // was given.
        if (!fileOption.isEmpty() || hasFrom || hasTo || out.burnTime || out.noSound || hasStyle || out.maskStrength)
            return usageError(program, QStringLiteral("--track 只接受 --at、--box、--tracker 與 --masks"));
        if (!hasAt || out.boxes.isEmpty() || out.masks.isEmpty())
            return usageError(program, QStringLiteral("--track 需要 --at、至少一個 --box 與 --masks"));
        return out;
    }
    // From here on the verb is Export, Repair or Telemetry.
    if (hasAt || !out.boxes.isEmpty() || hasTracker)
        return usageError(program, QStringLiteral("--at、--box 與 --tracker 只能與 --track 一起使用"));
    if ((hasStyle || out.maskStrength) && out.masks.isEmpty())
        return usageError(program, QStringLiteral("--mask-style 與 --mask-strength 需要 --masks"));
    if (out.action != CommandLine::Action::Export && (!out.masks.isEmpty() || out.noSound))
        return usageError(program, QStringLiteral("--masks 與 --no-sound 只能與 --export 一起使用"));
    // Masks and leaving the sound out are the burned export's.
    if (!out.masks.isEmpty() || out.noSound) out.burnTime = true;
    // The file option must suit the verb, and it is refused when both sides of == are equal. For
    // example, --telemetry with --out gives true == true and is refused; --export with --gpx gives
    // false == false and is refused; --export with --out gives true == false and passes.
    if (!fileOption.isEmpty() &&
        (fileOption == QLatin1String("--out")) == (out.action == CommandLine::Action::Telemetry))
        return usageError(program, out.action == CommandLine::Action::Telemetry
                                       ? QStringLiteral("--telemetry 需要 --gpx 或 --csv，不接受 --out")
                                       : QStringLiteral("%1 只能與 --telemetry 一起使用").arg(fileOption));
    if (out.action == CommandLine::Action::Telemetry) {
        if (out.out.isEmpty()) return usageError(program, QStringLiteral("缺少 --gpx 或 --csv 檔案"));
        if (out.burnTime) return usageError(program, QStringLiteral("--telemetry 不接受 --burn-time"));
        // Without --to, the stretch runs to the end; without --from, it starts at the default of
        // 0.
        if (!hasTo) out.to = std::numeric_limits<double>::infinity();
        // from equal to to passes here; only a reversed stretch is refused.
        if (out.to < out.from) return usageError(program, QStringLiteral("--from 不能在 --to 之後"));
        return out;
    }
    if (out.out.isEmpty()) return usageError(program, QStringLiteral("缺少 --out 檔案"));
    // The extension is compared in lower case, so OUT.MP4 is accepted.
    const QString extension = QFileInfo(out.out).suffix().toLower();
    if (out.action == CommandLine::Action::Repair) {
        // burnTime can only have come from --burn-time here, because masks and --no-sound were
        // already refused for verbs other than Export.
        if (hasFrom || hasTo || out.burnTime)
            return usageError(program, QStringLiteral("--repair 不接受 --from、--to 或 --burn-time"));
        if (extension != QLatin1String("avi")) return usageError(program, QStringLiteral("修復檔必須是 .avi"));
        return out;
    }
    // Export needs both bounds given; an empty stretch, with from equal to to, still passes.
    if (!hasFrom || !hasTo) return usageError(program, QStringLiteral("--export 需要 --from 與 --to"));
    if (out.to < out.from) return usageError(program, QStringLiteral("--from 不能在 --to 之後"));
    // The container follows burnTime, which masks or --no-sound have also turned on.
    if (out.burnTime && extension != QLatin1String("mp4"))
        return usageError(program, QStringLiteral("加上時間的匯出檔必須是 .mp4"));
    if (!out.burnTime && extension != QLatin1String("mkv") && extension != QLatin1String("avi"))
        return usageError(program, QStringLiteral("原始畫質的匯出檔必須是 .mkv 或 .avi"));
    return out;
}

// `--thumbnail CLIP OUT [SIZE]`, from the option on.
CommandLine parseThumbnail(const QString& program, const QStringList& arguments, qsizetype at)
{
    // Every argument after the option is taken by position: the clip, the output picture, then the
    // optional size, so there must be two or three of them.
    const QStringList rest = arguments.mid(at + 1);
    if (rest.size() < 2 || rest.size() > 3)
        return usageError(program, QStringLiteral("--thumbnail 需要影片檔、輸出檔與可省略的大小"));
    CommandLine out;
    out.action = CommandLine::Action::Thumbnail;
    out.path = QFileInfo(rest[0]).absoluteFilePath();
    out.out = QFileInfo(rest[1]).absoluteFilePath();
    out.size = kDefaultThumbnailSize;
    if (rest.size() == 3) {
        bool ok = false;
        out.size = rest[2].toInt(&ok);
        // The size must be 1 to 4096; a text that is not a number fails toInt and is refused.
        if (!ok || out.size < 1 || out.size > 4096)
            return usageError(program, QStringLiteral("縮圖大小必須是 1 到 4096 的像素數：%1").arg(rest[2]));
    }
    return out;
}

// `--map PATH... --png OUT [--view LAT,LON,ZOOM] [--size WxH] [--tiles F]`, from the option on.
CommandLine parseMap(const QString& program, const QStringList& arguments, qsizetype at)
{
    CommandLine out;
    out.action = CommandLine::Action::Map;
    out.width = kDefaultMapWidth;
    out.height = kDefaultMapHeight;
    // Paths may be mixed anywhere among the options. viewZoom keeps its default of -1 when --view
    // is absent.
    for (qsizetype i = at + 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool takesValue = a == QLatin1String("--png") || a == QLatin1String("--view") ||
                                a == QLatin1String("--size") || a == QLatin1String("--tiles");
        // Unlike parseWork, this refuses any value that starts with --, not only file names.
        if (takesValue && (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1String("--"))))
            return usageError(program, QStringLiteral("%1 後面缺少值").arg(a));
        if (a == QLatin1String("--png")) {
            if (!out.out.isEmpty()) return usageError(program, QStringLiteral("--png 只能給一個"));
            out.out = QFileInfo(arguments[++i]).absoluteFilePath();
            if (QFileInfo(out.out).suffix().toLower() != QLatin1String("png"))
                return usageError(program, QStringLiteral("地圖圖片必須是 .png"));
        } else if (a == QLatin1String("--tiles")) {
            out.tiles = QFileInfo(arguments[++i]).absoluteFilePath();
        } else if (a == QLatin1String("--view")) {
            // Needs exactly three finite parts, with latitude within ±90, longitude within ±180
            // and zoom from 0 to 22. For example "25.03,121.56,15" passes, while "25,121" fails
            // because it has only two parts.
            const QStringList parts = arguments[++i].split(QLatin1Char(','));
            bool ok = parts.size() == 3;
            double values[3] = {0, 0, 0};
            for (int k = 0; ok && k < 3; ++k) {
                values[k] = parts[k].trimmed().toDouble(&ok);
                ok = ok && std::isfinite(values[k]);
            }
            if (!ok || std::abs(values[0]) > 90 || std::abs(values[1]) > 180 || values[2] < 0 ||
                values[2] > kMaxMapZoom)
                return usageError(program,
                                  QStringLiteral("--view 必須是 緯度,經度,層級（緯度 -90 到 90，經度 -180 到 180，"
                                                 "層級 0 到 22）：%1")
                                      .arg(arguments[i]));
            out.viewLat = values[0];
            out.viewLon = values[1];
            out.viewZoom = values[2];
        } else if (a == QLatin1String("--size")) {
            // Lower-cased first, so "1920X1080" splits like "1920x1080". A split that does not
            // give exactly two parts leaves both ok flags false.
            const QStringList parts = arguments[++i].toLower().split(QLatin1Char('x'));
            bool okW = false, okH = false;
            const int w = parts.size() == 2 ? parts[0].toInt(&okW) : 0;
            const int h = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
            if (!okW || !okH || w < 16 || h < 16 || w > kMaxMapSide || h > kMaxMapSide)
                return usageError(
                    program,
                    QStringLiteral("--size 必須是 寬x高，各 16 到 %1 像素：%2").arg(kMaxMapSide).arg(arguments[i]));
            out.width = w;
            out.height = h;
        } else if (a.startsWith(QLatin1String("--"))) {
            return usageError(program, QStringLiteral("不明的參數 %1").arg(a));
        } else {
            out.paths << QFileInfo(a).absoluteFilePath();
        }
    }
    if (out.paths.isEmpty()) return usageError(program, QStringLiteral("--map 需要影片檔或資料夾"));
    if (out.out.isEmpty()) return usageError(program, QStringLiteral("缺少 --png 檔案"));
    // path is also set to the first of the paths.
    out.path = out.paths.first();
    return out;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine out;
    // Without any arguments the name is tolvin; otherwise it is argv[0]'s file name without its
    // folder.
    const QString program = arguments.isEmpty() ? QStringLiteral("tolvin") : QFileInfo(arguments.first()).fileName();
    // First pass. A work verb anywhere before a lone -- wins, and parseWork then reads the whole
    // list. --map and --thumbnail are accepted only in first place, so "tolvin x --map" is an
    // error.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--")) break;
        if (isWorkVerb(a)) return parseWork(program, arguments);
        if (a == QLatin1String("--map")) {
            if (i != 1) return usageError(program, QStringLiteral("--map 必須是第一個參數"));
            return parseMap(program, arguments, i);
        }
        if (a == QLatin1String("--thumbnail")) {
            if (i != 1) return usageError(program, QStringLiteral("--thumbnail 必須是第一個參數"));
            return parseThumbnail(program, arguments, i);
        }
    }
    // Second pass, for a plain run. Options count only before a lone --; after it every argument,
    // even -h, is a path.
    bool optionsEnded = false;
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (!optionsEnded && a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && (a == QLatin1String("--help") || a == QLatin1String("-h"))) {
            return answer(CommandLine::Action::Help, usage(program));
        } else if (!optionsEnded && (a == QLatin1String("--version") || a == QLatin1String("-v"))) {
            return answer(CommandLine::Action::Version,
                          QStringLiteral("TOLVIN %1\n").arg(QStringLiteral(TOLVIN_VERSION)));
        } else if (!optionsEnded && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return answer(CommandLine::Action::Error,
                          QStringLiteral("%1：不明的選項 %2\n%3").arg(program, a, usage(program)));
        } else {
            paths << a;
        }
    }
    // Several paths (a file manager's multi-selection through the desktop
    // entry's %F): the first is opened, as a single one would be; its folder
    // lists the others that are clips beside it.
    if (!paths.isEmpty() && !paths.first().isEmpty()) out.path = QFileInfo(paths.first()).absoluteFilePath();
    // path stays empty when no path was given or the first one is an empty string.
    return out;
}

QStringList argumentList(int argc, char** argv)
{
    QStringList list;
    // Each entry is decoded in the platform's file-name encoding, so the paths match the names on
    // disk.
    for (int i = 0; i < argc; ++i) list << QFile::decodeName(argv[i]);
    return list;
}

int printCommandLineAnswer(const CommandLine& command)
{
    // Converted to the local 8-bit encoding for the terminal.
    const QByteArray text = command.text.toLocal8Bit();
    const bool error = command.action == CommandLine::Action::Error;
    std::fputs(text.constData(), error ? stderr : stdout);
    // Exit code 2 for a usage error, 0 for help or version.
    return error ? 2 : 0;
}

}  // namespace tolvin
