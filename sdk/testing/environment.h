// Environment variables for tests, the same call on every system.
#ifndef TOLLGROVE_SDK_TESTING_ENVIRONMENT_H_
#define TOLLGROVE_SDK_TESTING_ENVIRONMENT_H_

#include <string>

namespace tgtest {

// Sets name to value for this process; false on failure.
bool SetEnv(const std::string& name, const std::string& value);
// Removes name from this process's environment; false on failure.
bool UnsetEnv(const std::string& name);

// This system's name of the German locale (a decimal comma), for tests of
// the C-locale rules: "de_DE.UTF-8", on Windows "German_Germany.1252".
const char* DecimalCommaLocale();

}  // namespace tgtest

#endif  // TOLLGROVE_SDK_TESTING_ENVIRONMENT_H_
