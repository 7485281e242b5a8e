// The process keeps freed picture-sized blocks and reuses them from any
// thread, so a clip's pictures do not land on fresh pages.

#include "engine/core/memory_policy.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define TOLVIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVIN_SANITIZED 1
#endif
#endif

namespace {

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Page faults taken while a block of `size` bytes is allocated and written
// on a thread of its own (as a clip's decoder threads are new with each clip).
long faultsOfAFreshBlockOnANewThread(size_t size)
{
    long faults = 0;
    std::thread thread([&] {
        const long before = minorFaults();
        auto* block = static_cast<char*>(std::malloc(size));
        std::memset(block, 1, size);
        faults = minorFaults() - before;
        std::free(block);
    });
    thread.join();
    return faults;
}

}  // namespace

TEST(MemoryPolicy, AFreedPictureIsReusedByTheNextThreadWithoutFreshPages)
{
#if defined(TOLVIN_SANITIZED)
    GTEST_SKIP() << "the sanitizers' allocator has no such settings";
#endif
    // ctest runs each test in a process of its own, so nothing ran before this.
    ASSERT_TRUE(tolvin::engine::keepFreedMemoryForReuse());
    constexpr size_t kBlock = 24 * 1024 * 1024;  // a few 1080p pictures
    const size_t mapped = mallinfo2().hblkhd;
    auto* first = static_cast<char*>(std::malloc(kBlock));
    ASSERT_NE(first, nullptr);
    std::memset(first, 1, kBlock);
    EXPECT_EQ(mallinfo2().hblkhd, mapped) << "served from the heap, not a mapping of its own";
    std::free(first);

    // Its 6144 pages stay with the process: another thread reuses them. With
    // the C library's defaults the new thread gets a heap of its own, and
    // every page of the block faults again.
    EXPECT_LT(faultsOfAFreshBlockOnANewThread(kBlock), 64);
}
