// Thread-end values on Windows: fiber-local storage, whose callback the
// system runs with the thread's value when the thread ends (before the
// DLL_THREAD_DETACH notifications, and so before mingw's thread_local
// destructors).
#include <windows.h>

#include "sdk/platform/platform.h"

namespace {

// The callbacks' functions, one per slot: a callback has the system's
// calling convention and takes only the value.
constexpr int kMaxSlots = 8;
PlatThreadEndFunction g_functions[kMaxSlots];
LONG g_used = 0;

template <int N>
void WINAPI Callback(void* value) {
  if (value != nullptr) g_functions[N](value);
}

PFLS_CALLBACK_FUNCTION CallbackOf(int index) {
  static constexpr PFLS_CALLBACK_FUNCTION callbacks[kMaxSlots] = {
      Callback<0>, Callback<1>, Callback<2>, Callback<3>,
      Callback<4>, Callback<5>, Callback<6>, Callback<7>};
  return callbacks[index];
}

}  // namespace

bool PlatCreateThreadEndSlot(PlatThreadEndFunction function, PlatThreadEndSlot* slot) {
  const LONG index = InterlockedIncrement(&g_used) - 1;
  if (index >= kMaxSlots || function == nullptr) return false;
  g_functions[index] = function;
  const DWORD fls = FlsAlloc(CallbackOf(static_cast<int>(index)));
  if (fls == FLS_OUT_OF_INDEXES) return false;
  *slot = static_cast<PlatThreadEndSlot>(fls);
  return true;
}

bool PlatSetThreadEndValue(PlatThreadEndSlot slot, void* value) {
  return FlsSetValue(static_cast<DWORD>(slot), value) != FALSE;
}
