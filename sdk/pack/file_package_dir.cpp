// The directory tree of VFilePackage and the name look-ups built on it.
#include <cstring>
#include <new>

#include "sdk/base/crt.h"
#include "sdk/pack/file_package.h"
#include "sdk/pack/pack_names.h"

namespace {

constexpr int kNameBuffer = 260;

// Copies at most 259 bytes of name into out and terminates it.
void CopyName(char* out, const char* name) {
  size_t n = 0;
  if (name != nullptr) {
    while (n < kNameBuffer - 1 && name[n] != '\0') {
      out[n] = name[n];
      ++n;
    }
  }
  out[n] = '\0';
}

// Lower-cases ASCII letters and turns '/' into '\'.
void FoldName(char* s) {
  for (; *s != '\0'; ++s) {
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s + 0x20);
    else if (*s == '/') *s = '\\';
  }
}

// Splits s in place at '\' into non-empty tokens; returns how many.
int SplitName(char* s, char** tokens, int max_tokens) {
  int count = 0;
  char* p = s;
  while (*p != '\0') {
    while (*p == '\\') *p++ = '\0';
    if (*p == '\0') break;
    if (count < max_tokens) tokens[count++] = p;
    while (*p != '\0' && *p != '\\') ++p;
  }
  return count;
}

// A 259-byte name has at most 130 tokens.
constexpr int kMaxTokens = kNameBuffer / 2 + 1;

// A name copied into a buffer of its own (ASCII letters folded and '/' taken
// as '' when asked) and cut into its non-empty folder tokens.
struct NameTokens {
  NameTokens(const char* name, bool fold) {
    CopyName(buffer, name);
    if (fold) FoldName(buffer);
    count = SplitName(buffer, tokens, kMaxTokens);
  }
  char buffer[kNameBuffer];
  char* tokens[kMaxTokens];
  int count;
};

// The tree path of a name: its tokens joined by '\' into key (kNameBuffer
// bytes), the form of the name index's keys. Returns its length.
size_t JoinTokens(const NameTokens& path, char* key) {
  size_t n = 0;
  if (path.count > 0) {
    // The tokens lie in order in the buffer, split by one or more NULs.
    const char* p = path.tokens[0];
    const char* end = path.tokens[path.count - 1] + std::strlen(path.tokens[path.count - 1]);
    for (; p < end; ++p) {
      if (*p != '\0') {
        key[n++] = *p;
      } else if (key[n - 1] != '\\') {
        key[n++] = '\\';
      }
    }
  }
  key[n] = '\0';
  return n;
}

// Cuts a name whose letters are folded into its tokens in place and walks the
// tree from root (binary search per level): the index of the file named, -1
// when there is none or the name names a directory.
template <typename Dir>
int FindFoldedName(Dir* root, char* folded) {
  char* tokens[kMaxTokens];
  const int count = SplitName(folded, tokens, kMaxTokens);
  if (count == 0) return -1;
  Dir* dir = root;
  for (int i = 0;; ++i) {
    int lo = 0;
    int hi = dir->GetChildCount() - 1;
    auto* node = dir->GetChild(0);
    for (;;) {
      if (lo > hi) return -1;
      const int mid = (lo + hi) / 2;
      node = dir->GetChild(mid);
      const int c = CompareFoldedName(tokens[i], node->name());
      if (c == 0) break;
      if (c < 0) {
        hi = mid - 1;
      } else {
        lo = mid + 1;
      }
    }
    if (i + 1 == count) return node->GetIndex();
    if (!node->IsContainer()) return -1;
    dir = static_cast<Dir*>(node);
  }
}

char* DuplicateName(const char* name) {
  if (name == nullptr) return nullptr;
  size_t n = std::strlen(name);
  char* copy = new (std::nothrow) char[n + 1];
  if (copy != nullptr) std::memcpy(copy, name, n + 1);
  return copy;
}

int CompareNames(const char* a, const char* b) {
  return vcrt::_stricmp(a != nullptr ? a : "", b != nullptr ? b : "");
}

}  // namespace

// ---------------------------------------------------------------------------
// Tree nodes
// ---------------------------------------------------------------------------

