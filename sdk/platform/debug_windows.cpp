// Debug output and the debug window on Windows.
//
// Debug output goes to the debugger (OutputDebugStringA) and, as on POSIX,
// in one write to standard error, so a console or a test that captures the
// stream sees it too.
//
// A debug window is a real window found by its title; one record is a
// WM_COPYDATA message (kind in dwData, the bytes in lpData) whose result is
// the receiver's answer. The sender waits at most 5 seconds. The receiver
// side is a message-only window (it needs no desktop, so it works in a
// service or a console session without one) created and pumped by a thread
// of its own; the window procedure hands each record to PlatReceiveCopyData
// and answers with what that call was given. Senders at once wait in the
// window's message queue (each SendMessageTimeoutW is handled in turn, none
// lost), so no connection handling of our own is needed here. Finding a
// window looks at the top-level windows first, then at the message-only ones.
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk/platform/platform.h"

namespace {

// How long a sender waits for the receiver to take and answer one record.
constexpr UINT kSendTimeoutMs = 5000;
// How long the window procedure holds a record nobody takes: longer than
// the sender waits, so a sender never mistakes the give-up answer for one.
constexpr DWORD kHoldTimeoutMs = kSendTimeoutMs + 1000;

constexpr wchar_t kWindowClass[] = L"TollgroveCopyDataReceiver";
constexpr UINT kQuitMessage = WM_APP + 1;

// A title must be one name: not empty, not "." or "..", no '/' (the same
// rule as the POSIX build, where the title names a socket file).
bool ValidTitle(const char16_t* title) {
  if (title == nullptr || title[0] == 0) return false;
  if (title[0] == u'.' && (title[1] == 0 || (title[1] == u'.' && title[2] == 0))) return false;
  for (const char16_t* p = title; *p != 0; ++p) {
    if (*p == u'/') return false;
  }
  return true;
}

struct Listener {
  HANDLE thread;
  HANDLE ready;          // set once the window exists (or failed)
  HWND window;
  wchar_t* title;
  CRITICAL_SECTION lock;
  CONDITION_VARIABLE changed;
  bool stopping;
  // The record being delivered by the window procedure, null when none.
  const COPYDATASTRUCT* pending;
  bool served;
  int32_t answer;
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTW* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  Listener* l = reinterpret_cast<Listener*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_COPYDATA && l != nullptr) {
    const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    EnterCriticalSection(&l->lock);
    l->pending = data;
    l->served = false;
    WakeAllConditionVariable(&l->changed);
    const ULONGLONG deadline = GetTickCount64() + kHoldTimeoutMs;
    while (!l->served && !l->stopping) {
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) break;
      SleepConditionVariableCS(&l->changed, &l->lock, static_cast<DWORD>(deadline - now));
    }
    const bool served = l->served;
    const int32_t answer = l->answer;
    l->pending = nullptr;
    LeaveCriticalSection(&l->lock);
    // A record nobody took is answered 0 (the sender has given up by then).
    return served ? static_cast<LRESULT>(answer) : 0;
  }
  if (message == kQuitMessage) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool RegisterReceiverClass() {
  WNDCLASSEXW wc;
  std::memset(&wc, 0, sizeof(wc));
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

DWORD WINAPI ReceiverThread(void* param) {
  Listener* l = static_cast<Listener*>(param);
  l->window = CreateWindowExW(0, kWindowClass, l->title, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), l);
  SetEvent(l->ready);
  if (l->window == nullptr) return 1;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

void FreeListener(Listener* l) {
  if (l->ready != nullptr) CloseHandle(l->ready);
  if (l->thread != nullptr) CloseHandle(l->thread);
  DeleteCriticalSection(&l->lock);
  std::free(l->title);
  std::free(l);
}

}  // namespace

// ---- debug output ---------------------------------------------------------------

