#!/usr/bin/env bash
# webval-lsp in Emacs with eglot (contrib/emacs/webval-lsp.el), in batch: flymake's
# diagnostics for an HTML5 page, an HTML 4 page, an XHTML 1 page and a sheet are
# webval's findings for the saved files, line and message.
# Usage: lsp_emacs_test.sh WEBVAL WEBVAL_LSP EXAMPLES_DIR CONTRIB_DIR TESTS_DIR
set -euo pipefail
webval=$1 lsp=$2 examples=$3 contrib=$4 tests=$5
command -v emacs >/dev/null || { echo "no emacs found" >&2; exit 1; }
work=$(mktemp -d)
chmod 700 "$work"
trap 'pkill -KILL -f "webval[.](css|html5)[.]Serve $work/run/" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/out" "$work/project"
export XDG_RUNTIME_DIR=$work/run WEBVAL_WARM_IDLE=60 HOME=$work
cd "$work/project"
# eglot serves a project: a repository makes one.
git init -q .
cp "$examples"/invalid5.html "$examples"/invalid.html "$examples"/invalid.xhtml "$examples"/invalid.css .
files="invalid5.html invalid.html invalid.xhtml invalid.css"
# The program is set after the file is loaded, as an init file may set it.
timeout 280 emacs --batch -l "$contrib/emacs/webval-lsp.el" --eval "(setq webval-lsp-program \"$lsp\")" \
  -l "$tests/lsp_emacs_test.el" "$work/out" $files </dev/null 2>"$work/emacs.log" || { cat "$work/emacs.log"; exit 1; }
status=0
for f in $files; do
  type=html; case $f in *.xhtml) type=xhtml;; *.css) type=css;; esac
  "$webval" $type "$f" | sed -n "s|^$f:\([0-9]*\):[0-9]*:\([EWI]\): |\1:\2: webval: |p" | LC_ALL=C sort > expected.txt
  # eglot shows each diagnostic's rule after the source: "webval [sgml/element-undefined]: ...".
  if ! grep -q '^[0-9]*:[EWI]: webval \[[a-z0-9]*/[a-z0-9-]*\]: ' "$work/out/$f.diag"; then
    echo "FAIL: $f: no rule shown"; status=1
  fi
  LC_ALL=C sort "$work/out/$f.diag" | sed '/^$/d; s/^\([0-9]*:[EWI]: webval\) \[[^]]*\]:/\1:/' > got.txt
  if cmp -s expected.txt got.txt; then echo "ok: $f, $(wc -l < got.txt) diagnostics"
  else echo "FAIL: $f"; diff expected.txt got.txt || true; status=1; fi
done
exit $status
