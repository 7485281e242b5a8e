// Path rules on a system whose separator is '/'.
#include "paths.h"

#include <gtest/gtest.h>

namespace tolvin {
namespace {

#ifndef Q_OS_WIN

// Only '/' counts as a separator here, so "data\\" with its trailing backslash gives false, and
// the empty path ends in nothing.
TEST(Paths, EndsWithSeparator)
{
    const struct {
        const char* path;
        bool ends;
    } cases[] = {
        {"", false}, {"/", true}, {"/data", false}, {"/data/", true}, {"data\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(endsWithSeparator(QString::fromUtf8(c.path)), c.ends) << c.path;
}

// joinPath adds '/' only when the folder does not already end in one. An empty name gives the
// folder with one trailing separator, and an empty folder gives the bare name with no leading '/'.
TEST(Paths, JoinAddsOneSeparatorOnlyWhenMissing)
{
    const struct {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {
        {"/data", "TOLVIN", "/data/TOLVIN"},
        {"/data/", "TOLVIN", "/data/TOLVIN"},
        {"/", "TOLVIN", "/TOLVIN"},
        {"/data", "", "/data/"},
        {"/data/", "", "/data/"},
        {"", "TOLVIN", "TOLVIN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinPath(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)), QString::fromUtf8(c.joined))
            << c.folder << " + " << c.name;
}

// One trailing '/' is stripped per call. A path that is only the root keeps it, so a non-empty
// path never becomes empty.
TEST(Paths, RemoveTrailingSeparatorKeepsTheRoot)
{
    const struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"/data/clips/", "/data/clips"},
        {"/data/clips//", "/data/clips/"},  // only one is removed
        {"/data/clips", "/data/clips"},
        {"/", "/"},
        {"", ""},
        {"D:\\", "D:\\"},  // a backslash is no separator here
    };
    for (const auto& c : cases)
        EXPECT_EQ(removeTrailingSeparator(QString::fromUtf8(c.path)), QString::fromUtf8(c.result)) << c.path;
}

// On a '/' system the native form equals the input, non-ASCII components and the trailing
// separator included.
TEST(Paths, NativePathKeepsSlashes)
{
    EXPECT_EQ(nativePath(QStringLiteral("/data/錄影/")), QStringLiteral("/data/錄影/"));
}

#endif

}  // namespace
}  // namespace tolvin
