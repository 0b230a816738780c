// Large working arrays ask the kernel for transparent huge pages: page
// faults, not arithmetic, dominate the cost of touching tens of fresh
// megabytes, and one 2 MiB page replaces 512 faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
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

// Blocks of megabytes that live for one stage only (a decoder's unit of
// rows) come straight from the kernel and go straight back. Through malloc,
// the first such block raises glibc's mmap threshold to its size, and the
// next stage's arrays then stay in the heap after they are freed: the
// call's peak becomes the sum of both stages.
struct PagesRelease {
  size_t mappedBytes = 0;  // 0: the block came from malloc
  void operator()(void* block) const noexcept {
#if defined(__linux__)
    if (mappedBytes != 0) {
      munmap(block, mappedBytes);
      return;
    }
#endif
    std::free(block);
  }
};

template <typename T>
using PageArray = std::unique_ptr<T[], PagesRelease>;

// `count` zeroed elements (the kernel's pages are zero until written, so
// rows never written cost nothing); null when the memory is not there.
template <typename T>
PageArray<T> allocatePages(size_t count) noexcept {
  static_assert(std::is_trivially_copyable_v<T>, "raw pixel storage only");
  if (count > SIZE_MAX / sizeof(T)) return PageArray<T>(nullptr, PagesRelease{});
  const size_t bytes = count * sizeof(T);
#if defined(__linux__)
  if (bytes >= (size_t{1} << 20)) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return PageArray<T>(nullptr, PagesRelease{});
    return PageArray<T>(static_cast<T*>(block), PagesRelease{bytes});
  }
#endif
  return PageArray<T>(static_cast<T*>(std::calloc(bytes == 0 ? 1 : bytes, 1)), PagesRelease{});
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
