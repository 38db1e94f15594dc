// Work spread over the machine's processors that a system short of threads or
// memory cannot end: where a thread cannot be started, its work is done by the
// threads that did start, or here, so the result is the same, only later.
// (A std::thread that fails to start throws; one left joinable when its owner
// unwinds ends the program.)
#ifndef TOLLGROVE_REGION_PARALLEL_H_
#define TOLLGROVE_REGION_PARALLEL_H_

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// At most this many threads work on one job: more only contend.
inline int WorkerCount(int pieces, int most) {
  const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, std::min({pieces, most, hardware}));
}

// Runs f(first, last, piece) over [0, n) in pieces of `grain` (the last one
// shorter) on up to `most` threads, this one among them; the threads take
// pieces from a shared counter, so the pieces run in no fixed order and one
// thread may run many. Returns when every piece has run.
template <class F>
void ParallelFor(int n, int grain, int most, F&& f) {
  if (n <= 0) return;
  const int pieces = (n + grain - 1) / grain;
  const int threads = WorkerCount(pieces, most);
  if (threads <= 1) {
    for (int p = 0; p < pieces; ++p) f(p * grain, std::min(n, (p + 1) * grain), p);
    return;
  }
  std::atomic<int> next{0};
  const auto work = [&] {
    for (int p = next++; p < pieces; p = next++) f(p * grain, std::min(n, (p + 1) * grain), p);
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(static_cast<size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (...) {
    // Fewer helpers: the counter hands their pieces to the rest.
  }
  work();
  for (std::thread& t : helpers) t.join();
}

// A job run on a thread of its own, or here at once when no thread can be
// started. Join() waits for it; so does the destructor. Not copyable.
class BackgroundJob {
 public:
  BackgroundJob() = default;
  template <class F>
  explicit BackgroundJob(F&& f) {
    Start(std::forward<F>(f));
  }
  ~BackgroundJob() { Join(); }
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Starts f (the previous job, if any, is waited for first).
  template <class F>
  void Start(F&& f) {
    Join();
    using Job = std::decay_t<F>;
    Job* job = new (std::nothrow) Job(std::forward<F>(f));
    if (job == nullptr) {
      f();  // not moved from: a failed nothrow new constructs nothing
      return;
    }
    try {
      thread_ = std::thread([job] {
        (*job)();
        delete job;
      });
    } catch (...) {
      (*job)();
      delete job;
    }
  }
  // Waits for the job; nothing when none runs.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

#endif  // TOLLGROVE_REGION_PARALLEL_H_
