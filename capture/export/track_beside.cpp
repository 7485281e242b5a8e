/*
 * After a successful stretch export, writes a GPX track of the stretch's GPS points beside the
 * output, under the first free .gpx name built from the output's base name. A failure writing the
 * track never fails the export; its reason is added to the result's note.
 */
#include "track_beside.h"

#include "engine_public.h"
#include "output_file.h"
#include "telemetry_writers.h"

#include <QDir>
#include <QFileInfo>

namespace tolvin {

QString trackPathFor(const QString& exported)
{
    const QFileInfo info(exported);
    return firstFreeOutputPath(info.path(), info.completeBaseName(), QStringLiteral("gpx"));
}

WorkResult exportStretchWithTrack(const ExportRequest& request, const WorkControl& control)
{
    WorkResult result = exportStretch(request, control);
    if (!result.ok()) return result;
    const telemetry::Telemetry part = engine::readClipTelemetry(request.clip)->between(request.from, request.to);
    // Without GPS points, the export result is returned unchanged and no track is written.
    if (part.gps.empty()) return result;

    // Joins several notes with a full-width semicolon.
    auto tell = [&result](const QString& what) {
        result.note = result.note.isEmpty() ? what : result.note + QStringLiteral("；") + what;
    };
    const QString path = trackPathFor(result.output);
    const QByteArray bytes = telemetry::gpxDocument(part, QFileInfo(result.output).completeBaseName());
    OutputFile track;
    QString error;
    if (!track.create(path, &error)) {
        tell(QStringLiteral("沒有寫入 GPS 軌跡檔：%1").arg(error));
        return result;
    }
    if (!track.file().write(bytes, &error)) {
        tell(QStringLiteral("沒有寫入 GPS 軌跡檔：%1").arg(error));
        return result;
    }
    track.setSourceSha256(result.sourceSha256);  // taken by the export just now
    if (!track.commit(request.clip, &error)) {
        tell(QStringLiteral("沒有寫入 GPS 軌跡檔：%1").arg(error));
        return result;
    }
    // trackFile is set only once the track has been committed.
    result.trackFile = track.targetPath();
    return result;
}

}  // namespace tolvin
