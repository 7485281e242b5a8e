#include "engine/core/memory_policy.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace tolvin::engine {

bool keepFreedMemoryForReuse()
{
#if defined(M_ARENA_MAX) && defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // glibc. Setting a threshold fixes both: glibc stops raising them on its
    // own. A refusal (as under a sanitizer's allocator) leaves the defaults,
    // which only cost time.
    constexpr int kMmapThreshold = 32 * 1024 * 1024;  // glibc's largest on 64-bit
    constexpr int kTrimThreshold = 128 * 1024 * 1024;  // more than a clip's read-ahead and pictures
    const bool oneHeap = mallopt(M_ARENA_MAX, 1) == 1;  // what one thread frees, the next clip's threads reuse
    const bool mmapThreshold = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
    const bool trimThreshold = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    return oneHeap && mmapThreshold && trimThreshold;
#else
    return false;
#endif
}

}  // namespace tolvin::engine
