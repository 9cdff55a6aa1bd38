#!/usr/bin/env bash
# The hooks of .pre-commit-hooks.yaml, run by pre-commit (Debian's package) on a small
# repository with a bad and a good file of each type: the bad ones fail the commit with
# webval's findings, the good ones pass.
# Usage: pre_commit_test.sh BUILD_DIR EXAMPLES_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) examples=$(cd "$2" && pwd) source=$(cd "$3" && pwd)
command -v pre-commit >/dev/null || { echo "no pre-commit found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" PRE_COMMIT_HOME="$work/cache" PATH="$build:$PATH" WEBVAL_WARM=0
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.invalid GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.invalid
mkdir -p "$HOME"
# The hooks as a repository of their own, at the state of this tree.
hooks="$work/hooks"
mkdir "$hooks" && cp "$source/.pre-commit-hooks.yaml" "$hooks/"
git -C "$hooks" init -q && git -C "$hooks" add . && git -C "$hooks" commit -qm hooks
rev=$(git -C "$hooks" rev-parse HEAD)

repo="$work/site"
mkdir "$repo" && cd "$repo" && git init -q
cat > .pre-commit-config.yaml <<END
repos:
  - repo: $hooks
    rev: $rev
    hooks:
      - id: webval-html
      - id: webval-xhtml
      - id: webval-css
END
status=0
run() {  # run WANT FILE...: pre-commit on the files, its status WANT, and what it printed
  local want=$1; shift
  local got=0
  pre-commit run --files "$@" > out.txt 2>&1 || got=$?
  if [ "$got" != "$want" ]; then echo "FAIL: pre-commit on $*: status $got, not $want"; cat out.txt; status=1
  else echo "ok: pre-commit on $*: status $got"; fi
}
cp "$examples"/valid.html "$examples"/valid.xhtml "$examples"/invalid.html "$examples"/invalid.xhtml \
   "$examples"/invalid.css .
printf 'a { color: red; }\n' > valid.css
git add . && git commit -qm site --no-verify
run 0 valid.html valid.xhtml valid.css
run 1 invalid.html
grep -q 'invalid.html:8:16:E: element "BLINK" undefined' out.txt || { echo "FAIL: no finding shown"; cat out.txt; status=1; }
run 1 invalid.xhtml valid.html
run 1 invalid.css
grep -q 'invalid.css:2:24:E: unknown property "colr"' out.txt || { echo "FAIL: no CSS finding shown"; cat out.txt; status=1; }
exit $status
