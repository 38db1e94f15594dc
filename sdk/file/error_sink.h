// The error sink: the last messages the file module's error log received,
// kept in memory per thread beside the log file, so a tool or a test can show
// or check the SDK's own failure messages without reading "VF.log" back. The
// log file writes exactly what it wrote before; the sink only listens.
//
// Each thread has its own ring of the last kErrorSinkCapacity messages, each
// cut to kErrorSinkMessageSize - 1 bytes; a message reaches the sink of the
// thread that logged it. No locks: a thread only ever touches its own ring.
#ifndef TOLLGROVE_SDK_FILE_ERROR_SINK_H_
#define TOLLGROVE_SDK_FILE_ERROR_SINK_H_

#include "sdk/log/vlog.h"

constexpr int kErrorSinkCapacity = 16;
constexpr int kErrorSinkMessageSize = 512;

// Records one message on the calling thread (the oldest drops out when full).
void ErrorSinkAdd(const char* text);
// Number of messages held for the calling thread (0..kErrorSinkCapacity).
int ErrorSinkCount();
// The message at index, oldest first; null when index is out of range. The
// text stays valid until the thread's next Add or Clear.
const char* ErrorSinkMessage(int index);
// Forgets the calling thread's messages.
void ErrorSinkClear();

// The file module's error log: a VLog whose every line also goes to the sink.
// Ownership and closing as VLog.
class VErrorSinkLog : public VLog {
 public:
  bool Log(const char* text) override;
};

#endif  // TOLLGROVE_SDK_FILE_ERROR_SINK_H_
