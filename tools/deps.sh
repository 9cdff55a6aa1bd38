#!/usr/bin/env bash
# Installs, from Debian's packages, what webval needs to build, run and be tested.
# Does nothing when everything is there already.
set -euo pipefail

packages=(
  build-essential cmake libgtest-dev libgmock-dev nlohmann-json3-dev
  opensp w3c-sgml-lib default-jre-headless default-jdk-headless
  junit5 vim-nox emacs-nox pre-commit lintian neovim elpa-eglot
  # Real style sheets the CSS checker's tests run on.
  libjs-bootstrap4 libjs-jquery-ui fonts-font-awesome node-normalize.css sphinx-rtd-theme-common
  libjs-bootstrap libjs-bootstrap5 libjs-leaflet libjs-jquery-datatables libjs-select2.js
  libjs-highlight.js libjs-codemirror libjs-pdf
  valgrind clang libclang-rt-14-dev hyperfine time strace
  # webval-files' HTML report, opened in a browser.
  chromium
  g++-mingw-w64-x86-64 wine wine64
)

# npm fetches the pinned HTML5 checker; the machine's own npm serves if there is one.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "deps: run as root to install: ${missing[*]}" >&2; exit 1; }
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
