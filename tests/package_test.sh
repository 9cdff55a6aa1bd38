#!/usr/bin/env bash
# Builds the Debian package in a tree of its own, with webval linked dynamically against
# Debian's C++ run-time; has lintian check it (any error fails); installs it, checks the
# invalid examples with /usr/bin/webval and /usr/bin/webval-files from another directory,
# against the webval of a build directory, and removes it.
# Usage (as root): package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
examples=$source_dir/examples

package_tree=$(dirname "$build")/ci-package
cmake -S "$source_dir" -B "$package_tree" -DCMAKE_BUILD_TYPE=Release -DWEBVAL_STATIC=OFF -DBUILD_TESTING=OFF \
  -DWEBVAL_DOWNLOAD_DIR="$(dirname "$build")/downloads" >/dev/null
cmake --build "$package_tree" -j"$(nproc)" >/dev/null
(cd "$package_tree" && rm -f webval_*.deb && cpack -G DEB >/dev/null 2>&1)
deb=$(ls "$package_tree"/webval_*_amd64.deb)
echo "package: $(basename "$deb")"
status=0
lint=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$lint" ] || echo "$lint"
if grep -q '^E: ' <<<"$lint"; then echo "FAIL: lintian reports errors"; status=1; else echo "ok: lintian reports no error"; fi
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >/dev/null 2>&1
trap 'apt-get remove -y webval >/dev/null' EXIT

# The editors' files, where the README says they are.
for f in emacs/webval-lsp.el emacs/webval.el nvim/lua/webval.lua vim/compiler/webval.vim helix/languages.toml \
         kate/lspclient.json vscode/tasks.json github/webval-matcher.json; do
  if [ -f "/usr/share/webval/$f" ]; then :; else echo "FAIL: no /usr/share/webval/$f"; status=1; fi
done
[ $status = 0 ] && echo "ok: the editors' files are in /usr/share/webval"

work=$(mktemp -d)
mkdir "$work/pages" "$work/elsewhere"
# Warm checkers of the installed and of the built webval, each its own, ended with the folder.
export XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache" WEBVAL_WARM_IDLE=120
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp "$examples"/invalid.* "$examples"/invalid5.html "$work/pages/"
cd "$work/elsewhere"
for f in invalid.html invalid.xhtml invalid.css invalid5.html invalid.css invalid5.html; do
  type=${f##*.}
  installed=$(/usr/bin/webval "$type" "../pages/$f")
  built=$("$build/webval" "$type" "../pages/$f")
  if [ -z "$installed" ] || [ "$installed" != "$built" ]; then
    echo "FAIL: /usr/bin/webval $type ../pages/$f printed:"; echo "$installed"; status=1
  elif ! grep -q "^\.\./pages/$f:[0-9]*:[0-9]*:E: " <<<"$installed"; then
    echo "FAIL: no error finding for $f"; status=1
  else
    echo "ok: $f, $(wc -l <<<"$installed") findings"
  fi
done
# CSS and HTML5 for each of the two installs: four warm checkers.
servers=$(find "$XDG_RUNTIME_DIR/webval" -type s | wc -l)
if [ "$servers" -ne 4 ]; then echo "FAIL: $servers warm checkers, not 4"; status=1; else echo "ok: 4 warm checkers"; fi
for page in webval webval-files webval-lsp; do
  [ -f /usr/share/man/man1/$page.1.gz ] || { echo "FAIL: no man page for $page"; status=1; }
done
# webval-files from the package: the same reports, one status.
got=0
/usr/bin/webval-files ../pages > files.out || got=$?
expected=$(for f in invalid.css invalid.html invalid.xhtml invalid5.html; do "$build/webval" "${f##*.}" "../pages/$f"; done)
if [ "$got" = 1 ] && [ "$(cat files.out)" = "$expected" ]; then echo "ok: webval-files on the pages, status 1"
else echo "FAIL: webval-files: status $got"; diff <(echo "$expected") files.out || true; status=1; fi
# webval-lsp from the package: a session that opens a sheet, gets its diagnostics and ends.
frame() { printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"; }
{
  frame '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{}}}'
  frame '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.css","languageId":"css","version":1,"text":"a { colr: red }"}}}'
  sleep 10
  frame '{"jsonrpc":"2.0","id":2,"method":"shutdown"}'
  frame '{"jsonrpc":"2.0","method":"exit"}'
} | timeout 60 /usr/bin/webval-lsp > lsp.out && lsp_status=0 || lsp_status=$?
if [ "$lsp_status" = 0 ] && grep -q 'unknown property \\"colr\\"' lsp.out; then echo "ok: webval-lsp's diagnostics, status 0"
else echo "FAIL: webval-lsp: status $lsp_status"; cat lsp.out; status=1; fi
# Each install's first HTML5 server makes its class archive, once its burst is over, in the
# user's own cache folder: made at first use, not shipped.
whole=0
for i in $(seq 1 90); do
  whole=0
  for a in "$XDG_CACHE_HOME"/webval/html5-*-*.jsa; do
    [ -f "$a" ] && [ "$(stat -c %s "$a")" = "$(basename "$a" .jsa | sed 's/.*-//')" ] && whole=$((whole + 1))
  done
  [ $whole -ge 2 ] && break
  sleep 1
done
if [ $whole -ge 2 ] && [ "$(stat -c %a "$XDG_CACHE_HOME/webval")" = 700 ]; then echo "ok: a class archive for each install, in a private cache folder"
else echo "FAIL: $whole class archives in $XDG_CACHE_HOME/webval"; ls -la "$XDG_CACHE_HOME/webval" || true; status=1; fi
pkill -KILL -f "webval[.](css|html5)[.]Serve $XDG_RUNTIME_DIR/" 2>/dev/null || true
cd / && rm -rf "$work"
exit $status
