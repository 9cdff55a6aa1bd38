#!/usr/bin/env bash
# The GitHub Actions problem matcher, run by Node on webval's real output for every type.
# Usage: github_test.sh WEBVAL EXAMPLES_DIR CONTRIB_DIR TESTS_DIR
set -euo pipefail
webval=$1 examples=$2 contrib=$3 tests=$4
command -v node >/dev/null || { echo "no node found" >&2; exit 1; }
source "$tests/editor_findings.sh"
sed "s|\$xhtml|$xhtml|" "$tests/editor_expected.txt" > expected.txt
node "$tests/github_matcher_test.js" "$contrib/github/webval-matcher.json" findings.txt expected.txt
