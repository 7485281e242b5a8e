#include "memory_policy.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tolvin::engine {

void keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // Setting a threshold fixes both: glibc stops raising them on its own.
    // A refusal (as under a sanitizer's allocator) leaves the defaults, which
    // only cost time.
    constexpr int kMmapThreshold = 32 * 1024 * 1024;   // glibc's largest on 64-bit
    constexpr int kTrimThreshold = 128 * 1024 * 1024;  // more than a clip's read-ahead and pictures
    mallopt(M_ARENA_MAX, 1);  // what one thread frees, the next clip's threads reuse
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

}  // namespace tolvin::engine
