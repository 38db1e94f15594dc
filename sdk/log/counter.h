// The SDK's clock, frame counter, calendar and random helpers.
//
// The microsecond clock reads the performance counter unless a VCounter
// calibration found it off by more than 200 ms, in which case it falls back to
// the multimedia timer, and from there (same test) to the local system time.
// The fallbacks are sticky for the process. No lock: one thread at a time.
#ifndef TOLLGROVE_SDK_LOG_COUNTER_H_
#define TOLLGROVE_SDK_LOG_COUNTER_H_

#include <cstdint>

// Microseconds from the selected source; 0 when the performance counter fails.
uint64_t GetMicroseconds();
// GetMicroseconds() / 1000.
int64_t GetMilliseconds();
// The low 32 bits of GetMicroseconds(), divided by 1000 (0 .. 4,294,967;
// starts again every 2^32 microseconds).
uint32_t GetMilliseconds32();
// The raw performance counter, read with the thread pinned to one processor;
// the thread's affinity afterwards is what it was before. 0 on failure.
int64_t ReadPerformanceCounter();
// Seconds since 1970-01-01 UTC; also stored through out when given.
int64_t GetTime64(int64_t* out = nullptr);
// Fills each given pointer from the current local time (weekday 0 = Sunday);
// null pointers are skipped.
void GetLocalDateTime(uint16_t* year, uint16_t* month, uint16_t* day,
                      uint16_t* weekday, uint16_t* hour, uint16_t* minute,
                      uint16_t* second);

// Frame-rate counter. Construction calibrates the clock choice and takes at
// least half a second of wall time. Copyable (plain values).
class VCounter {
 public:
  VCounter();
  virtual ~VCounter();

  // lastTime = low 32 bits of GetMilliseconds(), rate 60, no frames; true.
  bool Start();
  // Same as Start.
  bool Restart();
  // Counts a frame; more than 1000 ms after lastTime recomputes the rate
  // (frames * 1000 / elapsed ms) and sets *updated (when given). Always true.
  bool Tick(bool* updated = nullptr);

  // Frames per second; 60 until the first update.
  float rate() const { return rate_; }
  uint32_t frame_count() const { return frameCount_; }
  uint32_t last_time() const { return lastTime_; }

 private:
  uint32_t lastTime_;    // ms (low 32 bits of GetMilliseconds) of the last update
  uint32_t frameCount_;  // frames since lastTime_
  float rate_;           // frames per second
};

// Seeds NextRandom with (seconds since 1970, low 32 bits) + 1 and the runtime
// generator with the low 32 bits of the time. Always true.
bool InitRandom();
// Minimal-standard generator: seed = seed * 16807 mod 2147483647 (seed
// 765983 until InitRandom); returns the new seed.
uint32_t NextRandom();
// minimum + rand() % (maximum - minimum + 1); the caller passes maximum >= minimum.
int32_t RandomInRange(int32_t minimum, int32_t maximum);

// Clock internals made visible so tests can drive the clock without waiting.
// Not for production code.
struct VClockSources {
  bool (*query_frequency)(int64_t* frequency);  // performance-counter frequency
  bool (*query_counter)(int64_t* count);        // performance counter
  uint32_t (*multimedia_ms)();                  // multimedia timer, ms
  uint64_t (*local_file_time)();                // local time, 100 ns since 1601
};
// Replaces the time sources (null: the system's) and resets the clock state
// (frequency pending, no fallback selected).
void SetClockSourcesForTesting(const VClockSources* sources);
// The clock's source selection.
bool ClockUsesMultimediaTimer();
bool ClockUsesSystemTime();
// Current seed of NextRandom; SetRandomSeedForTesting replaces it.
uint32_t GetRandomSeed();
void SetRandomSeedForTesting(uint32_t seed);

#endif  // TOLLGROVE_SDK_LOG_COUNTER_H_
