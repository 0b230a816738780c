// Large working arrays ask the kernel for transparent huge pages: page
// faults, not arithmetic, dominate the cost of touching tens of fresh
// megabytes, and one 2 MiB page replaces 512 faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>

#include <cstdlib>
#endif

namespace quorvel {

inline void adviseHugePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(QUORVEL_NO_HUGEPAGES)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
  // Only advice: where the kernel declines, normal pages are used.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// reserve() plus the advice, before any element is written.
template <typename T>
void reserveLarge(std::vector<T>& v, size_t count) {
  v.reserve(count);
  adviseHugePages(v.data(), v.capacity() * sizeof(T));
}

// Hands the free pages of the calling thread's malloc arena, and of the
// others' free lists, back to the system. glibc keeps what a thread freed
// for that thread's next allocations: malloc_trim releases free chunks and
// the main arena's top, but not the top of a thread's own heap, where a
// finished globe's working arrays (tens of MB) end up, and glibc's moving
// trim threshold stays above that. So the threshold is lowered for one
// free of this thread's, which trims its heap, and then set where the
// moving one would settle. Both thresholds are pinned at the values glibc
// moves them to after the first large block is freed (so allocation goes
// on as before). Costs page faults on the next large allocation: for a
// thread about to rest, never between jobs. True when memory was released;
// a no-op (false) on other C libraries.
inline bool releaseFreedMemory() {
#if defined(__GLIBC__)
  // glibc's ceiling for its moving mmap threshold (DEFAULT_MMAP_THRESHOLD_MAX).
  constexpr int kMmapThreshold = static_cast<int>(4 * 1024 * 1024 * sizeof(long));
  constexpr size_t kTrimmingFree = 256 * 1024;  // at least glibc's 64 KiB that makes free() trim
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, 0);
  void* volatile block = malloc(kTrimmingFree);
  free(block);
  mallopt(M_TRIM_THRESHOLD, 2 * kMmapThreshold);
  return malloc_trim(0) != 0;
#else
  return false;
#endif
}

}  // namespace quorvel