VFilePackage::entry::entry(const char* name) : name_(DuplicateName(name)) {}

VFilePackage::entry::~entry() { delete[] name_; }

VFilePackage::file::file(const char* name, int index) : entry(name), index_(index) {}

VFilePackage::directory::directory(const char* name) : entry(name) {}

VFilePackage::directory::~directory() { Clear(); }

VFilePackage::entry* VFilePackage::directory::FindChild(const char* name) {
  int pos = SearchChild(name);
  return pos < 0 ? nullptr : children_[pos];
}

int VFilePackage::directory::SearchChild(const char* name, int* nearest) {
  int lo = 0;
  int hi = children_.size() - 1;
  int mid = 0;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    int c = CompareNames(name, children_[mid]->name());
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      if (nearest != nullptr) *nearest = mid;
      return mid;
    }
  }
  if (nearest != nullptr) *nearest = mid;
  return -1;
}

int VFilePackage::directory::Insert(entry* node) {
  int p = 0;
  if (SearchChild(node->name(), &p) >= 0) return -1;
  int count = children_.size();
  int at = count;
  if (p < count) {
    at = CompareNames(node->name(), children_[p]->name()) < 0 ? p : p + 1;
  }
  // The vector has no insert: append, then move the tail up by one. A vector
  // that cannot grow leaves the node to the caller.
  if (!children_.push_back(node)) return -1;
  for (int i = count; i > at; --i) children_[i] = children_[i - 1];
  children_[at] = node;
  return 0;
}

int VFilePackage::directory::Remove(const char* name) {
  int pos = SearchChild(name);
  if (pos < 0) return -1;
  entry* node = children_[pos];
  children_.erase(children_.begin() + pos);
  delete node;
  return 0;
}

void VFilePackage::directory::Clear() {
  for (int i = 0; i < children_.size(); ++i) delete children_[i];
  children_.clear();
}

VFilePackage::entry* VFilePackage::directory::GetChild(int pos) {
  if (pos < 0 || pos >= children_.size()) return nullptr;
  return children_[pos];
}

// ---------------------------------------------------------------------------
// Package look-ups
// ---------------------------------------------------------------------------

bool VFilePackage::InsertFileToDir(const char* name, int index) {
  NameTokens path(name, true);
  char** tokens = path.tokens;
  const int count = path.count;
  // The index's slot for the path is fetched while the tree is walked.
  char key[kNameBuffer];
  size_t key_length = 0;
  uint32_t id = 0;
  if (names_ok_ && count > 0) {
    key_length = JoinTokens(path, key);
    id = MakeFileId(key);
    names_.Prefetch(id);
  }
  directory* dir = &root_;
  for (int i = 0; i < count; ++i) {
    entry* node = dir->FindChild(tokens[i]);
    if (i + 1 < count) {
      if (node == nullptr) {
        directory* sub = new (std::nothrow) directory(tokens[i]);
        if (sub == nullptr || sub->name() == nullptr || dir->Insert(sub) != 0) {
          // The name is new here, so only memory running short refuses it.
          delete sub;
          dir_out_of_memory_ = true;
          return false;
        }
        dir = sub;
      } else if (node->IsContainer()) {
        dir = static_cast<directory*>(node);
      } else {
        PackLog("VFilePackage::InsertFileToDir(), Directory conflict:%s", name);
        return false;
      }
    } else {
      if (node == nullptr) {
        file* leaf = new (std::nothrow) file(tokens[i], index);
        if (leaf == nullptr || leaf->name() == nullptr || dir->Insert(leaf) != 0) {
          delete leaf;
          dir_out_of_memory_ = true;
          return false;
        }
      } else if (!node->IsContainer()) {
        static_cast<file*>(node)->SetIndex(index);
      } else {
        return false;
      }
      if (names_ok_) names_ok_ = names_.Set(key, key_length, id, index);
    }
  }
  return true;
}

int VFilePackage::FindFileIndex(const char* name) {
  // Letters folded in the copy ('/' stays: this form takes names as they are).
  char buffer[kNameBuffer];
  CopyName(buffer, name);
  for (char* p = buffer; *p != '\0'; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 0x20);
  }
  return FindFoldedName(&root_, buffer);
}

