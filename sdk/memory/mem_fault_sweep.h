// Test support over the allocation-failure injection: runs an operation with
// its 1st, 2nd, 3rd ... allocation failing until it runs with none failed,
// and checks after each run that nothing was leaked and that a result was
// either right or a failure, never a wrong result passed off as a success.
//
//   FaultSweep s = SweepAllocationFailures([] {
//     VString a("x");
//     if (!a.Append("y")) return kFaultRunFailed;
//     return a == "xy" ? kFaultRunRight : kFaultRunWrong;
//   });
//   EXPECT_TRUE(s.Clean());
//
// The operation must give back everything it takes before it returns (build
// and destroy its objects inside); run it once beforehand so that whatever is
// built on first use (log files, caches) is not counted as a leak.
#ifndef TOLLGROVE_SDK_MEMORY_MEM_FAULT_SWEEP_H_
#define TOLLGROVE_SDK_MEMORY_MEM_FAULT_SWEEP_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "sdk/memory/mem_fault.h"

// Whether this program's operator new is the memory manager's (defined for
// every program that links it): then a sweep must reach new's allocations
// too, and one that cannot skips points without saying so.
#ifdef TOLLGROVE_NEW_REPLACED
inline constexpr bool kFaultSweepExpectsNew = true;
#else
inline constexpr bool kFaultSweepExpectsNew = false;
#endif

// What one run of the operation reports.
enum FaultRunResult { kFaultRunFailed = 0, kFaultRunRight = 1, kFaultRunWrong = 2 };

struct FaultSweep {
  int points = 0;            // allocations that were failed in turn
  int failed_runs = 0;       // runs that reported a failure
  int wrong_runs = 0;        // runs with a wrong result
  int leaking_runs = 0;      // runs that did not give back every block
  int64_t first_bad = 0;     // the first n with a wrong result or a leak
  bool finished = false;     // a run with no failure injected came out right

  bool Clean() const { return finished && wrong_runs == 0 && leaking_runs == 0; }
};

// Does nothing: the default set-up and check of a sweep.
struct FaultNoStep {
  void operator()() const {}
  bool operator()(FaultRunResult) const { return true; }
};

// persistent: every allocation from the nth on fails (else only the nth).
// prepare() runs before each run and check(result) after it, both with the
// switch off; a false check counts the run as wrong (the state it left, such
// as a file on disk, is not one the operation may leave).
template <typename Operation, typename Prepare = FaultNoStep, typename Check = FaultNoStep>
FaultSweep SweepAllocationFailures(Operation operation, bool persistent = false,
                                   int64_t most = 200000, Prepare prepare = {},
                                   Check check = {}) {
  FaultSweep sweep;
  for (int64_t n = 1; n <= most; ++n) {
    prepare();
    MemFaultArm(n, persistent);
    FaultRunResult result = operation();
    bool triggered = MemFaultTriggered();
    MemFaultDisarm();
    int64_t live = MemFaultLiveBlocks();
    bool bad = false;
    if (live != 0) {
      ++sweep.leaking_runs;
      bad = true;
    }
    if (result == kFaultRunWrong || !check(result)) {
      ++sweep.wrong_runs;
      bad = true;
    }
    if (bad && sweep.first_bad == 0) sweep.first_bad = n;
    if (result == kFaultRunFailed) ++sweep.failed_runs;
    if (!triggered) {
      sweep.finished = result == kFaultRunRight;
      if (result == kFaultRunFailed) ++sweep.wrong_runs;  // failed with nothing injected
      break;
    }
    ++sweep.points;
  }
  MemFaultArm(0, false);  // leave nothing recorded for the next sweep
  MemFaultDisarm();
  return sweep;
}

// Both modes over one operation (run once first for what is built on first
// use), with the number of points printed under name, and a note when the
// program's new does not reach the switch (its allocations are never failed).
struct FaultSweepPair {
  FaultSweep once;   // only the nth allocation fails
  FaultSweep every;  // every allocation from the nth fails
  bool covers_new = false;  // the allocations made with new were among the points

  bool Clean() const {
    return once.Clean() && every.Clean() && once.points > 0 &&
           (covers_new || !kFaultSweepExpectsNew);
  }
  // What went wrong, for the test's message.
  std::string Describe() const {
    char text[320];
    std::snprintf(text, sizeof(text),
                  "nth: %d points, %d wrong, %d leaking, first at %lld, finished %d; "
                  "from nth: %d wrong, %d leaking, first at %lld, finished %d%s",
                  once.points, once.wrong_runs, once.leaking_runs,
                  static_cast<long long>(once.first_bad), once.finished, every.wrong_runs,
                  every.leaking_runs, static_cast<long long>(every.first_bad), every.finished,
                  covers_new ? "" : "; operator new not reached (its allocations skipped)");
    return text;
  }
};

template <typename Operation, typename Prepare = FaultNoStep, typename Check = FaultNoStep>
FaultSweepPair SweepBothWays(const char* name, Operation operation, Prepare prepare = {},
                             Check check = {}) {
  prepare();
  check(operation());
  FaultSweepPair pair;
  pair.covers_new = MemFaultCoversNew();
  pair.once = SweepAllocationFailures(operation, false, 200000, prepare, check);
  pair.every = SweepAllocationFailures(operation, true, 200000, prepare, check);
  std::printf("allocation-failure points: %-32s %d%s\n", name, pair.once.points,
              pair.covers_new ? "" : " (allocations made with new skipped: the runtime's own new)");
  return pair;
}

#endif  // TOLLGROVE_SDK_MEMORY_MEM_FAULT_SWEEP_H_
