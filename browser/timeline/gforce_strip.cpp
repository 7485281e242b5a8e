/*
 * Draws the G readings of each listed clip whose span is known under the timeline ruler, with red
 * lines at the clip's jumps, placed on the ruler's TimeAxis. Readings come from the shared
 * DriveReadings. The constructor and every ruler paint ask it for the ruler's clips, and arrived()
 * keeps the clips that have G samples and shows the strip. Marks are rebuilt from the kept
 * readings on each query, mapped to pixels and hit-tested with markNear. The tool tip, the pointer
 * shape and clicks all rest on that hit test.
 */
#include "gforce_strip.h"

#include "timeline_view.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tolvin {

namespace {

// Values beyond this are clamped to the band's edge when painted, and it sets the scale: the
// band's height divided by four gives the pixels per g.
constexpr double kRangeG = 2.0;  // the strip shows -2 g .. +2 g

// One pen per axis, indexed in paintEvent as 0 for x, 1 for y and 2 for z.
const QColor kAxisColours[3] = {QColor(0x1f, 0x77, 0xd4), QColor(0x2c, 0xa0, 0x2c), QColor(0xe0, 0x8a, 0x00)};

}  // namespace

GForceStrip::GForceStrip(TimelineView* view, DriveReadings* readings, QWidget* parent)
    : QWidget(parent),
      m_view(view),
      m_source(readings)
{
    setObjectName(QStringLiteral("gforceStrip"));
    setToolTip(QStringLiteral("G 力（藍 x、綠 y、橙 z，±%1 g）；紅線：一秒內變化超過 %2 g").arg(kRangeG).arg(kJumpG));
    connect(m_source, &DriveReadings::arrived, this, &GForceStrip::arrived);
    // The ruler's events pass through eventFilter below, so its paints drive the strip's.
    m_view->installEventFilter(this);
    setMouseTracking(true);
    // Hidden until arrived() keeps the first clip that has G samples.
    hide();
    // Clips already on the ruler are asked for at once; ask() ignores paths asked for before, so
    // repeating this on every paint is cheap.
    askForNewClips();
}

bool GForceStrip::hasReadings(const QString& path) const { return m_readings.count(path) > 0; }

std::vector<GForceStrip::Mark> GForceStrip::marks() const
{
    std::vector<Mark> all;
    for (const TimelineClip& clip : m_view->clips()) {
        const auto it = m_readings.find(clip.path);
        // Clips without a known span are skipped because their jumps have no place on the clock; a
        // clip starting at 1000 with a jump at 12.5 s gives a mark at 1012.5.
        if (it == m_readings.end() || !clip.known) continue;
        for (const GJump& jump : it->second->jumps)
            all.push_back({double(clip.span.start) + jump.clipTime, jump.change});
    }
    // Each clip's jumps are in order only among themselves, so the combined list is sorted here by
    // clock time.
    std::sort(all.begin(), all.end(), [](const Mark& a, const Mark& b) { return a.clockTime < b.clockTime; });
    return all;
}

std::vector<double> GForceStrip::markClockTimes() const
{
    std::vector<double> times;
    for (const Mark& m : marks()) times.push_back(m.clockTime);
    return times;
}

std::optional<GForceStrip::Mark> GForceStrip::markAt(double x) const
{
    const TimeAxis& axis = m_view->axis();
    // With no axis there are no pixel positions, so nothing can be under the pointer.
    if (axis.isEmpty()) return std::nullopt;
    const std::vector<Mark> all = marks();
    std::vector<double> xs;
    xs.reserve(all.size());
    for (const Mark& m : all) xs.push_back(axis.x(m.clockTime));
    // xs is built in the same order as all, so the index markNear gives picks the matching Mark; a
    // negative index means no mark is within reach.
    const int i = markNear(xs, x, kMarkReach);
    if (i < 0) return std::nullopt;
    return all[size_t(i)];
}

bool GForceStrip::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Only a tool tip over a mark is handled here; anywhere else the base class shows the
        // strip's general tool tip from the constructor.
        if (const auto mark = markAt(help->pos().x())) {
            const QString when =
                fromNaiveSeconds(qint64(std::floor(mark->clockTime))).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("G 力一秒內變化 %1 g\n%2\n按一下跳到這裡")
                                   .arg(QString::number(mark->change, 'f', 2), when),
                               this);
            // Returning true stops the base class from replacing this text with the general tool
            // tip.
            return true;
        }
    }
    return QWidget::event(event);
}

