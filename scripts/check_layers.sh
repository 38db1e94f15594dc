#!/usr/bin/env bash
# The layering of the tree, checked:
# - the system behind sdk/platform only: no <windows.h> and no POSIX system
#   header in product code (sdk/, region/, program/, app/, ui/, tools/
#   outside tests, sdk/platform itself excepted), and no shell or mkdtemp in
#   tests (sdk/testing does what they need);
# - folders use only the folders scripts/layers.txt allows them: every
#   #include "dir/..." of a source file, every tollgrove target a folder's
#   CMakeLists.txt links, and the "// bench-libs:" / "// fuzz-libs:" lines.
# Prints each offending line; exits 1 when there is one.
#
#   bash scripts/check_layers.sh              the check itself on a tiny tree
#                                             with planted faults, then the tree
#   bash scripts/check_layers.sh --self-test  the first part only
#   bash scripts/check_layers.sh --root DIR   DIR only (a tree with its own
#                                             scripts/layers.txt)
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

# Files still being moved off their own OS calls by their owners; listed so
# the check holds for everything else meanwhile. Remove a line once its file
# is clean.
pending=(
)

is_pending() {
  local f
  for f in "${pending[@]}"; do [ "$1" = "$f" ] && return 0; done
  return 1
}

is_test() {
  case "$1" in
    *_test.cpp|*_test_util.h|*test_support.h|*/testing/*) return 0 ;;
    *) return 1 ;;
  esac
}

# The files of the tree in the current folder: tracked ones still there and
# untracked ones not ignored (the build folders are); any folder outside git
# too.
list_files() {
  if git rev-parse --show-toplevel >/dev/null 2>&1 &&
     [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
    local f
    git ls-files -co --exclude-standard | while IFS= read -r f; do if [ -f "$f" ]; then printf '%s\n' "$f"; fi; done
  else
    find . \( -name 'build*' -o -name .git \) -prune -o -type f -print | sed 's|^\./||'
  fi
}

system_headers='^\s*#\s*include\s*<(windows\.h|winsock2?\.h|shellapi\.h|io\.h|direct\.h|unistd\.h|fcntl\.h|dirent\.h|poll\.h|pthread\.h|spawn\.h|iconv\.h|dlfcn\.h|termios\.h|sys/[a-z_]+\.h|netinet/[a-z_]+\.h|arpa/[a-z_]+\.h)>'
shell_calls='(std::system|[^_[:alnum:]]system|mkdtemp|popen)\s*\('

# check_system FILES...: the first rule; 1 when a file breaks it.
check_system() {
  local f failed=0
  for f in "$@"; do
    is_pending "$f" && continue
    case "$f" in sdk/*|region/*|program/*|app/*|ui/*|tools/*) ;; *) continue ;; esac
    case "$f" in sdk/testing/*) continue ;; esac
    if is_test "$f"; then
      if grep -nE "$shell_calls" "$f" >/dev/null; then
        grep -nE "$shell_calls" "$f" | sed "s|^|$f:|"
        failed=1
      fi
    else
      case "$f" in *.cpp|*.h) ;; *) continue ;; esac
      case "$f" in sdk/platform/*) continue ;; esac
      if grep -nE "$system_headers" "$f" >/dev/null; then
        grep -nE "$system_headers" "$f" | sed "s|^|$f:|"
        failed=1
      fi
    fi
  done
  if [ "$failed" -ne 0 ]; then
    echo "check_layers: system calls outside sdk/platform, or the shell in tests (see above)" >&2
  fi
  return "$failed"
}

# check_folders TABLE FILES...: the second rule; 1 when a file breaks it or
# the table is not a hierarchy.
check_folders() {
  local table=$1 status=0
  shift
  printf '%s\n' "$@" | awk -v table="$table" '
function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
function fail(where, text, why) { print where ": " text "  -- " why; failed = 1 }

# Reads the table into allowed[folder, used] (what each folder may use,
# directly or through others) and checks it has no loop.
function load_table(   line, n, i, key, parts, np, j, f, g, h, changed) {
  n = 0
  while ((getline line < table) > 0) {
    n++
    sub(/#.*/, "", line)
    line = trim(line)
    if (line == "") continue
    i = index(line, ":")
    if (i == 0) { fail(table ":" n, line, "not \"folder: folders\""); continue }
    key = trim(substr(line, 1, i - 1))
    if (key in known) fail(table ":" n, line, key " has a line already")
    known[key] = 1
    line_of[key] = table ":" n
    np = split(trim(substr(line, i + 1)), parts, /[ \t]+/)
    for (j = 1; j <= np; j++) {
      if (parts[j] == "") continue
      allowed[key, parts[j]] = 1
      named[key, parts[j]] = 1
    }
    if (key != "(tests)") {
      j = key; sub(/\/.*/, "", j); top[j] = 1
    }
  }
  close(table)
  for (f in known) if ((f SUBSEP "(tests)") in named) fail(line_of[f], f, "(tests) is no folder")
  for (f in known) for (g in known) delete named[f, g]
  for (i in named) { split(i, parts, SUBSEP); fail(line_of[parts[1]], parts[1] ": " parts[2], parts[2] " has no line") }
  do {
    changed = 0
    for (f in known) for (g in known) if ((f, g) in allowed)
      for (h in known) if ((g, h) in allowed && !((f, h) in allowed)) { allowed[f, h] = 1; changed = 1 }
  } while (changed)
  for (f in known) if ((f, f) in allowed) fail(line_of[f], f, "a loop: " f " reaches itself")
}

