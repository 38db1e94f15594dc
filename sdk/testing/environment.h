// Environment variables for tests, the same call on every system.
#ifndef TOLLGROVE_SDK_TESTING_ENVIRONMENT_H_
#define TOLLGROVE_SDK_TESTING_ENVIRONMENT_H_

#include <string>

namespace tgtest {

// Sets name to value for this process; false on failure.
bool SetEnv(const std::string& name, const std::string& value);
// Removes name from this process's environment; false on failure.
bool UnsetEnv(const std::string& name);

}  // namespace tgtest

#endif  // TOLLGROVE_SDK_TESTING_ENVIRONMENT_H_