void GForceStrip::mouseMoveEvent(QMouseEvent* event)
{
    if (markAt(event->position().x()))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void GForceStrip::mousePressEvent(QMouseEvent* event)
{
    // Cleared on every press, so a press off a mark or with another button cannot complete an
    // earlier press into a click.
    m_pressedMark.reset();
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (const auto mark = markAt(event->position().x())) m_pressedMark = mark->clockTime;
    event->accept();
}

void GForceStrip::mouseReleaseEvent(QMouseEvent* event)
{
    // A release with no left press on a mark goes to the base class unchanged.
    if (event->button() != Qt::LeftButton || !m_pressedMark) return QWidget::mouseReleaseEvent(event);
    const double clockTime = *m_pressedMark;
    m_pressedMark.reset();
    // Released on the same mark: a click.
    if (const auto mark = markAt(event->position().x()); mark && mark->clockTime == clockTime) {
        QToolTip::hideText();
        emit markClicked(clockTime, event->globalPosition().toPoint());
    }
}

bool GForceStrip::eventFilter(QObject* watched, QEvent* event)
{
    // The ruler repaints when it zooms, pans or gets clips: so does the strip.
    if (watched == m_view && event->type() == QEvent::Paint) {
        // Each ruler paint asks again for its clips, so clips added to the ruler later are read as
        // well.
        askForNewClips();
        // A hidden strip is not repainted; arrived() shows it once readings exist.
        if (isVisible()) update();
    }
    // The filter only watches: passing the event on keeps the ruler's own paint going.
    return QWidget::eventFilter(watched, event);
}

void GForceStrip::askForNewClips()
{
    QStringList paths;
    for (const TimelineClip& clip : m_view->clips()) paths << clip.path;
    m_source->ask(paths);
}

void GForceStrip::arrived(const QString& path)
{
    const ClipReadingsPtr readings = m_source->readings(path);
    // Clips with no G samples are not kept, so a drive without a G-sensor never shows the strip;
    // readingsChanged is emitted either way.
    if (readings && !readings->g.empty()) {
        m_readings[path] = readings;
        if (!isVisible()) show();
        update();
    }
    emit readingsChanged();
}

void GForceStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    // The band leaves 3 pixels at the top and bottom: at a height of 70 it is 64 pixels, which
    // gives 16 pixels per g with 0 g on the dotted centre line.
    const QRect band = rect().adjusted(0, 3, 0, -3);
    const double middle = band.center().y();
    const double perG = band.height() / (2 * kRangeG);
    painter.setPen(QPen(palette().mid().color(), 1, Qt::DotLine));
    painter.drawLine(QPointF(0, middle), QPointF(width(), middle));
    painter.setPen(palette().text().color());
    painter.drawText(rect().adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("G 力"));

    const TimeAxis& axis = m_view->axis();
    // The background, centre line and label are drawn even when the ruler has no axis yet.
    if (axis.isEmpty()) return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const TimelineClip& clip : m_view->clips()) {
        const auto it = m_readings.find(clip.path);
        if (it == m_readings.end() || !clip.known) continue;
        const double start = double(clip.span.start);
        const double left = axis.x(start);
        const double right = axis.x(double(clip.span.end));
        // Clips lying wholly left or right of the strip are skipped.
        if (right < 0 || left > width()) continue;
        // The envelope made on the reading thread, not the raw samples, so a long clip costs at
        // most kDrawnMax points here.
        const std::vector<telemetry::GSample>& g = it->second->drawn;
        // One vertical stroke per pixel column from the lowest to the highest
        // value there (a drive of hours has many readings per pixel).
        for (int a = 0; a < 3; ++a) {
            painter.setPen(kAxisColours[a]);
            // INT_MIN means no column has been started yet, so the first flush draws nothing.
            int column = INT_MIN;
            double low = 0, high = 0;
            QPointF last;
            bool haveLast = false;
            auto flush = [&] {
                if (column == INT_MIN) return;
                const QPointF top(column, middle - high * perG), bottom(column, middle - low * perG);
                // Joins the previous column's midpoint to this one, so sparse readings read as a
                // line rather than separate dots.
                if (haveLast) painter.drawLine(last, QPointF(column, middle - ((low + high) / 2) * perG));
                painter.drawLine(top, bottom);
                last = QPointF(column, middle - ((low + high) / 2) * perG);
                haveLast = true;
            };
            for (const telemetry::GSample& s : g) {
                const double value = std::clamp(a == 0 ? s.x : a == 1 ? s.y : s.z, -kRangeG, kRangeG);
                // std::floor, unlike truncation, keeps samples just left of the strip in columns
                // of their own below zero.
                const int x = int(std::floor(axis.x(start + s.clipTime)));
                // Samples are in time order, so a column's samples come one after another and one
                // pass collects each column's range.
                if (x != column) {
                    flush();
                    column = x;
                    low = high = value;
                } else {
                    low = std::min(low, value);
                    high = std::max(high, value);
                }
            }
            // The last column is still pending after the loop and is drawn here.
            flush();
        }
        painter.setPen(QPen(QColor(0xd0, 0x10, 0x10), 2));
        // Jump lines are drawn after the three axes of the clip, so they sit on top of them.
        for (const GJump& jump : it->second->jumps) {
            const double x = axis.x(start + jump.clipTime);
            painter.drawLine(QPointF(x, band.top()), QPointF(x, band.bottom()));
        }
    }
}

}  // namespace tolvin
