// What vpack looks at in a package's bytes itself, beside the SDK's open:
// why an open failed, in vpack's words, and whether the entry table holds as
// many records as the count word says (the SDK takes a count of 0 or less
// as an empty package and never looks at the table).
#ifndef TOLLGROVE_TOOLS_VPACK_PACKAGE_PROBE_H_
#define TOLLGROVE_TOOLS_VPACK_PACKAGE_PROBE_H_

#include <cstdint>
#include <string>

namespace vpack {

// Why the package at path (narrow, process code page) cannot be opened, when
// its bytes tell: "not a package", cut short, or its second part (.pkx)
// missing or cut short. "" when they do not (the SDK's reason stands then).
std::string OpenFailureReason(const char* path);

// The count word and the number of well-formed records that lie between the
// entry-table offset and the header. False when the trailer cannot be read.
// The SDK's messages of the probe are cleared.
bool CountTableRecords(const char* path, bool encrypt, int32_t* count, int64_t* records);

}  // namespace vpack

#endif  // TOLLGROVE_TOOLS_VPACK_PACKAGE_PROBE_H_
