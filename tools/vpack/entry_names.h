// The one rule for entry names vpack writes and extracts: a name is a
// relative path below the package's root, so create and add refuse exactly
// the names extract would refuse, and the package never holds a name that
// climbs out of the folder it is unpacked into.
#ifndef TOLLGROVE_TOOLS_VPACK_ENTRY_NAMES_H_
#define TOLLGROVE_TOOLS_VPACK_ENTRY_NAMES_H_

#include <filesystem>
#include <string>

namespace vpack {

// Why a name (UTF-8, '\' or '/' separators) cannot be a package entry that
// extracts safely; "" when it can. Refused: empty names, absolute names,
// names holding ':' (a drive, or a stream to other systems), a '..' component.
std::string EntryNameProblem(const std::string& utf8_name);

// The relative path an entry name extracts to; false with the reason when
// EntryNameProblem refuses it. Empty and '.' components are dropped.
bool SafeRelativePath(const std::string& utf8_name, std::filesystem::path* relative,
                      std::string* why);

// ASCII letters folded to lower case and '/' taken as '\': the form in which
// command-line members are matched against the names a package holds. (The
// names to be written are checked for twins by the package's own normaliser.)
std::string FoldedName(const std::string& name);

}  // namespace vpack

#endif  // TOLLGROVE_TOOLS_VPACK_ENTRY_NAMES_H_
