#pragma once
// The clips the export tests work on, made once per test suite (through the
// run's clip cache): "mjpeg.avi" and "h264.avi" of 3 s and "long.avi" of
// 10 s, all at 10 fps; and a fresh output folder for each test.

#include "test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvin::test {

class ExportClipsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        const struct {
            QString name;
            ClipShape shape;
        } clips[] = {
            {"mjpeg.avi", {VideoCodec::Mjpeg, 3.0, 10}},
            {"h264.avi", {VideoCodec::H264, 3.0, 10}},
            {"long.avi", {VideoCodec::Mjpeg, 10.0, 10}},
        };
        for (const auto& c : clips) {
            QString error;
            ASSERT_TRUE(makeClip(s_dir->filePath(c.name), c.shape, &error)) << error.toStdString();
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(m_out.isValid()); }

    static QString clip(const QString& name) { return s_dir->filePath(name); }
    QString out(const QString& name) const { return m_out.filePath(name); }

    static inline QTemporaryDir* s_dir = nullptr;
    QTemporaryDir m_out;
};

}  // namespace tolvin::test
