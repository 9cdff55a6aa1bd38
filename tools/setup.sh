#!/usr/bin/env bash
# Installs what is needed, builds webval into build/ (a runnable install tree)
# and checks the invalid HTML example with it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
echo "+ build/webval html examples/invalid.html"
build/webval html examples/invalid.html
