#!/usr/bin/env bash
# The whole test suite: a warnings-as-errors build and an ASan+UBSan build,
# each with every test; the process tests under valgrind; the Windows build
# and its suite under Wine; the fuzz targets for a bounded time; the Debian
# package installed and used.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
jobs=$(nproc)

# One cache of fetched packages for every build tree.
downloads="$PWD/build/downloads"

suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DWEBVAL_WERROR=ON -DWEBVAL_DOWNLOAD_DIR="$downloads" "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 120
}

echo "== release build"
suite build/ci-release -DCMAKE_BUILD_TYPE=Release
echo "== ASan+UBSan build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  suite build/ci-sanitize -DCMAKE_BUILD_TYPE=Debug -DWEBVAL_SANITIZE=ON

echo "== process tests under valgrind memcheck (no error, no definite leak)"
# memcheck needs a dynamically linked webval to watch its allocations.
cmake -S . -B build/ci-valgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEBVAL_WERROR=ON -DWEBVAL_STATIC=OFF \
  -DWEBVAL_DOWNLOAD_DIR="$downloads"
cmake --build build/ci-valgrind -j"$jobs" --target webval webval-lsp webval_process_tests fake_validator css_zip html5_zip
vglogs=$(mktemp -d)
if ! WEBVAL_TEST_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --log-file=$vglogs/%p.log" \
  build/ci-valgrind/tests/webval_process_tests 2>&1 | tee "$vglogs/suite.out"; then
  # valgrind's own notes ("--pid--", such as a system call it does not know)
  # and the blocks only possibly lost are not what fails a run; a log with
  # anything else is shown whole.
  for log in "$vglogs"/[0-9]*.log; do
    if awk '/^--[0-9]+--/ { next }
            / are possibly lost in loss record / { skip = 1; next }
            /^==[0-9]+== *$/ { skip = 0; next }
            !skip { found = 1 } END { exit !found }' "$log"; then
      echo "== $log"; cat "$log"
    fi
  done
  # The suite's own account last, where the end of a long log still shows it:
  # each failed test from its start, then the summary.
  awk '/^\[ RUN      \]/ { buf = "" } { buf = buf $0 "\n" }
       /^\[  FAILED  \] [^ ]+ \(/ { printf "%s", buf; buf = "" }' "$vglogs/suite.out"
  if grep -q '^\[==========\] .* ran\.' "$vglogs/suite.out"; then
    sed -n '/^\[==========\] .* ran\./,$p' "$vglogs/suite.out"
  else
    tail -n 20 "$vglogs/suite.out"
  fi
  exit 1
fi
rm -rf "$vglogs"

echo "== fuzzing"
bash fuzz/run "${WEBVAL_FUZZ_SECONDS:-60}"

echo "== Windows build, under Wine"
export WINEPREFIX="$PWD/build/wine-prefix" WINEDEBUG=-all
# No Mono or Gecko: console programs need neither, and nothing may ask to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true
# onsgmls.exe is cross-built from OpenSP's source as Debian ships it.
bash tools/opensp-source.sh "$downloads"
suite build/ci-win --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build/ci-win --target windows_zip
echo "== the Windows zip, unzipped alone, under Wine"
bash tests/windows_zip_test.sh "$(ls "$PWD"/build/ci-win/webval-*-win64.zip)" "$PWD/build/ci-release/webval" "$PWD/examples"
# Let the zip test's wine server end before the suite starts its own.
wineserver -w || true
# The process suite of the Linux build, driving webval.exe and a Windows fake
# validator; the real validators exist only in the Linux tree (the zip test above
# has the Windows build's own say on pages, the network and webval-lsp.exe).
WEBVAL_TEST_HOST=windows WEBVAL_TEST_WRAPPER=wine \
WEBVAL_TEST_WEBVAL="$PWD/build/ci-win/webval.exe" \
WEBVAL_TEST_FAKE="$PWD/build/ci-win/tests/fake_validator.exe" \
  build/ci-release/tests/webval_process_tests --gtest_filter='-RealValidators.*:WarmCheckers.*:PageCss.*:Offline.*:LspServer.*'

echo "== Debian package"
if [ "$(id -u)" -eq 0 ]; then
  bash tests/package_test.sh build/ci-release
else
  echo "package test needs root (it installs and removes the package): not run"
fi
