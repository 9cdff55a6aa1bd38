#!/usr/bin/env bash
# webval-files against webval itself: every report in argument order, byte for byte what
# webval printed for each file, whatever the number of jobs; the exit status; awkward names.
# Usage: webval_files_test.sh BUILD_DIR EXAMPLES_DIR
set -euo pipefail
build=$(cd "$1" && pwd) examples=$(cd "$2" && pwd)
files="$build/webval-files" webval="$build/webval"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export WEBVAL_WARM=0
status=0
fail() { echo "FAIL: $*"; status=1; }
expect() {  # expect STATUS DESCRIPTION -- ARGS...: the status, and stdout as EXPECTED_OUT holds
  local want=$1 what=$2; shift 3
  local got=0
  "$files" "$@" > out.txt 2> err.txt || got=$?
  [ "$got" = "$want" ] || fail "$what: status $got, not $want; stderr: $(cat err.txt)"
  if [ -n "${EXPECTED_OUT+x}" ] && ! cmp -s out.txt <(printf '%s' "$EXPECTED_OUT"); then
    fail "$what: output differs"; diff <(printf '%s' "$EXPECTED_OUT") out.txt || true
  fi
  [ "$got" = "$want" ] && echo "ok: $what"
  return 0
}

mkdir -p site/b site/a 'odd names'
cp "$examples"/invalid.html site/b/page.HTM
cp "$examples"/valid.html site/a/index.html
cp "$examples"/invalid.xhtml site/a/doc.xht
cp "$examples"/invalid.css site/style.css
cp "$examples"/valid.xhtml site/readme.txt
printf 'a { color: red }\n' > 'odd names/-dash.css'
printf 'a { colr: red }\n' > 'odd names/new
line.css'
printf 'a { color: red }\n@media screan { }\n' > 'odd names/warn only.css'

# A folder, walked by name: what webval says of each file, in that order.
order=(site/a/doc.xht site/a/index.html site/b/page.HTM site/style.css)
types=(xhtml html html css)
EXPECTED_OUT=""
for i in "${!order[@]}"; do EXPECTED_OUT+=$("$webval" "${types[$i]}" "${order[$i]}"; echo x); EXPECTED_OUT=${EXPECTED_OUT%x}; done
for j in 1 2 7; do expect 1 "a folder with -j $j" -- -j "$j" site; done
expect 1 "a folder, as many jobs as cores" -- site
# Files in the order given, a folder among them.
EXPECTED_OUT=$("$webval" css site/style.css; "$webval" html site/a/index.html; "$webval" xhtml site/a/doc.xht; \
  "$webval" html site/b/page.HTM; echo x); EXPECTED_OUT=${EXPECTED_OUT%x}
expect 1 "files and a folder in argument order" -- site/style.css site/a/index.html site/a site/b
unset EXPECTED_OUT

# The status: errors count; warnings only with --warnings; valid files and skipped ones do not.
expect 0 "a valid page" -- site/a/index.html
expect 0 "warnings alone" -- 'odd names/warn only.css'
expect 1 "warnings with --warnings" -- --warnings 'odd names/warn only.css'
expect 0 "a file of another type is skipped" -- site/readme.txt
grep -q 'skipped "site/readme.txt"' err.txt || fail "no note of the skipped file"
# Names with a blank, a newline and a leading dash reach webval whole.
EXPECTED_OUT=$("$webval" css 'odd names/-dash.css'; "$webval" css 'odd names/new
line.css'; "$webval" css 'odd names/warn only.css'; echo x); EXPECTED_OUT=${EXPECTED_OUT%x}
expect 1 "awkward names, from a folder" -- 'odd names'
unset EXPECTED_OUT
(cd 'odd names' && "$files" -- -dash.css > ../out.txt) || fail "a leading dash after --"
[ -s out.txt ] && fail "-dash.css is valid, yet: $(cat out.txt)"

# Usage errors.
for args in "" "-j" "-j 0" "-j x site" "--bogus site" "missing.css"; do
  # shellcheck disable=SC2086
  expect 2 "usage error: webval-files $args" -- $args
  grep -q . err.txt || fail "no message for: $args"
done
# webval that cannot run its validator says so on stderr and ends with 0: a failure all the same.
expect 1 "no java" -- site/style.css 2>/dev/null <<< "" || true
PATH=/nonexistent:/usr/bin:/bin JAVA_HOME= expect 0 "-h" -- -h
mkdir nojava && ln -s "$(command -v sh)" nojava/sh
for tool in cat mktemp rm xargs find sort grep getconf dirname; do ln -s "$(command -v $tool)" nojava/$tool; done
got=0; PATH=$work/nojava "$files" site/style.css > out.txt 2> err.txt || got=$?
[ "$got" = 1 ] && grep -q java err.txt && echo "ok: webval's failure to run java makes the status 1" \
  || fail "without java: status $got; $(cat err.txt)"
exit $status
