// Thread-end values on POSIX: a pthread key and its destructor.
#include <pthread.h>

#include "sdk/platform/platform.h"

// One slot wraps one pthread key, which all threads share while each keeps its own value.
static_assert(sizeof(pthread_key_t) <= sizeof(PlatThreadEndSlot), "a key must fit the slot");

bool PlatCreateThreadEndSlot(PlatThreadEndFunction function, PlatThreadEndSlot* slot) {
  pthread_key_t key;
  if (pthread_key_create(&key, function) != 0) return false;
  *slot = static_cast<PlatThreadEndSlot>(key);
  return true;
}

// Storing null cancels the call, since pthreads skips the destructor for null values.
bool PlatSetThreadEndValue(PlatThreadEndSlot slot, void* value) {
  return pthread_setspecific(static_cast<pthread_key_t>(slot), value) == 0;
}
