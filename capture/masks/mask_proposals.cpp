/*
 * Finds faces and licence plates in one picture with OpenCV Haar cascades and returns them as mask
 * proposals. The picture is turned into an 8-bit grey matrix and, once, a left-right mirrored
 * copy. Each cascade is loaded from cascadeFolder() and run over the grey matrix, and also over
 * the mirrored one when its entry asks for it. Finds are collected per kind and then merged by
 * overlap, faces before plates. If any cascade cannot be loaded, the whole call returns an empty
 * list and sets the error.
 */
#include "mask_proposals.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <QFileInfo>

namespace tolvin {

namespace {

// One cascade to run: its file name under cascadeFolder(), the kind its finds become, and whether
// it also runs on the mirrored picture.
struct Cascade {
    const char* file;
    MaskProposal::Kind kind;
    bool mirrored;  // also run on the picture mirrored (the other profile)
};

constexpr Cascade kCascades[] = {
    {"haarcascade_frontalface_default.xml", MaskProposal::Kind::Face, false},
    {"haarcascade_profileface.xml", MaskProposal::Kind::Face, true},
    {"haarcascade_russian_plate_number.xml", MaskProposal::Kind::Plate, false},
};

// The smallest side searched, in pixels: smaller faces and plates are not readable anyway.
constexpr int kMinSide = 20;

}  // namespace

QString cascadeFolder() { return QStringLiteral("/usr/share/opencv4/haarcascades"); }

std::vector<MaskProposal> proposeMasks(const QImage& picture, QString* error)
{
    std::vector<MaskProposal> out;
    // A null picture gives an empty list and leaves `error` untouched.
    if (picture.isNull()) return out;
    const QImage grey8 = picture.convertToFormat(QImage::Format_Grayscale8);
    // Wraps grey8's pixels without copying them. bytesPerLine is passed as the row step because
    // QImage rows may be padded past the width.
    const cv::Mat view(grey8.height(), grey8.width(), CV_8UC1, const_cast<uchar*>(grey8.constBits()),
                       size_t(grey8.bytesPerLine()));
    const cv::Mat grey = view;
    cv::Mat mirrored;
    cv::flip(grey, mirrored, 1);
    std::vector<cv::Rect> found[2];  // by kind
    for (const Cascade& c : kCascades) {
        const QString path = cascadeFolder() + QLatin1Char('/') + QLatin1String(c.file);
        cv::CascadeClassifier classifier;
        bool loaded = false;
        try {
            loaded = QFileInfo(path).isFile() && classifier.load(path.toStdString());
        } catch (const cv::Exception&) {
            loaded = false;
        }
        // A single unreadable cascade discards the finds of the cascades run before it.
        if (!loaded) {
            if (error) *error = QStringLiteral("無法讀取偵測資料 %1（需要 opencv-data 套件）").arg(path);
            return {};
        }
        // found is indexed by the kind's value: Face 0, Plate 1.
        std::vector<cv::Rect>& into = found[int(c.kind)];
        std::vector<cv::Rect> boxes;
        // Scale step 1.1, at least 3 neighbouring hits per find, and no box smaller than kMinSide
        // square.
        classifier.detectMultiScale(grey, boxes, 1.1, 3, 0, cv::Size(kMinSide, kMinSide));
        into.insert(into.end(), boxes.begin(), boxes.end());
        if (c.mirrored) {
            classifier.detectMultiScale(mirrored, boxes, 1.1, 3, 0, cv::Size(kMinSide, kMinSide));
            // Maps a box found on the mirrored picture back to the original. With 640 columns, a
            // box at x 100 and width 50 becomes x 640 - 100 - 50 = 490.
            for (cv::Rect& r : boxes) r.x = grey.cols - r.x - r.width;
            into.insert(into.end(), boxes.begin(), boxes.end());
        }
    }
    for (const MaskProposal::Kind kind : {MaskProposal::Kind::Face, MaskProposal::Kind::Plate}) {
        std::vector<cv::Rect> boxes = found[int(kind)];
        // One box for finds that overlap (each kept once when alone).
        std::vector<cv::Rect> doubled = boxes;
        doubled.insert(doubled.end(), boxes.begin(), boxes.end());
        // With threshold 1, groupRectangles drops clusters of a single rectangle. Doubling the
        // list means every find has at least two members, so a lone find survives while
        // overlapping ones merge into one box.
        cv::groupRectangles(doubled, 1, 0.3);
        for (const cv::Rect& r : doubled) out.push_back({kind, QRect(r.x, r.y, r.width, r.height)});
    }
    return out;
}

}  // namespace tolvin
