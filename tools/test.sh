#!/usr/bin/env bash
# The whole test suite: a warnings-as-errors build and an ASan+UBSan build,
# each with every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
jobs=$(nproc)

suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DWEBVAL_WERROR=ON "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 120
}

echo "== release build"
suite build/ci-release -DCMAKE_BUILD_TYPE=Release
echo "== ASan+UBSan build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  suite build/ci-sanitize -DCMAKE_BUILD_TYPE=Debug -DWEBVAL_SANITIZE=ON

echo "== Debian package"
if [ "$(id -u)" -eq 0 ]; then
  bash tests/package_test.sh build/ci-release
else
  echo "package test needs root (it installs and removes the package): not run"
fi
