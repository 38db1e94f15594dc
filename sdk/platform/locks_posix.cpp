// Critical sections and spin-lock primitives on POSIX threads.
#include <pthread.h>
#include <sched.h>

#include "sdk/platform/platform.h"

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(PlatCriticalSection::storage),
              "PlatCriticalSection storage too small for a pthread mutex");
static_assert(alignof(pthread_mutex_t) <= 16, "PlatCriticalSection storage misaligned");

pthread_mutex_t* MutexOf(PlatCriticalSection* cs) {
  return reinterpret_cast<pthread_mutex_t*>(cs->storage);
}

}  // namespace

// A recursive mutex gives the Win32 rule: the owner may enter again and
// leaves once per enter.
void PlatInitCriticalSection(PlatCriticalSection* cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(MutexOf(cs), &attr);
  pthread_mutexattr_destroy(&attr);
}

void PlatDeleteCriticalSection(PlatCriticalSection* cs) {
  pthread_mutex_destroy(MutexOf(cs));
}

void PlatEnterCriticalSection(PlatCriticalSection* cs) {
  pthread_mutex_lock(MutexOf(cs));
}

bool PlatTryEnterCriticalSection(PlatCriticalSection* cs) {
  return pthread_mutex_trylock(MutexOf(cs)) == 0;
}

void PlatLeaveCriticalSection(PlatCriticalSection* cs) {
  pthread_mutex_unlock(MutexOf(cs));
}

void PlatYieldTimeSlice() { sched_yield(); }
