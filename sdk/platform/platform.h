// The operating system behind one header. Everything the SDK and its
// programs need of the system (locks, time, files, code pages, debug output,
// the process's arguments, streams and temporary folders) is declared here.
// Per area, a portable file holds the rules every system shares (file.cpp,
// codepage.cpp, process.cpp, debug.cpp) and *_posix.cpp / *_windows.cpp hold
// only the system calls; the build takes the pair of the target system.
//
// Narrow paths given to these functions are in the process code page (see
// codepage section) and may use '\' separators; the implementation converts
// them to the system's form. Nothing here allocates through the SDK's memory
// manager except where stated, so the memory manager may use the lock section.
#ifndef TOLLGROVE_SDK_PLATFORM_PLATFORM_H_
#define TOLLGROVE_SDK_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Locks (locks_posix.cpp)
// ---------------------------------------------------------------------------

// A critical section with the Win32 semantics: recursive for the owning thread,
// one Leave per Enter. Storage is opaque so the header stays system-neutral.
// Must be initialised before use and deleted once; not copyable.
struct PlatCriticalSection {
  alignas(16) unsigned char storage[64];
};

void PlatInitCriticalSection(PlatCriticalSection* cs);
void PlatDeleteCriticalSection(PlatCriticalSection* cs);
void PlatEnterCriticalSection(PlatCriticalSection* cs);
// Returns true when the section was taken (or already held by this thread).
bool PlatTryEnterCriticalSection(PlatCriticalSection* cs);
void PlatLeaveCriticalSection(PlatCriticalSection* cs);

