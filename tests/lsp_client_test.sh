#!/usr/bin/env bash
# The Node client test of webval-lsp, with warm servers of its own that end with it.
# Usage: lsp_client_test.sh WEBVAL_LSP VSCODE_JSONRPC_DIR EXAMPLES_DIR TESTS_DIR
set -euo pipefail
lsp=$1 jsonrpc=$2 examples=$3 tests=$4
command -v node >/dev/null || { echo "no node found" >&2; exit 1; }
run=$(mktemp -d)
chmod 700 "$run"
trap 'pkill -KILL -f "webval[.](css|html5)[.]Serve $run/" 2>/dev/null || true; rm -rf "$run"' EXIT
XDG_RUNTIME_DIR=$run XDG_CACHE_HOME=$run/cache WEBVAL_WARM_IDLE=60 node "$tests/lsp_client_test.js" "$lsp" "$jsonrpc" "$examples"
