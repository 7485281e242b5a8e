/*
 * Checks an export request and hands it to one of two exporters. The time range must be finite,
 * non-negative and ordered. Masks or sound removal are allowed only with burned-in time. A
 * burned-in export must go to .mp4 and is done by burnStretch; any other export is stream-copied
 * by copyStretch into Matroska or AVI, chosen from the output's lowercase suffix.
 */
#include "stretch_export.h"

#include "work_common.h"

#include <QFileInfo>

#include <cmath>

namespace tolvin {

WorkResult exportStretch(const ExportRequest& request, const WorkControl& control)
{
    engine::installFfmpegLogRouting();
    // NaN or infinite times are refused, but from == to passes, so a zero-length stretch is not
    // rejected here.
    if (!(std::isfinite(request.from) && std::isfinite(request.to)) || request.from < 0 || request.to < request.from)
        return failed(QStringLiteral("開始時間必須在結束時間之前"));
    const QString extension = QFileInfo(request.out).suffix().toLower();
    if (!request.burnTime && (!request.masks.isEmpty() || request.noSound))
        return failed(QStringLiteral("遮蔽與去除聲音只能用於加上時間的匯出"));
    if (request.burnTime) {
        if (extension != QLatin1String("mp4")) return failed(QStringLiteral("加上時間的匯出檔必須是 .mp4"));
        return burnStretch(request, control);
    }
    if (extension == QLatin1String("mkv")) return copyStretch(request, "matroska", control);
    if (extension == QLatin1String("avi")) return copyStretch(request, "avi", control);
    return failed(QStringLiteral("原始畫質的匯出檔必須是 .mkv 或 .avi"));
}

}  // namespace tolvin
