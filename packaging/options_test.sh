#!/usr/bin/env bash
# Keeps a program's --help, its man page and its bash completion from drifting
# apart: every option and command the built program's --help names must be in
# the man page source and be offered by the completion; every form of its
# usage lines and command lines must be a form the page gives; the JSON schemas
# it names are the installed ones. With SOURCE_DIRs, what the program's code
# (its *.cpp and *.h there, tests aside) handles must be in the page too: each
# key (Qt::Key_..., QKeySequence::...) as a marked word (*Home*, *Ctrl+O*), each
# environment variable it reads under ENVIRONMENT, and the mouse controls.
#
#   options_test.sh NAME BINARY MAN_SOURCE COMPLETION [SOURCE_DIR...]
#
# Options are the words of the help text that begin with '-' or '--' and a
# letter. Commands are the lower-case words right after NAME at the start of a
# help line ("  vpack create PACKAGE DIR [--compress]"); the options on such a
# line belong to that command. The completion is asked, as bash would ask it,
# for "NAME -" (programs without commands), or for "NAME " and "NAME COMMAND -".
set -uo pipefail
name=$1 binary=$2 man=$3 completion=$4
shift 4
source_dirs=("$@")
source_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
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

# 2. Every usage form and command line of --help is a form of the page: a page
# line that starts with the program (or the command) and has the form's
# options and, in the same order, its operands (FILE, PACKAGE.pck, N...).
# Markup is dropped from the page: *tollgrove* _PACKAGE_.pck -> tollgrove PACKAGE.pck.
# [OPTION]... (and [CHECK OPTION]...) stands for options, which the page may
# spell out.
tokens_of() { sed -E 's/[][|(),]/ /g; s/\.\.\.//g' <<<"$1" | tr -s ' \t' '\n\n' | grep .; }
operands_of() {
  tokens_of "$1" | grep -E '^[A-Z][A-Z0-9_-]*(\.[A-Za-z0-9]+)?$' |
    awk '{ words[NR] = $0 } END { for (i = 1; i <= NR; i++) if (words[i] !~ /^OPTIONS?$/ && words[i + 1] !~ /^OPTIONS?$/) print words[i] }'
}
options_of() { tokens_of "$1" | grep -E '^--?[A-Za-z]'; }
in_order() {  # in_order "A B" "X A Y B": the first words appear in the second, in order
  local want=($1) have=($2) i=0 word
  for word in "${have[@]}"; do
    ((i < ${#want[@]})) && [[ $word == "${want[i]}" ]] && i=$((i + 1))
  done
  ((i == ${#want[@]}))
}
page_lines=$(sed -E 's/[*_]//g' <<<"$man_text")
usage_forms=$(awk -v name="$name" '
  /^Usage:/ { usage = 1 }
  usage && !/^(Usage:)?[[:space:]]/ && !/^Usage:/ { exit }
  usage { sub(/^(Usage:)?[[:space:]]+/, ""); if ($1 == name) print }' <<<"$help")
forms=$(printf '%s\n%s\n' "$usage_forms" "$(sed -E 's/^[[:space:]]*//' <<<"$command_lines")" | grep . | sort -u)
[[ -n $forms ]] || fail "no usage form found in $name --help"
while IFS= read -r form; do
  [[ -n $form ]] || continue
  words=($form)
  start=$name
  # A command form starts with its command (vpack create ...), as the page
  # gives it; "vpack COMMAND" is a usage form.
  [[ ${#words[@]} -gt 1 && ${words[1]} =~ ^[a-z][a-z0-9-]*$ ]] && start=${words[1]}
  want_operands=$(operands_of "${form#* }" | tr '\n' ' ')
  want_options=$(options_of "$form")
  found=
  while IFS= read -r line; do
    line_words=($line)
    [[ ${line_words[0]-} == "$start" ]] || continue
    line_tokens=$(tokens_of "$line")
    missing_option=
    for option in $want_options; do
      grep -qxF -- "$option" <<<"$line_tokens" || { missing_option=1; break; }
    done
    [[ -z $missing_option ]] || continue
    in_order "$want_operands" "$(operands_of "$line" | tr '\n' ' ')" && { found=1; break; }
  done <<<"$page_lines"
  [[ -n $found ]] || fail "$name: the form '$form' of --help is not a form in $(basename "$man")"
done <<<"$forms"

# 3. The files the help and the page name are installed ones: no docs/ of the
# source tree; the JSON schemas (every docs/*.schema.json) are in
# /usr/share/tollgrove/, named by both.
grep -qE '(^|[^A-Za-z0-9_./-])docs/' <<<"$help" &&
  fail "$name --help names a file of the source tree (docs/); name where the package installs it"
grep -qE '(^|[^A-Za-z0-9_./-])docs/' <<<"$man_text" &&
  fail "$(basename "$man") names a file of the source tree (docs/); name where the package installs it"
for schema in $(grep -oE '/usr/share/tollgrove/[A-Za-z0-9._-]+' <<<"$help" | sort -u); do
  [[ -f $source_root/docs/${schema##*/} ]] || fail "$name --help names $schema, but there is no docs/${schema##*/}"
  grep -qF -- "$schema" <<<"$man_text" || fail "$name --help names $schema, $(basename "$man") does not"
done

# 4. What the code handles, in the page.
if ((${#source_dirs[@]} > 0)); then
  sources=()
  for dir in "${source_dirs[@]}"; do
    for file in "$dir"/*.cpp "$dir"/*.h; do
      [[ -f $file && $(basename "$file") != *test* ]] && sources+=("$file")
    done
  done
  ((${#sources[@]} > 0)) || fail "no source file in ${source_dirs[*]}"
  # Keys: Qt's name of the key -> the page's (the page may put modifiers in
  # front: *Alt+F4* names F4).
  key_name() {
    case $1 in
      Qt::Key_Return | Qt::Key_Enter) echo Enter ;;
      Qt::Key_Plus) echo + ;;
      Qt::Key_Equal) echo = ;;
      Qt::Key_Minus) echo - ;;
      Qt::Key_PageUp) echo PageUp ;;
      Qt::Key_PageDown) echo PageDown ;;
      Qt::Key_*) echo "${1#Qt::Key_}" ;;
      QKeySequence::Open) echo Ctrl+O ;;
      QKeySequence::Find) echo Ctrl+F ;;
      QKeySequence::Close) echo Ctrl+W ;;
      QKeySequence::Quit) echo Ctrl+Q ;;
      QKeySequence::Copy) echo Ctrl+C ;;
      QKeySequence::SelectAll) echo Ctrl+A ;;
      QKeySequence::ZoomIn) echo Ctrl++ ;;
      QKeySequence::ZoomOut) echo Ctrl+- ;;
      QKeySequence::Refresh) echo F5 ;;
      QKeySequence::HelpContents) echo F1 ;;
      *) return 1 ;;
    esac
  }
  # A key and its modifiers on one line (Qt::CTRL | Qt::Key_F) is Ctrl+F;
  # QKeySequence("Ctrl+F") is named as written.
  keys=$(grep -hE 'Qt::Key_[A-Za-z0-9_]+|QKeySequence::[A-Za-z]+' "${sources[@]}" | while IFS= read -r line; do
    modifiers=
    [[ $line =~ Qt::(CTRL|ControlModifier)([^=]|$) && $line != *"mods =="* ]] && modifiers+=Ctrl+
    [[ $line =~ Qt::(ALT|AltModifier)([^=]|$) && $line != *"mods =="* ]] && modifiers+=Alt+
    [[ $line =~ Qt::(SHIFT|ShiftModifier)([^=]|$) && $line != *"mods =="* ]] && modifiers+=Shift+
    grep -oE 'Qt::Key_[A-Za-z0-9_]+|QKeySequence::[A-Za-z]+' <<<"$line" | sed "s/\$/ $modifiers/"
  done | sort -u)
  written=$(grep -ohE 'QKeySequence\((QStringLiteral\()?"[^"]+"' "${sources[@]}" | sed -E 's/.*"(.*)"/\1/' | sort -u)
  while read -r key modifiers; do
    [[ -n $key ]] || continue
    page_key=$(key_name "$key") || { fail "$name: the code handles $key, which this test cannot name"; continue; }
    page_key=$modifiers$page_key
    pattern=$(sed -E 's/[][\\.+*?^$(){}|/]/\\&/g' <<<"$page_key")
    [[ -n $modifiers ]] && { grep -qE -- "\\*${pattern}\\*" "$man" ||
      fail "$name: the code handles the key $page_key ($key), $(basename "$man") does not name it (*$page_key*)"; continue; }
    grep -qE -- "\\*([A-Za-z]+\\+)*${pattern}\\*" "$man" ||
      fail "$name: the code handles the key $page_key ($key), $(basename "$man") does not name it (*$page_key*)"
  done <<<"$keys"
  for page_key in $written; do
    grep -qF -- "*$page_key*" "$man" ||
      fail "$name: the code handles the key $page_key, $(basename "$man") does not name it (*$page_key*)"
  done
  environment=$(sed -n '/^# ENVIRONMENT/,/^# [A-Z]/p' "$man")
  for variable in $(grep -ohE '(getenv|qEnvironmentVariable[A-Za-z]*|qgetenv)\("[A-Za-z_][A-Za-z0-9_]*"' "${sources[@]}" |
                    sed -E 's/.*"(.*)"/\1/' | sort -u); do
    grep -qF -- "*$variable*" <<<"$environment" ||
      fail "$name: the code reads \$$variable, the ENVIRONMENT of $(basename "$man") does not name it"
  done
  # Mouse controls: what the code handles -> a word the page must hold.
  for control in 'wheelEvent:wheel' 'QEvent::Drop:drop' 'kDoubleClicked:double-click' \
                 'QEvent::ToolTip:tool tip' 'contextMenuEvent:right click' 'Pan(:drag'; do
    handler=${control%:*} word=${control##*:}
    grep -qF -- "$handler" "${sources[@]}" || continue
    grep -qiF -- "$word" <<<"$man_text" ||
      fail "$name: the code handles $handler, $(basename "$man") never says '$word'"
  done
fi

# 5. The completion offers them.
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
