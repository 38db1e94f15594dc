#!/usr/bin/env bash
# The bash completions in a folder of names with spaces and Chinese
# characters and a package with members: each completion function is called
# as bash calls it (COMP_WORDS, COMP_CWORD) with the words as they stand on
# the line, and must offer exactly the expected names, each whole.
#
#   completion_test.sh VPACK COMPLETION_DIR
#
# Run once in a UTF-8 locale and once in the C locale (names are then bytes).
set -uo pipefail
vpack=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
completions=$(cd "$2" && pwd)

if [[ ${TOLLGROVE_COMPLETION_LOCALE-} == "" ]]; then
  status=0
  for locale in C.UTF-8 C; do
    TOLLGROVE_COMPLETION_LOCALE=$locale LC_ALL=$locale bash "$0" "$@" || status=1
  done
  exit $status
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir -p "tree/maps" "tree/区域 二" "sub dir"
printf x >"tree/maps/precinct.clt"
printf y >"tree/区域 二/my file.clt"
printf z >"tree/readme.txt"
touch "my map.clt" "区域 一.clt" "区域.txt" "shot one.png" "in data.json" "Old.PCK" "notes.txt"
"$vpack" create game.pck tree >/dev/null || { echo "FAIL: vpack create"; exit 1; }
"$vpack" create enc.pck tree --encrypt >/dev/null || { echo "FAIL: vpack create --encrypt"; exit 1; }
rm -rf tree
# The completions find vpack by name, as on an installed system.
PATH=$(dirname "$vpack"):$PATH

for program in tollgrove tollgrove-dump tollgrove-make vpack tollgrove-debugwin; do
  # shellcheck disable=SC1090
  source "$completions/$program" || { echo "FAIL: $program's completion does not load"; exit 1; }
done

failures=0 cases=0
# check 'WORD|WORD|...' 'OFFER|OFFER|...': the line's words as typed (the
# last is the one completed) and every offer, in any order ('' for none).
check() {
  local words=() expected=() got=() function
  IFS='|' read -r -a words <<<"$1|"
  IFS='|' read -r -a expected <<<"$2"
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  function=$(complete -p "${words[0]}" | sed -nE 's/.*-F ([^ ]+).*/\1/p')
  "$function" "${words[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  mapfile -t got < <(printf '%s\n' "${COMPREPLY[@]}" | grep . | sort -u)
  mapfile -t expected < <(printf '%s\n' "${expected[@]}" | grep . | sort -u)
  cases=$((cases + 1))
  if [[ "${got[*]@Q}" != "${expected[*]@Q}" ]]; then
    echo "FAIL ($LC_ALL): '${1//|/ }' offers ${got[*]@Q}, not ${expected[*]@Q}"
    failures=$((failures + 1))
  fi
}

regions_and_packages='my map.clt|区域 一.clt|game.pck|enc.pck|Old.PCK|sub dir'
members='maps/precinct.clt|readme.txt|区域 二/my file.clt'
region_members='maps/precinct.clt|区域 二/my file.clt'

# The viewer: region files and packages, then a package's region files.
check "tollgrove|" "$regions_and_packages"
check "tollgrove|my" 'my map.clt'
check 'tollgrove|my\ m' 'my map.clt'
check 'tollgrove|"my m' 'my map.clt'
check "tollgrove|'区域 " '区域 一.clt'
check 'tollgrove|区域\ ' '区域 一.clt'
check 'tollgrove|sub' 'sub dir'
check 'tollgrove|game.pck|' "$region_members"
check 'tollgrove|game.pck|区' '区域 二/my file.clt'
check 'tollgrove|game.pck|MAPS\\p' 'maps\precinct.clt'
check 'tollgrove|game.pck|maps/' 'maps/precinct.clt'
check 'tollgrove|my map.clt|' ''
check 'tollgrove|--screenshot|' 'shot one.png|sub dir'
check 'tollgrove|--screenshot|a.png|--region|0|game.pck|区域\ ' '区域 二/my file.clt'
check 'tollgrove|--|' "$regions_and_packages"
# The dump: the same, behind its options.
check 'tollgrove-dump|--json|' "$regions_and_packages"
check 'tollgrove-dump|--check|"game.pck"|' "$region_members"
check 'tollgrove-dump|game.pck|x' ''
check 'tollgrove-dump|--check|--baseline|my\ map.clt|--package|' 'game.pck|enc.pck|Old.PCK|sub dir'
check 'tollgrove-dump|--check|--package|game.pck|--max-per-rule|3|区域\ ' '区域 一.clt'
check 'tollgrove-dump|--check|--rules|zero-area|' "$regions_and_packages"
check 'tollgrove-dump|--check|--rules|zero-area,self-' 'zero-area,self-intersecting'
check 'tollgrove-dump|--check|--skip|res' 'respawn-outside|respawn-shadowed'
# make: JSON in, region file out.
check 'tollgrove-make|' 'in data.json|sub dir'
check 'tollgrove-make|in\ data.json|' 'my map.clt|区域 一.clt|sub dir'
check 'tollgrove-make|in\ data.json|a.clt|' ''
check 'tollgrove-make|--base|' 'my map.clt|区域 一.clt|sub dir'
check 'tollgrove-make|--base|my\ map.clt|--version|6|' 'in data.json|sub dir'
check 'tollgrove-make|--version|' '1|2|3|4|5|6|7'
check 'tollgrove-make|--version|3|in\ data.json|区' '区域 一.clt'
# vpack: packages, then the members of the package named.
check 'vpack|list|' 'game.pck|enc.pck|Old.PCK|sub dir'
check 'vpack|x|' 'game.pck|enc.pck|Old.PCK|sub dir'
check 'vpack|x|game.pck|' "$members"
check 'vpack|extract|game.pck|readme.txt|' "$members"
check 'vpack|extract|-d|sub\ dir|game.pck|re' 'readme.txt'
check 'vpack|extract|-d|sub' 'sub dir'
check 'vpack|cat|game.pck|"区域 二/m' '区域 二/my file.clt'
check "vpack|remove|game.pck|'区域 二" '区域 二/my file.clt'
check 'vpack|remove|game.pck|readme.txt|' ''
check 'vpack|replace|game.pck|R' 'readme.txt'
check 'vpack|replace|game.pck|readme.txt|my' 'my map.clt'
check 'vpack|x|game.pck|r*' ''
check 'vpack|x|missing.pck|' ''
# The package is read as the line says: masked data with --encrypt only.
check 'vpack|x|enc.pck|' ''
check 'vpack|x|enc.pck|--encrypt|' "$members"
check 'vpack|x|--encrypt|enc.pck|re' 'readme.txt'
check 'vpack|add|game.pck|new|no' 'notes.txt'

# The dump offers every rule of the checker and no other.
rules_dir=$(dirname "$completions")/../docs/rules
if [[ -d $rules_dir ]]; then
  check "tollgrove-dump|--rules|" "$(cd "$rules_dir" && ls ./*.md | sed 's|^\./||; s|\.md$||' | paste -sd '|')"
fi

if ((failures > 0)); then
  echo "completion ($LC_ALL): $failures of $cases cases failed"
  exit 1
fi
echo "completion ($LC_ALL): $cases cases pass"
