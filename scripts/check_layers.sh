#!/usr/bin/env bash
# The system behind sdk/platform only: no <windows.h> and no POSIX system
# header in product code (sdk/, app/, ui/, tools/ outside tests, sdk/platform
# itself excepted), and no shell or mkdtemp in tests (sdk/testing does what
# they need). Prints each offending line; exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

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

system_headers='^\s*#\s*include\s*<(windows\.h|winsock2?\.h|shellapi\.h|io\.h|direct\.h|unistd\.h|fcntl\.h|dirent\.h|poll\.h|pthread\.h|spawn\.h|iconv\.h|dlfcn\.h|termios\.h|sys/[a-z_]+\.h|netinet/[a-z_]+\.h|arpa/[a-z_]+\.h)>'
failed=0

is_test() {
  case "$1" in
    *_test.cpp|*_test_util.h|*test_support.h|*/testing/*) return 0 ;;
    *) return 1 ;;
  esac
}

while IFS= read -r f; do
  is_pending "$f" && continue
  case "$f" in sdk/platform/*|sdk/testing/*) continue ;; esac
  is_test "$f" && continue
  if grep -nE "$system_headers" "$f" >/dev/null; then
    grep -nE "$system_headers" "$f" | sed "s|^|$f:|"
    failed=1
  fi
done < <(git ls-files -co --exclude-standard -- 'sdk/*.cpp' 'sdk/*.h' 'app/*.cpp' 'app/*.h' \
           'ui/*.cpp' 'ui/*.h' 'tools/*.cpp' 'tools/*.h')

while IFS= read -r f; do
  is_pending "$f" && continue
  case "$f" in sdk/testing/*) continue ;; esac
  is_test "$f" || continue
  if grep -nE '(std::system|[^_[:alnum:]]system|mkdtemp|popen)\s*\(' "$f" >/dev/null; then
    grep -nE '(std::system|[^_[:alnum:]]system|mkdtemp|popen)\s*\(' "$f" | sed "s|^|$f:|"
    failed=1
  fi
done < <(git ls-files -co --exclude-standard -- 'sdk/*' 'app/*' 'ui/*' 'tools/*')

if [ "$failed" -ne 0 ]; then
  echo "check_layers: system calls outside sdk/platform, or the shell in tests (see above)" >&2
  exit 1
fi
echo "check_layers: ok"
