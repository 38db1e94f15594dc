// The processors the calling thread may run on, the same call on every
// system, for tests that check code which pins a thread and restores it.
#ifndef TOLLGROVE_SDK_TESTING_PROCESSORS_H_
#define TOLLGROVE_SDK_TESTING_PROCESSORS_H_

#include <vector>

namespace tgtest {

// The calling thread's processor numbers in increasing order; empty when the
// system does not say.
std::vector<int> ThreadProcessors();

}  // namespace tgtest

#endif  // TOLLGROVE_SDK_TESTING_PROCESSORS_H_