const FILEENTRY* VFilePackage::FindEntry(const char* name, int* index) {
  // One pass copies, normalises and folds the name and takes its file id:
  // the copy is what the tree's walk would split.
  char buffer[kNameBuffer];
  size_t length = 0;
  uint32_t id = PrepareFileNameAndId(name, folder_, strip_folder_, buffer, true, &length);
  int found;
  if (names_ok_) {
    // The copy is a tree path already but for a '\' in front (kept when no
    // folder is stripped) or at the end: runs of '\' are collapsed, and a
    // stripped folder takes its separator with it.
    const char* key = buffer;
    if (length > 0 && (buffer[0] == '\\' || buffer[length - 1] == '\\')) {
      if (buffer[length - 1] == '\\') buffer[--length] = '\0';
      if (length > 0 && buffer[0] == '\\') {
        ++key;
        --length;
      }
      id = MakeFileId(key);
    }
    found = names_.Find(key, length, id);
  } else {
    found = FindFoldedName(&root_, buffer);
  }
  FILEENTRY* stored = found >= 0 && found < entries_.GetSize() ? entries_[found] : nullptr;
  if (stored != nullptr && index != nullptr) *index = found;
  return stored;
}

bool VFilePackage::GetFileEntry(const char* name, FILEENTRY* file_entry, int* index) {
  int found = -1;
  const FILEENTRY* stored = FindEntry(name, &found);
  if (stored == nullptr) {
    // A miss leaves the record empty; a hit overwrites all of it.
    std::memset(file_entry, 0, sizeof(FILEENTRY));
    return false;
  }
  std::memcpy(file_entry, stored, sizeof(FILEENTRY));
  if (!CheckFileEntryValid(file_entry)) {
    file_entry->length = 0;
    file_entry->stored_size = 0;
  }
  if (index != nullptr) *index = found;
  return true;
}

bool VFilePackage::RemoveFileFromDir(const char* name) {
  NameTokens path(name, true);
  char** tokens = path.tokens;
  const int count = path.count;
  if (count == 0) return false;
  directory* dir = &root_;
  for (int i = 0; i < count; ++i) {
    entry* node = dir->FindChild(tokens[i]);
    if (node == nullptr) return false;
    if (i + 1 < count) {
      if (!node->IsContainer()) return false;
      dir = static_cast<directory*>(node);
    } else {
      if (node->IsContainer()) return false;
      if (dir->Remove(tokens[i]) != 0) return false;
      if (names_ok_) {
        char key[kNameBuffer];
        JoinTokens(path, key);
        // The tree had the path, so the index has it too.
        names_ok_ = names_.Remove(key);
      }
      return true;
    }
  }
  return false;
}

VFilePackage::directory* VFilePackage::FindDirectory(const char* name) {
  NameTokens path(name, true);
  char** tokens = path.tokens;
  const int count = path.count;
  directory* dir = &root_;
  for (int i = 0; i < count; ++i) {
    entry* node = dir->FindChild(tokens[i]);
    if (node == nullptr || !node->IsContainer()) return nullptr;
    dir = static_cast<directory*>(node);
  }
  return dir;
}

void VFilePackage::ClearDirectory() {
  root_.Clear();
  names_.Clear();
  names_ok_ = true;
}

bool VFilePackage::RebuildDirectory() {
  ClearDirectory();
  // Room for every path at once, so the index never grows on the way.
  names_ok_ = names_.Reserve(static_cast<size_t>(entries_.GetSize()));
  dir_out_of_memory_ = false;
  for (int i = 0; i < entries_.GetSize(); ++i) {
    FILEENTRY* e = entries_[i];
    if (e != nullptr) InsertFileToDir(e->name, i);
  }
  // Names refused for a conflict stay out (they could never be found); a
  // tree that lost names to memory running short is a failure.
  return !dir_out_of_memory_;
}

bool VFilePackage::PrepareFileName(char* name, bool strip_folder) {
  return PreparePackFileName(name, folder_, strip_folder);
}

FILEENTRY* VFilePackage::GetFileEntryByIndex(int index) {
  if (index < 0 || index >= entries_.GetSize()) return nullptr;
  return entries_[index];
}
