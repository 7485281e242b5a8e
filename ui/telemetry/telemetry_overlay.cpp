/*
 * Formats a GPS fix as text lines and paints them in a translucent rounded box near the host's
 * bottom-left corner. showAt() looks up the fix for the clip time and tracks one clip at a time.
 * When there is no fix, the no-GPS line shows until the single-shot timer runs noteOver(), which
 * clears it. Nothing is drawn for that clip again until a fix exists, another clip arrives or
 * startOver() is called. follow() reparents the overlay and watches the host's resizes so that it
 * keeps covering the host.
 */
#include "telemetry_overlay.h"

#include "telemetry_writers.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

QString compassPoint(double heading)
{
    static const QString names[] = {QStringLiteral("北"),   QStringLiteral("東北"), QStringLiteral("東"),
                                    QStringLiteral("東南"), QStringLiteral("南"),   QStringLiteral("西南"),
                                    QStringLiteral("西"),   QStringLiteral("西北")};
    // Adding 22.5 centres each 45-degree sector on its compass point. Heading 30 gives 52.5/45 =
    // 1.17, so sector 1. Heading 350 gives 372.5 mod 360 = 12.5, so sector 0.
    const int sector = int(std::floor(std::fmod(heading + 22.5, 360.0) / 45.0));
    return names[std::clamp(sector, 0, 7)];
}

// The sign is dropped here because the caller picks the hemisphere word from it; -121.520833 shows
// as 121.52083°.
QString degrees(double value) { return QString::number(std::abs(value), 'f', 5) + QStringLiteral("°"); }

}  // namespace

QStringList telemetryOverlayLines(const telemetry::GpsFix* fix)
{
    if (!fix) return {QStringLiteral("這個影片沒有 GPS 資料")};
    QStringList lines;
    if (fix->hasSpeed()) lines << QStringLiteral("%1 km/h").arg(std::lround(fix->speedKmh));
    if (fix->hasHeading())
        lines << QStringLiteral("航向 %1°（%2）").arg(std::lround(fix->heading) % 360).arg(compassPoint(fix->heading));
    lines << QStringLiteral("%1 %2　%3 %4")
                 .arg(fix->latitude < 0 ? QStringLiteral("南緯") : QStringLiteral("北緯"), degrees(fix->latitude),
                      fix->longitude < 0 ? QStringLiteral("西經") : QStringLiteral("東經"), degrees(fix->longitude));
    if (fix->hasUtc()) {
        // Milliseconds are cut to the whole second before formatting, so 30.750 s becomes 30.000
        // s. The 'T' then becomes a space and the final character is removed.
        QString clock = telemetry::isoUtc(fix->utcMs - fix->utcMs % 1000);
        clock.replace(QLatin1Char('T'), QLatin1Char(' ')).chop(1);
        lines << QStringLiteral("GPS 時間 %1 UTC").arg(clock);
    }
    return lines;
}

namespace {

constexpr int kNoteMs = 2000;

}  // namespace

TelemetryOverlay::TelemetryOverlay(QWidget* host) : QWidget(host)
{
    m_noteTimer.setSingleShot(true);
    m_noteTimer.setInterval(kNoteMs);
    connect(&m_noteTimer, &QTimer::timeout, this, &TelemetryOverlay::noteOver);
    setObjectName(QStringLiteral("telemetryOverlay"));
    // The overlay takes no clicks and no focus, so the player underneath keeps its own mouse and
    // key handling.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    follow(host);
}

void TelemetryOverlay::follow(QWidget* host)
{
    // Changing the parent hides a widget, so the earlier visibility is restored afterwards. The
    // old host's filter is removed so that its resizes no longer move this overlay.
    if (parentWidget() != host) {
        if (parentWidget()) parentWidget()->removeEventFilter(this);
        const bool shown = isVisible();
        setParent(host);
        setVisible(shown);
    }
    if (!host) return;
    host->installEventFilter(this);
    // Geometry and stacking are reset on every call, so repeated calls keep the overlay covering
    // the host and above its other children.
    setGeometry(host->rect());
    raise();
}

