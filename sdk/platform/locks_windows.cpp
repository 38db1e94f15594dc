// Critical sections and spin-lock primitives on Windows: the system's own
// critical section (recursive for its owner, one leave per enter), kept in
// the header's opaque storage.
#include <windows.h>

#include "sdk/platform/platform.h"

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(PlatCriticalSection::storage),
              "PlatCriticalSection storage too small");
static_assert(alignof(CRITICAL_SECTION) <= alignof(PlatCriticalSection),
              "PlatCriticalSection storage under-aligned");

namespace {

CRITICAL_SECTION* Of(PlatCriticalSection* cs) {
  return reinterpret_cast<CRITICAL_SECTION*>(cs->storage);
}

}  // namespace

void PlatInitCriticalSection(PlatCriticalSection* cs) {
  // A short spin before sleeping, as the memory manager's sections are held briefly.
  InitializeCriticalSectionAndSpinCount(Of(cs), 1000);
}

void PlatDeleteCriticalSection(PlatCriticalSection* cs) { DeleteCriticalSection(Of(cs)); }

void PlatEnterCriticalSection(PlatCriticalSection* cs) { EnterCriticalSection(Of(cs)); }

bool PlatTryEnterCriticalSection(PlatCriticalSection* cs) {
  return TryEnterCriticalSection(Of(cs)) != FALSE;
}

void PlatLeaveCriticalSection(PlatCriticalSection* cs) { LeaveCriticalSection(Of(cs)); }

void PlatYieldTimeSlice() { Sleep(0); }