# The table line path belongs to (empty when none); its actual folder in
# folder_found ("tools/vpack" for the line "tools/*").
function folder_of(path,   key, pre, rest, j, best, act) {
  best = ""; folder_found = ""
  for (key in known) {
    if (key == "(tests)") continue
    if (key ~ /\/\*$/) {
      pre = substr(key, 1, length(key) - 1)
      if (substr(path, 1, length(pre)) != pre) continue
      rest = substr(path, length(pre) + 1)
      j = index(rest, "/")
      if (j < 2) continue
      act = pre substr(rest, 1, j - 1)
    } else if (substr(path, 1, length(key) + 1) == key "/") {
      act = key
    } else {
      continue
    }
    if (length(act) > length(folder_found)) { best = key; folder_found = act }
  }
  return best
}

# Whether code of folder from_act (table line from, a test when test) may
# use folder to_act (table line to).
function may_use(from, from_act, test, to, to_act) {
  if (from_act == to_act) return 1
  if ((from, to) in allowed) return 1
  return test && (("(tests)", to) in allowed)
}

function is_test(path) {
  return path ~ /_test\.cpp$/ || path ~ /_test_util\.h$/ || path ~ /test_support\.h$/ || path ~ /\/testing\//
}

# One use, of the folder holding file (of table line from, actual folder
# from_act), of the folder inc_path lies in.
function check_path(where, text, from, from_act, test, inc_path,   first, to) {
  first = inc_path; sub(/\/.*/, "", first)
  if (!(first in top)) return
  to = folder_of(inc_path)
  if (to == "") { fail(where, text, inc_path " lies in no folder of " table); return }
  if (!may_use(from, from_act, test, to, folder_found))
    fail(where, text, from_act (test ? " (tests)" : "") " may not use " folder_found)
}

# One link, of the folder of file (table line from, actual folder
# from_act), to the target lib.
function check_link(where, text, from, from_act, test, lib) {
  if (lib == "PUBLIC" || lib == "PRIVATE" || lib == "INTERFACE") return
  if (lib ~ /[$:]/) return
  if (!(lib in target_line)) {
    if (lib ~ /^tollgrove_/) fail(where, text, "no folder defines the target " lib)
    return
  }
  if (from == "") { fail(where, text, "this file lies in no folder of " table); return }
  if (!may_use(from, from_act, test, target_line[lib], target_folder[lib]))
    fail(where, text, from_act (test ? " (tests)" : "") " may not use " target_folder[lib] " (" lib ")")
}

# Reads the CMake commands that define or link targets from file into
# cmd_text[1..cmd_count] (one line each) and cmd_line[].
function read_commands(file,   line, n, depth, text, open_paren, close_paren, t) {
  cmd_count = 0; n = 0; depth = 0
  while ((getline line < file) > 0) {
    n++
    sub(/(^|[ \t])#.*/, "", line)
    if (depth == 0) {
      if (line !~ /^[ \t]*(target_link_libraries|tollgrove_module|tollgrove_test|tollgrove_executable|add_library|add_executable)[ \t]*\(/) continue
      text = ""; cmd_line[cmd_count + 1] = n
    }
    text = text " " line
    t = line; open_paren = gsub(/\(/, "(", t); close_paren = gsub(/\)/, ")", t)
    depth += open_paren - close_paren
    if (depth <= 0) {
      depth = 0
      gsub(/[ \t]+/, " ", text)
      cmd_text[++cmd_count] = trim(text)
    }
  }
  close(file)
}

# Splits command text into its name (cmd_name) and arguments args[1..].
function split_command(text,   i, inner) {
  i = index(text, "(")
  cmd_name = trim(substr(text, 1, i - 1))
  inner = substr(text, i + 1)
  sub(/\)[^)]*$/, "", inner)
  return split(trim(inner), args, " ")
}

