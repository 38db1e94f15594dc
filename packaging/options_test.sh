#!/usr/bin/env bash
# Keeps a program's --help, its man page and its bash completion from drifting
# apart: every option and command the built program's --help names must be in
# the man page source and be offered by the completion.
#
#   options_test.sh NAME BINARY MAN_SOURCE COMPLETION
#
# Options are the words of the help text that begin with '-' or '--' and a
# letter. Commands are the lower-case words right after NAME at the start of a
# help line ("  vpack create PACKAGE DIR [--compress]"); the options on such a
# line belong to that command. The completion is asked, as bash would ask it,
# for "NAME -" (programs without commands), or for "NAME " and "NAME COMMAND -".
set -uo pipefail
name=$1 binary=$2 man=$3 completion=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[[ -f $man ]] || { echo "FAIL: $name has no man page source $man"; exit 1; }
[[ -f $completion ]] || { echo "FAIL: $name has no bash completion $completion"; exit 1; }

# The viewer prints its help without a display.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --help) || { echo "FAIL: $name --help failed"; exit 1; }
options_in() { grep -oE '(^|[][ ,(|/])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[][ ,(|/]//' | sort -u; }
options=$(options_in <<<"$help")
[[ -n $options ]] || fail "no option found in $name --help"
command_lines=$(grep -E "^[[:space:]]*(Usage:[[:space:]]+)?${name}[[:space:]]+[a-z][a-z0-9-]*([[:space:]]|$)" <<<"$help")
commands=$(sed -E "s/^[[:space:]]*(Usage:[[:space:]]+)?${name}[[:space:]]+([a-z][a-z0-9-]*).*/\2/" <<<"$command_lines" | grep . | sort -u)
# Options on no command's line are accepted everywhere.
command_options=$(options_in <<<"$command_lines")
common=$(comm -23 <(echo "$options") <(echo "$command_options"))

# 1. The man page names every option and command as a word of its own.
man_text=$(sed -E 's/\\(.)/\1/g' "$man")
for word in $options $commands; do
  grep -qE -- "(^|[^A-Za-z0-9_-])${word}([^A-Za-z0-9_-]|$)" <<<"$man_text" ||
    fail "$name: '$word' is in --help but not in $(basename "$man")"
done

# 2. The completion offers them.
source "$completion" || { echo "FAIL: $completion does not load"; exit 1; }
function=$(complete -p "$name" 2>/dev/null | sed -nE 's/.*-F ([^ ]+).*/\1/p')
[[ -n $function ]] || { echo "FAIL: $completion registers no function for $name"; exit 1; }
offered() {  # offered WORD...: what the completion offers for the command line WORD...
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}
expect() {  # expect WHAT OFFERED WORD...
  local what=$1 got=$2 word
  shift 2
  for word in "$@"; do
    grep -qxF -- "$word" <<<"$got" || fail "$name: completion of '$what' does not offer '$word'"
  done
}
cd "$(mktemp -d)" || exit 1  # no file names among the offers
if [[ -z $commands ]]; then
  expect "$name -" "$(offered "$name" -)" $options
else
  expect "$name " "$(offered "$name" '')" $commands
  while IFS= read -r line; do
    command=$(sed -E "s/^[[:space:]]*(Usage:[[:space:]]+)?${name}[[:space:]]+([a-z][a-z0-9-]*).*/\2/" <<<"$line")
    expect "$name $command -" "$(offered "$name" "$command" -)" $(options_in <<<"$line") $common
  done <<<"$command_lines"
fi
rmdir "$PWD" 2>/dev/null

if ((failures > 0)); then
  echo "$name: $failures problem(s); add the missing words to $(basename "$man") and $(basename "$completion")"
  exit 1
fi
echo "$name: $(wc -w <<<"$options") options and $(wc -w <<<"$commands") commands in --help, man page and completion"
