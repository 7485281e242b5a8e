// The bounded caches of the thumbnail service drop the entry least recently
// kept or found, whatever its name.
#include "last_used_cache.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

namespace tolvin {
namespace {

TEST(LastUsedCache, DropsTheEntryLeastRecentlyKeptOrFound)
{
    // Steps: "+a" keeps a (its value: the step's number), "?a" finds a,
    // "!a" peeks at a (not a use).
    struct Case {
        size_t bound;
        QStringList steps;
        QStringList kept;  // what is found afterwards
        const char* what;
    };
    const Case cases[] = {
        {2, {"+a", "+b", "+c"}, {"b", "c"}, "the oldest goes"},
        {2, {"+z", "+a", "+m"}, {"a", "m"}, "not the first by name"},
        {2, {"+a", "+b", "?a", "+c"}, {"a", "c"}, "a find is a use"},
        {2, {"+a", "+b", "!a", "+c"}, {"b", "c"}, "a peek is not"},
        {2, {"+a", "+b", "+a", "+c"}, {"a", "c"}, "keeping again is a use"},
        {3, {"+a", "+b", "+c", "?a", "?b", "+d", "+e"}, {"b", "d", "e"}, "in the order of use"},
        {0, {"+a", "+b"}, {"b"}, "a bound below one keeps one"},
    };
    for (const Case& c : cases) {
        LastUsedCache<int> cache(c.bound);
        for (int i = 0; i < int(c.steps.size()); ++i) {
            const QString& step = c.steps[i];
            const QString key = step.mid(1);
            if (step.startsWith('+'))
                EXPECT_EQ(cache.put(key, i), i) << c.what;
            else if (step.startsWith('?'))
                cache.find(key);
            else
                cache.peek(key);
        }
        EXPECT_EQ(cache.size(), size_t(c.kept.size())) << c.what;
        for (const QString& key : QStringList{"a", "b", "c", "d", "e", "m", "z"}) {
            EXPECT_EQ(cache.peek(key) != nullptr, c.kept.contains(key)) << c.what << ": " << key.toStdString();
        }
    }
}

TEST(LastUsedCache, KeepingAgainReplacesTheValue)
{
    LastUsedCache<int> cache(2);
    cache.put("a", 1);
    cache.put("a", 2);
    ASSERT_NE(cache.find("a"), nullptr);
    EXPECT_EQ(*cache.find("a"), 2);
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace tolvin