BEGIN {
  load_table()
  if (failed) exit 1
  while ((getline path) > 0) files[++file_count] = path

  # Who defines which target.
  for (i = 1; i <= file_count; i++) {
    path = files[i]
    if (path != "CMakeLists.txt" && path !~ /\/CMakeLists\.txt$/) continue
    from = folder_of(path); from_act = folder_found
    read_commands(path)
    for (c = 1; c <= cmd_count; c++) {
      n = split_command(cmd_text[c])
      if (cmd_name == "target_link_libraries" || n < 1 || args[1] ~ /\$/) continue
      target_line[args[1]] = from; target_folder[args[1]] = from_act
      if (cmd_name == "tollgrove_test") test_target[args[1]] = 1
      if (cmd_name == "tollgrove_module") {
        target_line[args[1] "_test"] = from; target_folder[args[1] "_test"] = from_act
        test_target[args[1] "_test"] = 1
      }
    }
  }

  for (i = 1; i <= file_count; i++) {
    path = files[i]
    from = folder_of(path); from_act = folder_found
    if (path ~ /\.(cpp|cc|c|h|hpp|inc)$/) {
      if (from == "") { fail(path, "(the file)", "lies in no folder of " table); continue }
      test = is_test(path)
      n = 0
      while ((getline line < path) > 0) {
        n++
        if (line ~ /^[ \t]*#[ \t]*include[ \t]*"/) {
          inc = line; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
          if (index(inc, "/")) check_path(path ":" n, trim(line), from, from_act, test, inc)
        } else if (line ~ /^\/\/ (bench|fuzz)-libs:/) {
          libs = line; sub(/^[^:]*:/, "", libs)
          m = split(trim(libs), parts, /[ \t]+/)
          for (j = 1; j <= m; j++) check_link(path ":" n, line, from, from_act, 0, parts[j])
        }
      }
      close(path)
    } else if (path == "CMakeLists.txt" || path ~ /\/CMakeLists\.txt$/) {
      read_commands(path)
      for (c = 1; c <= cmd_count; c++) {
        n = split_command(cmd_text[c])
        where = path ":" cmd_line[c]
        if (cmd_name == "target_link_libraries") {
          user = args[1]
          user_line = from; user_act = from_act
          if (user in target_line) { user_line = target_line[user]; user_act = target_folder[user] }
          test = (user in test_target) || user ~ /_test$/
          for (j = 2; j <= n; j++) check_link(where, cmd_text[c], user_line, user_act, test, args[j])
        } else if (cmd_name == "tollgrove_module" || cmd_name == "tollgrove_test") {
          test = cmd_name == "tollgrove_test"; listing = 0
          for (j = 2; j <= n; j++) {
            if (args[j] == "LIBS") { listing = 1; continue }
            if (args[j] == "TEST_LIBS") { listing = 1; test = 1; continue }
            if (listing) check_link(where, cmd_text[c], from, from_act, test, args[j])
          }
        }
      }
    }
  }
  exit failed
}' || status=$?
  if [ "$status" -ne 0 ]; then
    echo "check_layers: uses of folders $table does not allow, or a loop in the table (see above)" >&2
  fi
  return "$status"
}

# check_tree: both rules on the tree in the current folder.
check_tree() {
  local files failed=0
  mapfile -t files < <(list_files)
  check_system "${files[@]}" || failed=1
  check_folders scripts/layers.txt "${files[@]}" || failed=1
  return "$failed"
}

