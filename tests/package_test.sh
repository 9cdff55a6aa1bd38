#!/usr/bin/env bash
# Builds the Debian package from a build directory, installs it, checks the
# invalid examples with /usr/bin/webval from another directory, and removes it.
# Usage (as root): package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
examples=$(cd "$(dirname "$0")/../examples" && pwd)

(cd "$build" && rm -f webval_*.deb && cpack -G DEB >/dev/null 2>&1)
deb=$(ls "$build"/webval_*_amd64.deb)
echo "package: $(basename "$deb")"
DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >/dev/null 2>&1
trap 'apt-get remove -y webval >/dev/null' EXIT

work=$(mktemp -d)
mkdir "$work/pages" "$work/elsewhere"
# Warm checkers of the installed and of the built webval, each its own, ended with the folder.
export XDG_RUNTIME_DIR="$work/run" WEBVAL_WARM_IDLE=120
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp "$examples"/invalid.* "$examples"/invalid5.html "$work/pages/"
cd "$work/elsewhere"
status=0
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
man -l /usr/share/man/man1/webval.1 >/dev/null 2>&1 || [ -f /usr/share/man/man1/webval.1 ] \
  || { echo "FAIL: no man page"; status=1; }
cd / && rm -rf "$work"
exit $status
