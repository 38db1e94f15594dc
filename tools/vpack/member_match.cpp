/*
 * Decides whether a package entry is named by a command-line member. The MemberMatcher constructor
 * folds the members once; Matches folds each entry name, runs every pattern over it through
 * GlobMatch and marks the hits. Unmatched reads those marks, so its answer is complete only after
 * all entries have gone through Matches.
 */
#include "tools/vpack/member_match.h"

#include "tools/vpack/entry_names.h"

namespace vpack {

bool GlobMatch(const char* pattern, const char* text) {
  // Iterative matching with one backtrack point: linear in practice, and no
  // recursion a hostile pattern could deepen.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' || *pattern == *text) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      // The latest star swallows one more character and the pattern restarts after it. Earlier
      // stars need no retry, since the latest can absorb whatever they would.
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

MemberMatcher::MemberMatcher(const std::vector<std::string>& members)
    : members_(members), used_(members.size(), false) {
  for (const std::string& m : members) {
    std::string f = FoldedName(m);
    while (f.size() > 1 && f.back() == '\\') f.pop_back();
    if (f.rfind(".\\", 0) == 0) f.erase(0, 2);
    folded_.push_back(f);
  }
}

bool MemberMatcher::Matches(const std::string& name) {
  if (members_.empty()) return true;
  const std::string folded = FoldedName(name);
  bool any = false;
  for (size_t i = 0; i < folded_.size(); ++i) {
    const std::string& p = folded_[i];
    bool hit = GlobMatch(p.c_str(), folded.c_str());
    // A folder member: everything below it.
    if (!hit) hit = GlobMatch((p + "\\*").c_str(), folded.c_str());
    if (hit) {
      // No early exit: overlapping members must all be marked, or Unmatched would report one.
      used_[i] = true;
      any = true;
    }
  }
  return any;
}

std::vector<std::string> MemberMatcher::Unmatched() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < members_.size(); ++i) {
    if (!used_[i]) out.push_back(members_[i]);
  }
  return out;
}

}  // namespace vpack
