#pragma once
// A video control that loads nothing: it reports what the test sets and
// records the positions it is moved to.

#include "movie_player.h"

#include <vector>

namespace tolvin::test {

class FakePlayer : public MoviePlayer {
public:
    using MoviePlayer::MoviePlayer;

    QString fileName;
    CameraFeeds cameras;  // as last set by setCameras()
    double duration = 0;
    std::vector<double> positions;  // every SetPosition, in order

    void setFileName(const QString& path) override { fileName = path; }
    void setCameras(const CameraFeeds& feeds) override { cameras = feeds; }
    QString FileName() const override { return fileName; }
    double Duration() const override { return duration; }
    void Play() override {}
    void Pause() override {}
    void Stop() override {}
    void SetPosition(double seconds) override { positions.push_back(seconds); }
    double CurrentPosition() const override { return positions.empty() ? 0 : positions.back(); }
    void StepFrames(int frames) override { positions.push_back(CurrentPosition() + frames / 30.0); }
    void setRate(double rate) override { m_rate = rate; }
    double Rate() const override { return m_rate; }
    void setVolume(qint16 volume) override { m_volume = volume; }
    qint16 Volume() const override { return m_volume; }
    QImage CurrentImage() const override { return {}; }
    bool SaveFrame(const QString&, qint16, QString* error) override
    {
        if (error) *error = QStringLiteral("no frame");
        return false;
    }
    void SetDisplaySize(qint16, qint16) override {}
    void FullScreen(bool) override {}

private:
    double m_rate = 1;
    qint16 m_volume = 0;
};

}  // namespace tolvin::test