void PlatOutputDebugString(const char* text) {
  if (text == nullptr) return;
  OutputDebugStringA(text);
  const char* p = text;
  size_t left = std::strlen(text);
  // One write in practice; the loop only finishes a write cut short.
  while (left > 0) {
    const unsigned chunk = left > 0x40000000u ? 0x40000000u : static_cast<unsigned>(left);
    const int n = _write(2, p, chunk);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// ---- sender ---------------------------------------------------------------------

PlatWindow PlatFindWindow(const char16_t* title) {
  if (!ValidTitle(title)) return PLAT_NO_WINDOW;
  const wchar_t* name = reinterpret_cast<const wchar_t*>(title);
  HWND window = FindWindowW(nullptr, name);
  if (window == nullptr) window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, name);
  return window == nullptr ? PLAT_NO_WINDOW : reinterpret_cast<PlatWindow>(window);
}

bool PlatSendCopyData(PlatWindow window, int32_t kind, const void* data, uint32_t size,
                      int32_t* answer) {
  if (window == PLAT_NO_WINDOW || window == 0) return false;
  if (data == nullptr && size != 0) return false;
  COPYDATASTRUCT cds;
  cds.dwData = static_cast<ULONG_PTR>(static_cast<uint32_t>(kind));
  cds.cbData = size;
  cds.lpData = const_cast<void*>(data);
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(reinterpret_cast<HWND>(window), WM_COPYDATA, 0,
                          reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                          kSendTimeoutMs, &result) == 0) {
    return false;
  }
  if (answer != nullptr) *answer = static_cast<int32_t>(static_cast<uint32_t>(result));
  return true;
}

// A found window is only a handle; nothing to release.
void PlatCloseWindow(PlatWindow) {}

// ---- receiver -------------------------------------------------------------------

PlatWindowListener PlatCreateWindowListener(const char16_t* title) {
  if (!ValidTitle(title) || !RegisterReceiverClass()) return PLAT_NO_LISTENER;
  // One live receiver per title: a second one would never be found.
  if (PlatFindWindow(title) != PLAT_NO_WINDOW) return PLAT_NO_LISTENER;
  Listener* l = static_cast<Listener*>(std::calloc(1, sizeof(Listener)));
  if (l == nullptr) return PLAT_NO_LISTENER;
  InitializeCriticalSection(&l->lock);
  InitializeConditionVariable(&l->changed);
  size_t units = 0;
  while (title[units] != 0) ++units;
  l->title = static_cast<wchar_t*>(std::malloc((units + 1) * sizeof(wchar_t)));
  l->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (l->title == nullptr || l->ready == nullptr) {
    FreeListener(l);
    return PLAT_NO_LISTENER;
  }
  std::memcpy(l->title, title, (units + 1) * sizeof(wchar_t));
  l->thread = CreateThread(nullptr, 0, ReceiverThread, l, 0, nullptr);
  if (l->thread == nullptr) {
    FreeListener(l);
    return PLAT_NO_LISTENER;
  }
  WaitForSingleObject(l->ready, INFINITE);
  if (l->window == nullptr) {
    WaitForSingleObject(l->thread, INFINITE);
    FreeListener(l);
    return PLAT_NO_LISTENER;
  }
  return reinterpret_cast<PlatWindowListener>(l);
}

bool PlatReceiveCopyData(PlatWindowListener listener, int timeout_ms, int32_t* kind,
                         void* buffer, uint32_t capacity, uint32_t* size, int32_t answer) {
  Listener* l = reinterpret_cast<Listener*>(listener);
  if (l == nullptr || (buffer == nullptr && capacity != 0)) return false;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
  EnterCriticalSection(&l->lock);
  while (l->pending == nullptr || l->served) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline || l->stopping) {
      LeaveCriticalSection(&l->lock);
      return false;
    }
    SleepConditionVariableCS(&l->changed, &l->lock, static_cast<DWORD>(deadline - now));
  }
  const COPYDATASTRUCT* data = l->pending;
  const uint32_t count = data->cbData;
  // As on POSIX, at most PLAT_DEBUG_RECORD_KEEP bytes of a record are kept.
  if (capacity > PLAT_DEBUG_RECORD_KEEP) capacity = PLAT_DEBUG_RECORD_KEEP;
  const uint32_t kept = count < capacity ? count : capacity;
  if (kept > 0 && data->lpData != nullptr) std::memcpy(buffer, data->lpData, kept);
  if (kind != nullptr) *kind = static_cast<int32_t>(static_cast<uint32_t>(data->dwData));
  if (size != nullptr) *size = count;
  l->answer = answer;
  l->served = true;
  WakeAllConditionVariable(&l->changed);
  LeaveCriticalSection(&l->lock);
  return true;
}

void PlatDestroyWindowListener(PlatWindowListener listener) {
  Listener* l = reinterpret_cast<Listener*>(listener);
  if (l == nullptr) return;
  EnterCriticalSection(&l->lock);
  l->stopping = true;
  WakeAllConditionVariable(&l->changed);
  LeaveCriticalSection(&l->lock);
  PostMessageW(l->window, kQuitMessage, 0, 0);
  WaitForSingleObject(l->thread, INFINITE);
  FreeListener(l);
}
