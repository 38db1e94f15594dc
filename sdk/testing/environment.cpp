/*
 * Sets and removes variables in the environment of the running process, replacing a value already
 * there, so programs the test starts afterwards inherit the change.
 */
#include "sdk/testing/environment.h"

#include <cstdlib>

namespace tgtest {

const char* DecimalCommaLocale() {
#ifdef _WIN32
  return "German_Germany.1252";
#else
  return "de_DE.UTF-8";
#endif
}

bool SetEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  return _putenv_s(name.c_str(), value.c_str()) == 0;
#else
  return setenv(name.c_str(), value.c_str(), 1) == 0;
#endif
}

bool UnsetEnv(const std::string& name) {
#ifdef _WIN32
  return _putenv_s(name.c_str(), "") == 0;
#else
  return unsetenv(name.c_str()) == 0;
#endif
}

}  // namespace tgtest
