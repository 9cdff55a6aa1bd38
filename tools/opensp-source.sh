#!/usr/bin/env bash
# Puts OpenSP's original source tarball, as Debian 12 ships it, into DIR:
# adds a deb-src line for bookworm if the machine has none, then
# "apt-get source --download-only opensp", and checks the tarball's SHA-256.
# Does nothing when DIR holds it already. Usage: opensp-source.sh DIR
set -euo pipefail
dir=$1
tarball=opensp_1.5.2.orig.tar.gz
sha256=334c444c97590a000f20bcef7c1bec63d4e396bae6ba48b3ff49596443c467dd
mkdir -p "$dir"
check() { echo "$sha256  $dir/$tarball" | sha256sum -c --status; }
if [ -f "$dir/$tarball" ] && check; then exit 0; fi
if ! grep -rqs '^Types: deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  [ "$(id -u)" -eq 0 ] || { echo "opensp-source: run as root to add a deb-src line" >&2; exit 1; }
  # The source archive is the one the machine already installs bookworm's packages from.
  uri=$(awk '/^URIs:/ {u = $2} /^Suites:/ && / bookworm( |$)/ {print u; exit}' \
        /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  [ -n "$uri" ] || uri=$(sed 's/\[[^]]*\]//' /etc/apt/sources.list 2>/dev/null \
        | awk '$1 == "deb" && $3 == "bookworm" {print $2; exit}' || true)
  [ -n "$uri" ] || { echo "opensp-source: no bookworm archive among the machine's apt sources" >&2; exit 1; }
  cat > /etc/apt/sources.list.d/webval-src.sources <<SRC
Types: deb-src
URIs: $uri
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt-get update >/dev/null
fi
# Debian's own patches are fetched with it where the archive has them; only
# the original tarball is needed, so a missing diff is not an error here.
(cd "$dir" && apt-get source --download-only opensp >/dev/null 2>&1) || true
check || { echo "opensp-source: no $tarball with the expected SHA-256 in $dir" >&2; exit 1; }
