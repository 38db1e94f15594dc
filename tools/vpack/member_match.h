// Which package entries a command line names: a member is a name or a glob
// ('*' any run of characters, separators included; '?' one character), and
// a member also names everything in the folder it names. Matching folds
// ASCII case and takes '/' and '\' alike, as the package's lookup does.
#ifndef TOLLGROVE_TOOLS_VPACK_MEMBER_MATCH_H_
#define TOLLGROVE_TOOLS_VPACK_MEMBER_MATCH_H_

#include <string>
#include <vector>

namespace vpack {

class MemberMatcher {
 public:
  // members: UTF-8 patterns; none means every entry.
  explicit MemberMatcher(const std::vector<std::string>& members);

  // Whether the entry name (UTF-8) is named; marks the members that matched.
  bool Matches(const std::string& name);
  // The members that matched no entry so far.
  std::vector<std::string> Unmatched() const;

 private:
  std::vector<std::string> members_;  // as given
  std::vector<std::string> folded_;   // folded, trailing separators dropped
  std::vector<bool> used_;
};

// Whether text matches the glob pattern (both already folded).
bool GlobMatch(const char* pattern, const char* text);

}  // namespace vpack

#endif  // TOLLGROVE_TOOLS_VPACK_MEMBER_MATCH_H_
