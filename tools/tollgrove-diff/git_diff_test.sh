#!/usr/bin/env bash
# git shows a region change as that change: in a real repository, a region
# file is committed, one value of one region is changed with
# `tollgrove-make --base` (which keeps the rest of the file's bytes), and
# `git diff` shows that one field of that one region, with tollgrove-diff
# as the diff driver (diff.<driver>.command and GIT_EXTERNAL_DIFF) and with
# the textconv form of tollgrove-dump.
#
#   git_diff_test.sh DIFF DUMP MAKE MAKE_REGION_FILE_PY
set -uo pipefail
diff_tool=$1 dump=$2 make=$3 generator=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export HOME=$work GIT_CONFIG_NOSYSTEM=1 XDG_CONFIG_HOME=$work/.config XDG_STATE_HOME=$work/state
git init -q repo && cd repo || exit 1
git config user.name test && git config user.email test@example.invalid
git config core.autocrlf false

# 50 regions; region 7 ("Region 7", number 7) gets priority 42.
python3 "$generator" precinct.clt 50 || exit 1
echo '*.clt diff=tollgrove' >.gitattributes
git add .gitattributes precinct.clt && git commit -qm "regions" || exit 1

"$dump" --json precinct.clt >before.json || exit 1
python3 - <<'EOF' || exit 1
import json
doc = json.load(open("before.json"))
region = doc["regions"][7]
assert region["priority"] != 42, region["priority"]
region["priority"] = 42
json.dump(doc, open("after.json", "w"))
EOF
old_priority=$(python3 -c 'import json; print(json.load(open("before.json"))["regions"][7]["priority"])')
"$make" --base precinct.clt after.json precinct.clt || { echo "FAIL: tollgrove-make --base"; exit 1; }
rm -f before.json after.json
# The file's own bytes changed on the one line that holds the value: one
# line out, one line in, in git's own diff of the bytes as text.
raw=$(git diff --no-ext-diff --no-textconv -a -- precinct.clt | grep -a -E '^[-+]' |
  grep -a -v -E '^(---|\+\+\+) ' | wc -l)
((raw == 2)) || fail "the bytes changed on $raw lines, not 1 out and 1 in"

# The lines a diff adds or removes, without its --- and +++ headers.
changed_lines() { grep -E '^[-+]' | grep -vE '^(---|\+\+\+) '; }

# 1. tollgrove-diff as the driver's command.
out=$(git -c diff.tollgrove.command="'$diff_tool'" diff) || fail "git diff with the driver failed"
expect_driver="-  Priority:        $old_priority
+  Priority:        42"
[[ $(changed_lines <<<"$out") == "$expect_driver" ]] || fail "driver: changed lines are not the one field:
$out"
[[ $(grep -c '^@@' <<<"$out") == 1 ]] || fail "driver: not one region block:
$out"
grep -qxF '@@ -7 +7 @@ region "Region 7" (number 7)' <<<"$out" || fail "driver: region 7 not named:
$out"
grep -qxF -- '--- a/precinct.clt' <<<"$out" || fail "driver: no --- a/precinct.clt line:
$out"

# 2. The same through GIT_EXTERNAL_DIFF.
ext=$(GIT_EXTERNAL_DIFF=$diff_tool git diff) || fail "git diff with GIT_EXTERNAL_DIFF failed"
[[ $ext == "$out" ]] || fail "GIT_EXTERNAL_DIFF gives another output:
$ext"

# 3. The textconv form: one line out, one line in, under the region's heading.
conv=$(git -c diff.tollgrove.textconv="'$dump' --textconv" diff) || fail "git diff with textconv failed"
expect_conv="-  priority $old_priority
+  priority 42"
[[ $(changed_lines <<<"$conv") == "$expect_conv" ]] || fail "textconv: changed lines are not the one field:
$conv"
[[ $(grep -c '^@@' <<<"$conv") == 1 ]] || fail "textconv: not one hunk:
$conv"
# The region named last above the change, in git's hunk heading or in the
# context, is region 7.
named=$(awk '/^[-+] /{exit} /^@@ .* @@ region /{sub(/^@@ .* @@ /, ""); r=$0} /^ region /{r=substr($0, 2)} END{print r}' <<<"$conv")
[[ $named == 'region 7 "Region 7"' ]] || fail "textconv: the change is not under region 7 ($named):
$conv"

# 4. Committed, git log -p shows it the same way, and a file that cannot be
# read stops git with the reason.
git commit -qam "priority" || fail "commit failed"
log=$(git -c diff.tollgrove.textconv="'$dump' --textconv" log -p -1 --format=) || fail "git log -p failed"
[[ $(changed_lines <<<"$log") == "$expect_conv" ]] || fail "log -p: changed lines are not the one field:
$log"
printf '\xff\xfeversion 7' >precinct.clt
broken=$(git -c diff.tollgrove.command="'$diff_tool'" diff 2>&1) && fail "a broken file does not stop git"
grep -q "^tollgrove-diff: b/precinct.clt: " <<<"$broken" || fail "the broken file is not named:
$broken"

if ((failures > 0)); then
  echo "$failures problem(s)"
  exit 1
fi
echo "git diff shows the one changed field of the one changed region (driver, GIT_EXTERNAL_DIFF, textconv, log -p)"
