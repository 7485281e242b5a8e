#include "mask_tracker.h"

#include "engine_public.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include <algorithm>
#include <cmath>

namespace tolvin {

namespace {

constexpr int kOpenDeadlineMs = 20000;
// Frames decoded at a time for the backward pass.
constexpr int64_t kBackwardStretch = 32;

// How closely a region must match the drawn picture (normalised
// correlation of grey levels) to be taken as the region found again after
// the tracker lost it.
constexpr double kFoundAgain = 0.6;
// The sizes tried around the last one, each frame, as factors.
constexpr double kSizeSteps[] = {0.95, 0.975, 1.0, 1.025, 1.05};
// Pixels each way the place is refined around the tracker's.
constexpr int kRefineReach = 4;

struct Match {
    QRect box;
    double score = -1;
};

// The best place of `model` (grey) at `size` in `grey` within `area`: the
// model scaled to `size` and slid over the area.
Match bestPlace(const cv::Mat& grey, const cv::Mat& model, QSize size, QRect area)
{
    area = area.intersected(QRect(0, 0, grey.cols, grey.rows));
    if (size.width() < 2 || size.height() < 2 || area.width() < size.width() || area.height() < size.height())
        return {};
    cv::Mat scaled;
    cv::resize(model, scaled, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_AREA);
    cv::Mat scores;
    cv::matchTemplate(grey(cv::Rect(area.x(), area.y(), area.width(), area.height())), scaled, scores,
                      cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
    if (!std::isfinite(best)) return {};
    return {QRect(area.x() + at.x, area.y() + at.y, size.width(), size.height()), best};
}

// One box followed through the clip. The OpenCV tracker gives the place;
// the size (which KCF never changes and CSRT changes late) and a last pixel
// or two come from matching the drawn picture at a few sizes around it. Where
// the tracker is lost, the drawn picture is looked for in a wider area around
// the last sure place, and the tracker starts again where it is found.
class FollowedBox {
public:
    FollowedBox(TrackerKind kind, const QRect& drawn, const QSize& picture)
        : m_kind(kind),
          m_drawn(drawn),
          m_picture(picture)
    {}

    // Starts (again) from the drawn box on `frame` (BGR) whose grey is `grey`.
    void start(const cv::Mat& frame, const cv::Mat& grey)
    {
        m_model = grey(rect(m_drawn)).clone();
        restart(frame, m_drawn);
    }

    // The box on the next frame in the pass's direction; `sure` false when
    // the last sure box is held.
    QRect follow(const cv::Mat& frame, const cv::Mat& grey, bool* sure)
    {
        cv::Rect found;
        bool ok = false;
        try {
            ok = m_tracker->update(frame, found);
        } catch (const cv::Exception&) {
            ok = false;
        }
        Match best;
        if (ok) {
            // The tracker's centre, refined in place and size.
            const QPoint centre(found.x + found.width / 2, found.y + found.height / 2);
            for (const double step : kSizeSteps) {
                const QSize size = sizeAt(step);
                QRect around(QPoint(0, 0), size);
                around.moveCenter(centre);
                const Match m = bestPlace(grey, m_model, size,
                                          around.adjusted(-kRefineReach, -kRefineReach, kRefineReach, kRefineReach));
                if (m.score > best.score) best = m;
            }
        }
        if (!ok || best.score < kFoundAgain) {
            // Lost: look around the last sure place, wider for each frame lost.
            ++m_lost;
            const int reach = std::max(m_lastSure.width(), m_lastSure.height()) * std::min(4, 1 + m_lost / 4);
            Match wide;
            for (const double step : kSizeSteps) {
                const Match m =
                    bestPlace(grey, m_model, sizeAt(step), m_lastSure.adjusted(-reach, -reach, reach, reach));
                if (m.score > wide.score) wide = m;
            }
            if (wide.score < kFoundAgain) {
                *sure = false;
                return m_lastSure;
            }
            restart(frame, wide.box);
            best = wide;
        }
        *sure = true;
        m_lost = 0;
        m_lastSure = best.box.intersected(QRect(QPoint(0, 0), m_picture));
        return m_lastSure;
    }

private:
    static cv::Rect rect(const QRect& r) { return cv::Rect(r.x(), r.y(), r.width(), r.height()); }

    // The last sure size scaled by `factor`, in the drawn box's proportions.
    QSize sizeAt(double factor) const
    {
        const double w = std::clamp(m_lastSure.width() * factor, double(kMinTrackedSide), double(m_picture.width()));
        return QSize(int(std::lround(w)), std::clamp(int(std::lround(w * m_drawn.height() / m_drawn.width())),
                                                     kMinTrackedSide / 2, m_picture.height()));
    }

    void restart(const cv::Mat& frame, const QRect& box)
    {
        if (m_kind == TrackerKind::Kcf)
            m_tracker = cv::TrackerKCF::create();
        else
            m_tracker = cv::TrackerCSRT::create();
        m_tracker->init(frame, rect(box));
        m_lastSure = box;
        m_lost = 0;
    }

    const TrackerKind m_kind;
    const QRect m_drawn;
    const QSize m_picture;
    cv::Ptr<cv::Tracker> m_tracker;
    cv::Mat m_model;  // the drawn box's grey picture
    QRect m_lastSure;
    int m_lost = 0;  // frames since the last sure one
};

// A decoded picture in colour (8-bit BGR) and in grey, each its own copy.
struct Picture {
    cv::Mat colour;
    cv::Mat grey;
};

bool toMat(engine::FrameConverter& converter, const AVFrame* frame, Picture& out)
{
    const QImage image = converter.toImage(frame);
    if (image.isNull()) return false;
    const cv::Mat bgra(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
                       size_t(image.bytesPerLine()));
    cv::cvtColor(bgra, out.colour, cv::COLOR_BGRA2BGR);
    cv::cvtColor(bgra, out.grey, cv::COLOR_BGRA2GRAY);
    return true;
}

class TrackJob {
public:
    TrackJob(const TrackRequest& request, const WorkControl& control) : m_request(request), m_control(control) {}
    TrackResult run();

private:
    bool cancelled() const { return m_control.cancelled && m_control.cancelled(); }
    void stepDone()
    {
        ++m_done;
        if (m_control.progress) m_control.progress(std::clamp(double(m_done) / double(m_total), 0.0, 1.0));
    }
    void track(int64_t index, const Picture& picture);
    TrackResult finish(WorkResult::Status status, const QString& error = {});

    const TrackRequest& m_request;
    const WorkControl& m_control;
    std::vector<FollowedBox> m_boxes;
    TrackResult m_result;
    int64_t m_done = 0;
    int64_t m_total = 1;
};

void TrackJob::track(int64_t index, const Picture& picture)
{
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        bool sure = false;
        const QRect box = m_boxes[i].follow(picture.colour, picture.grey, &sure);
        Mask& mask = m_result.masks.masks[i];
        mask.boxes[index] = box;
        if (!sure) mask.unsure.insert(index);
    }
    ++m_result.framesTracked;
}

TrackResult TrackJob::finish(WorkResult::Status status, const QString& error)
{
    m_result.status = status;
    m_result.error = error;
    return std::move(m_result);
}

TrackResult TrackJob::run()
{
    if (m_request.boxes.empty()) return finish(WorkResult::Status::Failed, QStringLiteral("沒有要追蹤的範圍"));
    QString error;
    std::unique_ptr<engine::MediaSource> source =
        engine::MediaSource::open(m_request.clip, false, kOpenDeadlineMs, &error);
    if (!source) return finish(WorkResult::Status::Failed, QStringLiteral("無法開啟影片：%1").arg(error));
    if (m_request.at > source->duration())
        return finish(WorkResult::Status::Failed, QStringLiteral("影片只有 %1 秒").arg(source->duration(), 0, 'f', 2));

    engine::DecodedFrame frame;
    if (!source->seek(m_request.at, frame, {}, [this] { return cancelled(); })) {
        if (cancelled()) return finish(WorkResult::Status::Cancelled);
        return finish(WorkResult::Status::Failed, QStringLiteral("無法解碼指定時間的畫面"));
    }
    const QSize picture(frame.frame->width, frame.frame->height);
    m_result.masks.clip = clipKeyOf(m_request.clip);
    m_result.masks.picture = picture;
    for (const QRect& drawn : m_request.boxes) {
        const QRect box = drawn.intersected(QRect(QPoint(0, 0), picture));
        if (box.width() < kMinTrackedSide || box.height() < kMinTrackedSide)
            return finish(WorkResult::Status::Failed, QStringLiteral("範圍 %1,%2,%3,%4 不在 %5 x %6 的畫面內或太小")
                                                          .arg(drawn.x())
                                                          .arg(drawn.y())
                                                          .arg(drawn.width())
                                                          .arg(drawn.height())
                                                          .arg(picture.width())
                                                          .arg(picture.height()));
        m_boxes.emplace_back(m_request.tracker, box, picture);
        Mask mask;
        mask.boxes[frame.index] = box;
        m_result.masks.masks.push_back(std::move(mask));
    }

    engine::FrameConverter converter;
    Picture first;
    if (!toMat(converter, frame.frame.get(), first))
        return finish(WorkResult::Status::Failed, QStringLiteral("無法轉換畫面"));
    const int64_t drawnIndex = frame.index;
    const int64_t step = std::max<int64_t>(1, frame.duration);
    m_total = std::max<int64_t>(1, source->indexAt(source->duration()) / step + 1);
    for (FollowedBox& box : m_boxes) box.start(first.colour, first.grey);
    ++m_result.framesTracked;
    stepDone();

    // Forwards to the end.
    Picture mat;
    while (source->next(frame, {})) {
        if (cancelled()) return finish(WorkResult::Status::Cancelled);
        if (!toMat(converter, frame.frame.get(), mat)) continue;
        track(frame.index, mat);
        stepDone();
    }
    if (source->inputFailed())
        return finish(WorkResult::Status::Failed,
                      QStringLiteral("影片在 %1 秒之後無法讀取").arg(source->timeOf(frame.index), 0, 'f', 2));

    // Backwards to the start, one stretch at a time.
    for (FollowedBox& box : m_boxes) box.start(first.colour, first.grey);
    int64_t end = drawnIndex;  // the earliest frame tracked so far
    while (end > 0) {
        const int64_t from = std::max<int64_t>(0, end - kBackwardStretch * step);
        std::vector<std::pair<int64_t, Picture>> stretch;
        if (!source->seek(source->timeOf(from), frame, {}, [this] { return cancelled(); })) {
            if (cancelled()) return finish(WorkResult::Status::Cancelled);
            return finish(WorkResult::Status::Failed, QStringLiteral("無法解碼 %1 秒的畫面").arg(source->timeOf(from)));
        }
        do {
            if (cancelled()) return finish(WorkResult::Status::Cancelled);
            if (frame.index >= end) break;
            Picture mat;
            if (toMat(converter, frame.frame.get(), mat)) stretch.emplace_back(frame.index, std::move(mat));
        } while (source->next(frame, {}));
        if (stretch.empty()) break;  // nothing decodes before `end`
        for (auto it = stretch.rbegin(); it != stretch.rend(); ++it) {
            if (cancelled()) return finish(WorkResult::Status::Cancelled);
            track(it->first, it->second);
            stepDone();
        }
        end = stretch.front().first;
    }
    return finish(WorkResult::Status::Done);
}

}  // namespace

TrackResult trackMasks(const TrackRequest& request, const WorkControl& control)
{
    TrackJob job(request, control);
    return job.run();
}

}  // namespace tolvin