bool TelemetryOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false lets the host handle its resize as usual.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
}

void TelemetryOverlay::startOver()
{
    m_looked = false;
    m_noteTimer.stop();
}

void TelemetryOverlay::showAt(std::shared_ptr<const telemetry::Telemetry> telemetry, double clipTime)
{
    // owner_before failing both ways means the same control block. A new telemetry object placed
    // at a freed one's address therefore still counts as another clip. Null after null counts as
    // the same clip.
    const bool sameClip = m_looked && !m_clip.owner_before(telemetry) && !telemetry.owner_before(m_clip);
    if (!sameClip) {
        m_clip = telemetry;
        m_looked = true;
        m_noteOver = false;
        m_noteTimer.stop();
    }
    // No telemetry and no fix at this time both give null, which formats as the no-GPS line.
    const telemetry::GpsFix* fix = telemetry ? telemetry->fixAt(clipTime) : nullptr;
    QStringList lines;
    // Once the note is over, a time without a fix gives empty lines and nothing is painted; a
    // later fix still shows.
    if (fix || !m_noteOver) lines = telemetryOverlayLines(fix);
    // The timer starts at the first fix-less look and is not restarted by later ones, so the note
    // lasts noteMs() from that moment.
    if (!fix && !m_noteOver && !m_noteTimer.isActive()) m_noteTimer.start();
    // Identical lines skip the repaint, which saves work on the frequent refresh calls.
    if (lines == m_lines) return;
    m_lines = lines;
    update();
}

void TelemetryOverlay::noteOver()
{
    m_noteOver = true;
    // When nothing is shown, only the flag changes and no repaint is needed.
    if (m_lines.isEmpty()) return;
    m_lines.clear();
    update();
}

void TelemetryOverlay::paintEvent(QPaintEvent*)
{
    if (m_lines.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Text about a thirtieth of the picture's height, readable at any size.
    QFont font = this->font();
    // A 600-pixel host gives 20-pixel text, a 30-pixel bold first line and a margin of 14. Text
    // stops scaling below 330 or above 869 pixels, where the clamp holds it at 11 or 28.
    font.setPixelSize(std::clamp(height() / 30, 11, 28));
    QFont big = font;
    big.setPixelSize(font.pixelSize() * 3 / 2);
    big.setBold(true);
    // Only a first line that is the speed gets the big bold font; without speed, the heading line
    // uses the normal font.
    const bool speedFirst = m_lines.first().endsWith(QLatin1String("km/h"));
    const int margin = font.pixelSize() / 2 + 4;
    int width = 0;
    int textHeight = 0;
    for (int i = 0; i < m_lines.size(); ++i) {
        const QFontMetrics metrics(i == 0 && speedFirst ? big : font);
        width = std::max(width, metrics.horizontalAdvance(m_lines[i]));
        textHeight += metrics.height();
    }
    // The box's bottom sits about one margin above the host's bottom edge. Its top is height −
    // margin − textHeight − 2·margin, and it starts one margin in from the left.
    const QRect box(margin, height() - margin - textHeight - 2 * margin, width + 2 * margin, textHeight + 2 * margin);
    QPainterPath path;
    path.addRoundedRect(box, margin / 2.0, margin / 2.0);
    painter.fillPath(path, QColor(0, 0, 0, 150));
    painter.setPen(Qt::white);
    int y = box.top() + margin;
    for (int i = 0; i < m_lines.size(); ++i) {
        painter.setFont(i == 0 && speedFirst ? big : font);
        const QFontMetrics metrics(painter.font());
        // drawText takes a baseline, so the ascent is added to the top of the line.
        painter.drawText(box.left() + margin, y + metrics.ascent(), m_lines[i]);
        y += metrics.height();
    }
}

}  // namespace tolvin
