#!/usr/bin/env bash
# Packs the extension into webval-lsp-VERSION.vsix: its one dependency from the npm
# registry, pinned, and the packer, with no install script of any package run.
set -euo pipefail
cd "$(dirname "$0")"
# Also for what npx installs to run the packer.
export npm_config_ignore_scripts=true
npm install --ignore-scripts --no-audit --no-fund --omit=dev >/dev/null
npx --yes @vscode/vsce@4.1.1 package --allow-missing-repository --skip-license 2>&1 | tail -3
