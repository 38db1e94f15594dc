/*
 * Loads a whole script file into one buffer for the readers' Open and logs what went wrong to the
 * file module's error log, with the result code keeping an empty file apart from a failed one.
 */
#include "sdk/script/script_tokenizer.h"

#include "sdk/file/file_module.h"
#include "sdk/log/vlog.h"
#include "sdk/memory/memory.h"

namespace script_internal {

void LogScriptError(const char* message) {
  if (VLog* log = GetFileErrorLog()) LogPrintf(log, "%s", message);
}

ScriptLoad LoadScriptText(VFile* file, const ScriptLoadMessages& messages, uint8_t** buffer,
                          int32_t* length) {
  const int32_t size = file->GetFileLength();
  if (size == 0) {
    LogScriptError(messages.empty);
    return ScriptLoad::kEmpty;
  }
  // A negative length still gets a buffer so that it fails as a short read.
  uint8_t* bytes = static_cast<uint8_t*>(MemAlloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (bytes == nullptr) {
    LogScriptError(messages.no_memory);
    return ScriptLoad::kFailed;
  }
  int32_t read = 0;
  // The size test comes first so that Read never gets a negative count; on failure the caller's
  // outputs stay untouched.
  if (size < 0 || !file->Read(bytes, size, &read) || read < size) {
    MemFree(bytes);
    LogScriptError(messages.short_read);
    return ScriptLoad::kFailed;
  }
  *buffer = bytes;
  *length = size;
  return ScriptLoad::kLoaded;
}

}  // namespace script_internal
