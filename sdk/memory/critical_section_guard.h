// Holds a critical section for the duration of a scope.
#ifndef TOLLGROVE_SDK_MEMORY_CRITICAL_SECTION_GUARD_H_
#define TOLLGROVE_SDK_MEMORY_CRITICAL_SECTION_GUARD_H_

#include "sdk/platform/platform.h"

// Enters the section on construction and leaves it on destruction (when the
// pointer is not null). Does not own the section. Not copyable.
class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(PlatCriticalSection* section) : section_(section) {
    if (section_ != nullptr) PlatEnterCriticalSection(section_);
  }
  ~CriticalSectionGuard() {
    if (section_ != nullptr) PlatLeaveCriticalSection(section_);
  }

  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  PlatCriticalSection* section_;
};

#endif  // TOLLGROVE_SDK_MEMORY_CRITICAL_SECTION_GUARD_H_
