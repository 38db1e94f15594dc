// The portable part of the process functions: keeping converted arguments.
#include <string>
#include <vector>

#include "sdk/text/utf16.h"
#include "sdk/platform/platform.h"
#include "sdk/platform/platform_internal.h"

namespace platform_internal {

void KeepUtf8Arguments(const char16_t* const* wide, int count, int* argc, char*** argv) {
  // Kept for the life of the process, as the runtime keeps its own argv.
  static std::vector<std::string>* texts = new std::vector<std::string>();
  static std::vector<char*>* pointers = new std::vector<char*>();
  texts->clear();
  pointers->clear();
  for (int i = 0; i < count; ++i) texts->push_back(vtext::Utf16ToUtf8(wide[i]));
  for (std::string& text : *texts) pointers->push_back(text.data());
  pointers->push_back(nullptr);
  *argc = count;
  *argv = pointers->data();
}

}  // namespace platform_internal
