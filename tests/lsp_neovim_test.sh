#!/usr/bin/env bash
# webval-lsp in Neovim (headless, contrib/nvim's setup): the diagnostics of an
# HTML5 page, an HTML 4 page, an XHTML 1 page (one named .html), a Latin-1
# page and a sheet are webval's findings for the saved files, line and
# message; an unsaved edit is checked as typed.
# Usage: lsp_neovim_test.sh WEBVAL WEBVAL_LSP EXAMPLES_DIR CONTRIB_DIR TESTS_DIR
set -euo pipefail
webval=$1 lsp=$2 examples=$3 contrib=$4 tests=$5
command -v nvim >/dev/null || { echo "no nvim found" >&2; exit 1; }
work=$(mktemp -d)
chmod 700 "$work"
trap 'pkill -KILL -f "webval[.](css|html5)[.]Serve $work/run/" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/run" "$work/out"
export XDG_RUNTIME_DIR=$work/run WEBVAL_WARM_IDLE=60 HOME=$work
cd "$work"
cp "$examples"/invalid5.html "$examples"/invalid.html "$examples"/invalid.xhtml "$examples"/invalid.css .
cp invalid.css edited.css
# An XHTML 1 page named .html, and an HTML 4 page in Latin-1 that Neovim decodes.
cp invalid.xhtml xhtml-named.html
printf '%s\n' '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd">' \
  '<html><head><meta http-equiv="Content-Type" content="text/html; charset=iso-8859-1"><title>t</title></head>' \
  '<body><p>Größe Äpfel Übung <blink>x</blink></p></body></html>' | iconv -f UTF-8 -t ISO-8859-1 > latin1.html
pages="invalid5.html invalid.html invalid.xhtml invalid.css xhtml-named.html latin1.html"
files="'invalid5.html', 'invalid.html', 'invalid.xhtml', 'invalid.css', 'xhtml-named.html', 'latin1.html'"
timeout 280 nvim --headless -u NONE -i NONE \
  -c "lua _G.arg_contrib='$contrib' _G.arg_lsp='$lsp' _G.arg_out='$work/out' _G.arg_edit='edited.css' _G.arg_files={$files}" \
  -c "luafile $tests/lsp_neovim_test.lua" </dev/null
status=0
for f in $pages; do
  type=html; case $f in *.xhtml) type=xhtml;; *.css) type=css;; esac
  # webval's findings (its notes belong to the finding before them), as LINE:TYPE: MESSAGE.
  "$webval" $type "$f" | sed -n "s|^$f:\([0-9]*\):[0-9]*:\([EWI]\): |\1:\2: |p" | LC_ALL=C sort > expected.txt
  LC_ALL=C sort "out/$f.diag" > got.txt
  if cmp -s expected.txt got.txt; then echo "ok: $f, $(wc -l < got.txt) diagnostics"
  else echo "FAIL: $f"; diff expected.txt got.txt || true; status=1; fi
done
grep -q colr edited.css || { echo "FAIL: the edit reached the file"; status=1; }
[ $status = 0 ] && echo "ok: an unsaved edit is checked as it stands"
exit $status