# A tiny tree with the real table: first clean, then with one fault of each
# kind planted; the check must pass the one and name every fault of the other.
self_test() (
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/scripts" "$tmp/sdk/text" "$tmp/sdk/platform" "$tmp/sdk/testing" "$tmp/region" \
    "$tmp/tools/one" "$tmp/tools/two" "$tmp/bench"
  cp "$(dirname "$script")/layers.txt" "$tmp/scripts/layers.txt"
  printf '#include "sdk/text/a.h"\n#include <cstdio>\n' >"$tmp/sdk/platform/b.h"
  printf '#include <vector>\n' >"$tmp/sdk/text/a.h"
  printf 'tollgrove_module(tollgrove_text)\n' >"$tmp/sdk/text/CMakeLists.txt"
  printf 'tollgrove_module(tollgrove_platform LIBS tollgrove_text Threads::Threads)\n' \
    >"$tmp/sdk/platform/CMakeLists.txt"
  printf 'tollgrove_module(tollgrove_testing LIBS GTest::gtest)\n' >"$tmp/sdk/testing/CMakeLists.txt"
  printf '#include "region/r.h"\n#include "sdk/platform/b.h"\n' >"$tmp/region/r.cpp"
  printf '#include "sdk/testing/t.h"\n#include "gtest/gtest.h"\n' >"$tmp/region/r_test.cpp"
  printf 'tollgrove_module(tollgrove_region\n  LIBS tollgrove_platform)\n' >"$tmp/region/CMakeLists.txt"
  printf '#include "region/r.h"\n' >"$tmp/tools/one/main.cpp"
  printf 'tollgrove_executable(one main.cpp)\ntarget_link_libraries(one PRIVATE tollgrove_region)\n' \
    >"$tmp/tools/one/CMakeLists.txt"
  printf '// bench-libs: tollgrove_region benchmark::benchmark\n' >"$tmp/bench/r_bench.cpp"
  local out status=0
  out=$(bash "$script" --root "$tmp" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "check_layers: self-test: the clean tree fails:"; echo "$out"; return 1
  fi

  local planted=(
    "sdk/text/a.h:2:"                  # a layer using one above it
    "region/r.cpp:3:"                  # product code using test support
    "region/r.cpp:4:"                  # the system outside sdk/platform
    "tools/two/main.cpp:1:"            # one tool using another
    "sdk/text/CMakeLists.txt:2:"       # a link upwards
    "tools/one/CMakeLists.txt:3:"      # a link upwards, over two lines
    "bench/r_bench.cpp:2:"             # a target nobody defines
  )
  printf '#include "sdk/platform/b.h"\n' >>"$tmp/sdk/text/a.h"
  printf '#include "sdk/testing/t.h"\n#include <unistd.h>\n' >>"$tmp/region/r.cpp"
  printf '#include "tools/one/x.h"\n' >"$tmp/tools/two/main.cpp"
  printf 'target_link_libraries(tollgrove_text PUBLIC tollgrove_platform)\n' >>"$tmp/sdk/text/CMakeLists.txt"
  printf 'target_link_libraries(one PRIVATE\n  tollgrove_ui)\n' >>"$tmp/tools/one/CMakeLists.txt"
  mkdir -p "$tmp/ui" && printf 'tollgrove_module(tollgrove_ui)\n' >"$tmp/ui/CMakeLists.txt"
  printf '// bench-libs: tollgrove_nothing\n' >>"$tmp/bench/r_bench.cpp"
  status=0
  out=$(bash "$script" --root "$tmp" 2>&1) || status=$?
  local p missed=0
  for p in "${planted[@]}"; do
    grep -q "^$p" <<<"$out" || { echo "check_layers: self-test: $p not reported"; missed=1; }
  done
  if [ "$status" -ne 1 ] || [ "$missed" -ne 0 ] ||
     [ "$(grep -cE '^[^ ]+:[0-9]+:' <<<"$out")" -ne "${#planted[@]}" ]; then
    echo "check_layers: self-test: the tree with planted faults gave (exit $status):"; echo "$out"
    return 1
  fi

  # A table with a loop is refused.
  sed -i 's|^sdk/text:.*|sdk/text: sdk/pack|' "$tmp/scripts/layers.txt"
  status=0
  out=$(bash "$script" --root "$tmp" 2>&1) || status=$?
  if [ "$status" -ne 1 ] || ! grep -q 'a loop: sdk/text reaches itself' <<<"$out"; then
    echo "check_layers: self-test: a table with a loop gave (exit $status):"; echo "$out"
    return 1
  fi
  echo "check_layers: self-test ok"
)

case "${1:-}" in
  --self-test)
    self_test ;;
  --root)
    cd "$2"
    check_tree ;;
  "")
    self_test
    cd "$(dirname "$script")/.."
    check_tree
    echo "check_layers: ok" ;;
  *)
    echo "usage: check_layers.sh [--self-test | --root DIR]" >&2
    exit 2 ;;
esac
