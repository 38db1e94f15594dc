// The memory manager against glibc malloc/free and mimalloc, in one run.
// mimalloc is not linked but loaded with dlopen (RTLD_LOCAL): linking
// libmimalloc.so would make it interpose malloc/free for the whole process,
// so "glibc" and the manager's own chunks would silently become mimalloc too.
// bench-libs: tollgrove_memory
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "sdk/memory/memory.h"

namespace {

// Times each allocator through a small policy type with static Alloc and Free, so the same
// benchmark template is compiled once per allocator and the rows differ only in the calls made.
// Register loads mimalloc first, because its rows exist only if both its functions were found, and
// then pairs templates with policies, sizes and thread counts. The batch rows share one immutable
// plan of sizes and free order, built on first use. main registers the rows before running them,
// since RunSpecifiedBenchmarks sees only what is registered by then.
struct Ours {
  static void* Alloc(size_t n) { return MemAlloc(n); }
  static void Free(void* p) { MemFree(p); }
};

struct Glibc {
  static void* Alloc(size_t n) { return std::malloc(n); }
  static void Free(void* p) { std::free(p); }
};

// Calls go through pointers that stay null until LoadMimalloc succeeds, so no row may use this
// type before that. The indirect call is part of what its rows time.
struct Mimalloc {
  static void* Alloc(size_t n) { return alloc_fn(n); }
  static void Free(void* p) { free_fn(p); }
  static inline void* (*alloc_fn)(size_t) = nullptr;
  static inline void (*free_fn)(void*) = nullptr;
};

struct OursTemp {
  static void* Alloc(size_t n) { return MemAllocTemp(n); }
  static void Free(void* p) { MemFreeTemp(p); }
};

// The library handle is not closed on success, because the two pointers lead into its code for the
// rest of the run. RTLD_NOW resolves the library's symbols here rather than during a timed call.
bool LoadMimalloc() {
  void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  Mimalloc::alloc_fn = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_malloc"));
  Mimalloc::free_fn = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
  return Mimalloc::alloc_fn != nullptr && Mimalloc::free_fn != nullptr;
}

// (a) One allocation and its free, one size.
template <typename A>
void BM_Pair(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = A::Alloc(size);
    // Lets the pointer escape; otherwise the compiler may remove a malloc whose block is only
    // freed.
    benchmark::DoNotOptimize(p);
    A::Free(p);
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr int kBatch = 100000;

// Mixed sizes 16..1024 and a random free order, the same for every allocator.
struct BatchPlan {
  std::vector<size_t> sizes;
  std::vector<int> order;
  BatchPlan() : sizes(kBatch), order(kBatch) {
    // The fixed seed repeats the plan from run to run, but the distribution and shuffle algorithms
    // belong to the standard library, so another library may give a different plan.
    std::mt19937 random(42);
    // Both ends are included, so the mean is 520 bytes and a full batch holds about 52 MB per
    // thread before the first free.
    std::uniform_int_distribution<size_t> size(16, 1024);
    for (int i = 0; i < kBatch; ++i) {
      sizes[i] = size(random);
      order[i] = i;
    }
    std::shuffle(order.begin(), order.end(), random);
  }
};

// Initialization of a local static is thread-safe, so the four threads of a Batch4 row can all
// call this and then read the same plan without a lock.
const BatchPlan& Plan() {
  static const BatchPlan plan;
  return plan;
}

// (b), (c) Allocate 100,000 mixed blocks, touch each, free them in random order.
template <typename A>
void BM_Batch(benchmark::State& state) {
  // Fetched before the loop so that building the plan stays out of the timing.
  const BatchPlan& plan = Plan();
  std::vector<void*> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      void* p = A::Alloc(plan.sizes[i]);
      static_cast<char*>(p)[0] = static_cast<char>(i);
      blocks[i] = p;
    }
    // The order is a permutation of 0 to kBatch - 1, so each block is freed exactly once; a
    // repeated index would free one block twice and leak another.
    for (int i = 0; i < kBatch; ++i) A::Free(blocks[plan.order[i]]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// File-sized temporary buffers: first and last byte written, then freed.
template <typename A>
void BM_FileBuffer(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    char* p = static_cast<char*>(A::Alloc(size));
    p[0] = 1;
    // Needs a size of at least 1. The bytes in between stay untouched, so the row measures getting
    // and returning a buffer, not filling it.
    p[size - 1] = 2;
    benchmark::DoNotOptimize(p);
    A::Free(p);
  }
  state.SetItemsProcessed(state.iterations());
}

void PairSizes(benchmark::internal::Benchmark* b) {
  for (int size : {16, 64, 256, 1024, 4096}) b->Arg(size);
}

void FileSizes(benchmark::internal::Benchmark* b) {
  for (int size : {64 << 10, 256 << 10, 1 << 20, 4 << 20}) b->Arg(size);
}

void Register() {
  const bool mi = LoadMimalloc();
  if (!mi) std::fprintf(stderr, "libmimalloc.so.2 not found: mimalloc rows skipped\n");
  benchmark::RegisterBenchmark("Pair/ours", BM_Pair<Ours>)->Apply(PairSizes);
  benchmark::RegisterBenchmark("Pair/glibc", BM_Pair<Glibc>)->Apply(PairSizes);
  if (mi) benchmark::RegisterBenchmark("Pair/mimalloc", BM_Pair<Mimalloc>)->Apply(PairSizes);

  benchmark::RegisterBenchmark("Batch/ours", BM_Batch<Ours>)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Batch/glibc", BM_Batch<Glibc>)->Unit(benchmark::kMillisecond);
  if (mi) benchmark::RegisterBenchmark("Batch/mimalloc", BM_Batch<Mimalloc>)->Unit(benchmark::kMillisecond);

  // Four threads, each with a batch of its own. Its rounds against mimalloc:
  // --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
  // runs the repetitions of the rows in turn, so round i of each row ran at
  // about the same time (the machine's load varies between rounds).
  benchmark::RegisterBenchmark("Batch4/ours", BM_Batch<Ours>)
      ->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Batch4/glibc", BM_Batch<Glibc>)
      ->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
  if (mi) {
    benchmark::RegisterBenchmark("Batch4/mimalloc", BM_Batch<Mimalloc>)
        ->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
  }

  benchmark::RegisterBenchmark("FileBuffer/ours_temp", BM_FileBuffer<OursTemp>)->Apply(FileSizes);
  benchmark::RegisterBenchmark("FileBuffer/glibc", BM_FileBuffer<Glibc>)->Apply(FileSizes);
  if (mi) benchmark::RegisterBenchmark("FileBuffer/mimalloc", BM_FileBuffer<Mimalloc>)->Apply(FileSizes);
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
