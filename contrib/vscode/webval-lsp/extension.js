// Starts webval-lsp for HTML, XHTML and CSS documents; its diagnostics and
// quick fixes are VS Code's own from then on.
'use strict';
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

exports.activate = function activate() {
  const config = vscode.workspace.getConfiguration('webval');
  const settings = { webval: { debounceMs: config.get('debounceMs'), run: config.get('run') } };
  client = new LanguageClient('webval', 'webval',
    { command: config.get('path') || 'webval-lsp', transport: TransportKind.stdio },
    {
      documentSelector: [
        { scheme: 'file', language: 'html' }, { scheme: 'untitled', language: 'html' },
        { scheme: 'file', language: 'css' }, { scheme: 'untitled', language: 'css' },
        { scheme: 'file', pattern: '**/*.{xhtml,xht}' },
      ],
      initializationOptions: settings,
      synchronize: { configurationSection: 'webval' },
    });
  return client.start();
};

exports.deactivate = function deactivate() {
  return client ? client.stop() : undefined;
};
