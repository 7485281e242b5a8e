// Entry point of the playback tests: a QApplication on Qt's offscreen platform
// with one 1920 x 1080 screen at 96 dots per inch, wide enough for the main
// window to be maximised without springing back.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly)) return 2;
    file.write(R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1920, "height": 1080,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();

    const QByteArray platform = "offscreen:configfile=" + config.toLocal8Bit();
    std::vector<char*> args(argv, argv + argc);
    char platformFlag[] = "-platform";
    args.push_back(platformFlag);
    args.push_back(const_cast<char*>(platform.constData()));
    int count = int(args.size());
    args.push_back(nullptr);

    QApplication app(count, args.data());
    ::testing::InitGoogleTest(&count, args.data());
    return RUN_ALL_TESTS();
}
