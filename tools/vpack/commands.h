// The vpack commands; each returns the exit status (0 success, 1 failure,
// 2 usage error) and has printed its messages.
#ifndef TOLLGROVE_TOOLS_VPACK_COMMANDS_H_
#define TOLLGROVE_TOOLS_VPACK_COMMANDS_H_

#include "tools/vpack/vpack_support.h"

namespace vpack {

int CreateCommand(const Options& o);
// add, replace and remove.
int EditCommand(const Options& o);
// Rewrites a package without its dead space.
int CompactCommand(const Options& o);
int ListCommand(const Options& o);
int ExtractCommand(const Options& o);
int CatCommand(const Options& o);
int VerifyCommand(const Options& o);

}  // namespace vpack

#endif  // TOLLGROVE_TOOLS_VPACK_COMMANDS_H_
