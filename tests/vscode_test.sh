#!/usr/bin/env bash
# VS Code's problem matchers from contrib/vscode/tasks.json, run by Node on
# webval's real output for every document type, a path with blanks included.
# Usage: vscode_test.sh WEBVAL EXAMPLES_DIR CONTRIB_DIR TESTS_DIR
set -euo pipefail
webval=$1 examples=$2 contrib=$3 tests=$4
command -v node >/dev/null || { echo "no node found" >&2; exit 1; }

XHTML_ABSOLUTE=1 source "$tests/editor_findings.sh"

# What every editor must take from those findings; $xhtml names the XHTML document.
sed "s|\$xhtml|$xhtml|" "$tests/editor_expected.txt" > expected.txt
node "$tests/vscode_matchers_test.js" "$contrib/vscode/tasks.json" findings.txt expected.txt