// Atomically stores value in *target and returns the previous value (full barrier).
// Inline: it sits on the memory manager's hot path (a call would cost as much
// as the exchange itself and force register saves around it).
inline int32_t PlatInterlockedExchange(volatile int32_t* target, int32_t value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// Gives up the rest of the time slice (Sleep(0)).
void PlatYieldTimeSlice();
// Tells the processor the thread waits in a spin loop (x86 pause): the
// waiter yields its core's resources to the other hardware thread and leaves
// the loop without a pipeline flush once the word changes.
inline void PlatSpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// ---------------------------------------------------------------------------
// Thread end (thread_end_posix.cpp)
// ---------------------------------------------------------------------------

// A per-thread value the system keeps, with a function that runs with the
// value when a thread that set one ends. For what a thread must hand back
// when it ends: on Windows (mingw) the C++ runtime's thread_local storage is
// emulated and torn down before its thread_local destructors run, so such a
// destructor no longer finds what its thread held. The function runs after
// the thread's thread_local destructors on POSIX (a pthread key; not for the
// main thread at exit) and from a fiber-local storage callback on Windows,
// where the emulated storage may already be gone: the function finds what it
// needs through its value. It must not end the process.
typedef void (*PlatThreadEndFunction)(void* value);
typedef intptr_t PlatThreadEndSlot;
// Creates a slot (never deleted); false when the system has none left.
bool PlatCreateThreadEndSlot(PlatThreadEndFunction function, PlatThreadEndSlot* slot);
// Sets the calling thread's value; with null, nothing runs at its end.
bool PlatSetThreadEndValue(PlatThreadEndSlot slot, void* value);

// ---------------------------------------------------------------------------
// Memory (memory_posix.cpp)
// ---------------------------------------------------------------------------

// Tells the system a freshly allocated block of size bytes will be used in
// full soon (file-sized buffers): huge pages where available. Only advice.
void PlatAdviseLargeBlock(void* block, size_t size);
// Gives the memory of the whole pages inside [block, block + size) back to the
// system; their contents are lost (undefined when read again) and they take no
// memory until written. For the part of a block the program owns and will not
// read again (text already parsed). Only advice: may do nothing.
void PlatDiscardPages(void* block, size_t size);
// For a program about to make about `bytes` of small allocations it keeps to
// the end (a tool's loaded set): the C library's heap grows once by that
// much, huge-page backed where available, so those blocks do not fault in
// 4 KiB at a time, and what is freed stays in the heap. Call it once, early,
// before any other thread runs. Only advice: may do nothing.
void PlatReserveHeap(size_t bytes);
// Whether PlatReserveHeap grew the heap (huge-page advised) for this program.
bool PlatHeapReserved();
// Address space straight from the system for a memory manager's chunks:
// size bytes (a multiple of 2 MiB), 2 MiB-aligned, reading as zeros and
// taking memory only as its pages are written; with huge, advised for huge
// pages where the system has them. Null when the system gives none that way
// (always on Windows, where the C runtime's heap serves instead).
void* PlatAllocRegion(size_t size, bool huge);
// Returns a region of PlatAllocRegion (the same size) to the system.
void PlatFreeRegion(void* region, size_t size);

// ---------------------------------------------------------------------------
// Time (time_posix.cpp)
// ---------------------------------------------------------------------------

// Milliseconds since an arbitrary start, monotonic, wrapping at 2^32.
uint32_t PlatGetTickCount();
// Monotonic performance counter and its frequency (ticks per second).
bool PlatQueryPerformanceCounter(int64_t* count);
bool PlatQueryPerformanceFrequency(int64_t* frequency);
// Multimedia timer: milliseconds, monotonic, wrapping at 2^32.
uint32_t PlatTimeGetTime();
// System time as a file time: 100 ns units since 1601-01-01 UTC.
uint64_t PlatGetSystemTimeAsFileTime();

struct PlatLocalTime {
  int year;
  int month;         // 1..12
  int day_of_week;   // 0 = Sunday
  int day;           // 1..31
  int hour;
  int minute;
  int second;
  int milliseconds;
};
// Local date and time split into parts.
void PlatGetLocalTime(PlatLocalTime* out);

// Saved thread affinity, restored by PlatRestoreThreadAffinity.
struct PlatAffinity {
  alignas(8) unsigned char storage[128];
  bool valid;
};
// Saves the calling thread's affinity into saved and pins the thread to one
// processor it may run on. Returns false (and leaves the thread as it was) on failure.
bool PlatPinThreadToOneProcessor(PlatAffinity* saved);
void PlatRestoreThreadAffinity(const PlatAffinity* saved);

// ---------------------------------------------------------------------------
// Files (file.cpp, file_posix.cpp)
// ---------------------------------------------------------------------------

// Opens a stream; path is narrow in the process code page, '\' taken as '/'.
// Returns null when the path cannot be converted or the file cannot be opened.
FILE* PlatOpenFile(const char* path, const char* mode);

enum : uint32_t {
  PLAT_ATTR_NORMAL = 0x80,      // exists, not a directory
  PLAT_ATTR_DIRECTORY = 0x10,
  PLAT_ATTR_INVALID = 0xFFFFFFFFu,  // does not exist or cannot be reached
};
// Attributes of a path (GetFileAttributesA shape).
uint32_t PlatGetFileAttributes(const char* path);
// Creates one directory level; false when it fails (already existing included).
bool PlatCreateDirectory(const char* path);
// Current directory in the process code page with the system's separators.
// Returns the length written (without terminator), 0 on failure or when it does not fit.
size_t PlatGetCurrentDirectory(char* buffer, size_t capacity);
// Changes the size of an open stream's file (flushes first).
bool PlatSetFileSize(FILE* stream, int64_t size);
// Hands a stream's buffered bytes to the system and, with sync, waits until
// they are on the device. False when any earlier write of the stream failed
// (a buffered write that "succeeded" is only proven here).
bool PlatFlushFile(FILE* stream, bool sync);
// Waits until the names in a folder (files made, renamed or removed there) are
// on the device, so a rename survives a power cut. False when the folder
// cannot be opened or synced; true where the system keeps names safe itself.
bool PlatSyncFolder(const char* path);
// 64-bit positioning of a stream.
bool PlatSeekFile(FILE* stream, int64_t offset, int origin);
int64_t PlatTellFile(FILE* stream);
// Removes a file.
bool PlatRemoveFile(const char* path);
// Last-modification time in seconds since 1970 UTC.
bool PlatGetFileModificationTime(const char* path, int64_t* seconds);
// The same for an open stream (its status, not its name).
bool PlatGetStreamModificationTime(FILE* stream, int64_t* seconds);
// The code page narrow paths are converted from (936 until set). The process
// code page's setter forwards here, since this layer sits below it.
void PlatSetPathCodePage(uint32_t code_page);
uint32_t PlatGetPathCodePage();

// ---- Private runtime files and file identity (file_posix.cpp) ----

// The user's folder for the state programs keep between runs ($XDG_STATE_HOME
// when absolute, else $HOME/.local/state; %LOCALAPPDATA% on Windows) in the
// path code page; the length written, 0 when there is none or it does not
// fit. Nothing is created.
size_t PlatGetUserStateFolder(char* buffer, size_t capacity);
// Makes path a folder only this user may enter: missing folders above it are
// made too (private as well); path itself must be a real folder (not a link)
// owned by the user and loses any access of others. False otherwise.
bool PlatMakePrivateFolder(const char* path);
// Opens path for writing ("w" or "a", 'b' / 't' allowed) without following a
// link: a link, a file with a second name or anything but a regular file is
// refused (null). "w" replaces what is there by a new file only this user may
// read; "a" makes such a file when none is there.
FILE* PlatOpenPrivateFile(const char* path, const char* mode);

// Which file a name leads to, and who may use it.
struct PlatFileStatus {
  bool regular = false;       // a regular file (not a folder, device, pipe)
  uint64_t device = 0;        // with inode: the file itself, whatever its name
  uint64_t inode = 0;
  uint32_t permissions = 0;   // permission bits (POSIX; 0 elsewhere)
  uint32_t owner = 0;         // user and group (POSIX; 0 elsewhere)
  uint32_t group = 0;
};
// The status of the file path names, links followed. False when nothing can
// be reached there.
bool PlatGetFileStatus(const char* path, PlatFileStatus* out);
// Gives an open stream's file the permission bits of status and, where the
// system lets this user, its owner and group. False when the permissions
// could not be set; true on systems without them.
bool PlatCopyFileAccess(FILE* stream, const PlatFileStatus& status);
// From now on a write past the process's file-size limit fails (EFBIG)
// instead of ending the process with a signal; nothing to do on Windows.
void PlatFailWritesPastFileSizeLimit();

// ---------------------------------------------------------------------------
// Code pages (codepage.cpp, codepage_posix.cpp)
// ---------------------------------------------------------------------------

// MultiByteToWideChar / WideCharToMultiByte shape: a length of -1 means the
// source is zero-terminated and the terminator is converted and counted; a
// capacity of 0 asks for the size needed; 0 means failure (unknown code page,
// no room). Unmappable characters become '?', invalid sequences U+FFFD.
int PlatMultiByteToWide(uint32_t code_page, const char* src, int src_length,
                        char16_t* dst, int dst_capacity);
int PlatWideToMultiByte(uint32_t code_page, const char16_t* src, int src_length,
                        char* dst, int dst_capacity);

// ---------------------------------------------------------------------------
// Debug output and debug window (debug.cpp, debug_record.cpp, debug_posix.cpp)
// ---------------------------------------------------------------------------

// OutputDebugStringA stand-in: one write of the text to standard error.
void PlatOutputDebugString(const char* text);

#include <cstdarg>
// vsnprintf with the C locale's number forms whatever the process locale
// ("%f" always prints '.'), for the calling thread; vsnprintf's result rules.
int PlatFormatTextV(char* buffer, size_t capacity, const char* format,
                    va_list args);

// One sender's byte stream cut into records, with no I/O of its own, so a
// receiver can read many senders a few bytes at a time (debug_record.cpp).
// Of each record's text the first keep_limit bytes are kept, in storage the
// reader owns (malloc, grown as the bytes come); the rest is counted only.
// Not copyable.
constexpr uint32_t PLAT_DEBUG_RECORD_KEEP = 65536;
class PlatDebugRecordReader {
 public:
  explicit PlatDebugRecordReader(uint32_t keep_limit = PLAT_DEBUG_RECORD_KEEP)
      : keep_limit_(keep_limit) {}
  ~PlatDebugRecordReader();
  PlatDebugRecordReader(const PlatDebugRecordReader&) = delete;
  PlatDebugRecordReader& operator=(const PlatDebugRecordReader&) = delete;

  // Takes bytes from data up to the end of the current record and returns how
  // many it took. Takes none while a complete record waits for Next, or once
  // the reader has failed.
  size_t Feed(const void* data, size_t size);
  // How many more bytes surely belong to the current record: the rest of the
  // header, else the rest of the text; 0 when it is complete. A caller that
  // reads no more than this at a time never reads past a record's end.
  uint32_t Wanted() const;
  // Drops the complete record and starts on the next one.
  void Next();

  bool complete() const { return header_have_ == 8 && seen_ == size_; }
  // Some bytes of a record came, not all of them.
  bool partial() const { return header_have_ > 0 && !complete(); }
  // No storage could be had for the kept text; the stream cannot go on.
  bool failed() const { return failed_; }
  // The complete record: its kind, the byte count the sender gave, and the
  // first kept() of those bytes.
  int32_t kind() const { return kind_; }
  uint32_t size() const { return size_; }
  const unsigned char* text() const { return text_; }
  uint32_t kept() const { return kept_; }

 private:
  const uint32_t keep_limit_;
  unsigned char header_[8] = {};
  uint32_t header_have_ = 0;
  int32_t kind_ = 0;
  uint32_t size_ = 0;
  uint32_t seen_ = 0;      // bytes of the text taken so far
  uint32_t kept_ = 0;      // of which stored
  unsigned char* text_ = nullptr;
  uint32_t capacity_ = 0;  // of text_
  bool failed_ = false;
};

// WM_COPYDATA stand-in. A "window" is a Unix-domain stream socket named after
// its title in the user's runtime directory. Find: a connect that succeeds.
// Send: kind (int32 LE), byte count (uint32 LE), bytes; then wait for the
// int32 LE answer.
typedef intptr_t PlatWindow;
constexpr PlatWindow PLAT_NO_WINDOW = -1;
PlatWindow PlatFindWindow(const char16_t* title);
// Sends one record and returns true with the receiver's answer in *answer.
// False when the receiver does not take and answer it within 5 seconds.
bool PlatSendCopyData(PlatWindow window, int32_t kind, const void* data,
                      uint32_t size, int32_t* answer);
void PlatCloseWindow(PlatWindow window);

// Receiver side (tools and tests): listens under a title. A stale socket of
// a receiver that died is replaced; a live one makes creation fail.
typedef intptr_t PlatWindowListener;
constexpr PlatWindowListener PLAT_NO_LISTENER = 0;
PlatWindowListener PlatCreateWindowListener(const char16_t* title);
// Many senders are served at once: a sender that stalls holds up no other,
// and records are handed out whole, the senders taken in turn.
// Waits up to timeout_ms for one record; on success fills kind and copies at
// most capacity bytes (and at most PLAT_DEBUG_RECORD_KEEP) into buffer, sets
// *size to the byte count sent, and replies with answer. Returns false on
// time-out, error or an interrupting signal (so a receiver loop can notice a
// stop request).
bool PlatReceiveCopyData(PlatWindowListener listener, int timeout_ms,
                         int32_t* kind, void* buffer, uint32_t capacity,
                         uint32_t* size, int32_t answer);
void PlatDestroyWindowListener(PlatWindowListener listener);

// ---------------------------------------------------------------------------
// Process (process.cpp, process_posix.cpp)
// ---------------------------------------------------------------------------

// The command line as UTF-8 on every system. On Windows the narrow argv is in
// the ANSI code page, which cannot hold every file name: *argc / *argv are
// replaced by the UTF-16 command line in UTF-8 (kept until the process ends).
// Elsewhere they already are UTF-8 and stay. Call once, at the top of main.
void PlatUseUtf8Arguments(int* argc, char*** argv);
// Standard output and error in binary mode, so a program writes the same
// bytes on every system ("\n" line ends); nothing to do on POSIX.
void PlatSetBinaryStandardStreams();
// Standard input in binary mode, for a program that reads raw bytes from it
// (a file given as "-"); nothing to do on POSIX.
void PlatSetBinaryStandardInput();
// Whether stream is a terminal (a console on Windows).
bool PlatIsTerminal(FILE* stream);
// Number of processors this process may run on (its affinity), at least 1.
int PlatProcessorCount();
// Makes a new folder that only this user may enter, in the system's folder
// for temporary files, named prefix followed by random characters. Its path
// (in the path code page, the system's separators) goes into buffer; the
// length written, 0 on failure or when it does not fit.
size_t PlatMakeTemporaryFolder(const char* prefix, char* buffer, size_t capacity);
// Removes an empty folder.
bool PlatRemoveFolder(const char* path);

#endif  // TOLLGROVE_SDK_PLATFORM_PLATFORM_H_
