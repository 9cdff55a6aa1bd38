// webval-lsp driven by a client on vscode-jsonrpc, the library VS Code speaks
// with: position encodings, incremental edits, stale answers, cancel, close,
// a quick fix applied, shutdown and exit.
// Usage: node lsp_client_test.js WEBVAL_LSP VSCODE_JSONRPC_DIR EXAMPLES_DIR
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const [lspPath, jsonrpcDir, examples] = process.argv.slice(2);
const rpc = require(path.join(jsonrpcDir, 'node'));

let failures = 0;
async function check(name, body) {
  try {
    await body();
    console.log('ok: ' + name);
  } catch (e) {
    failures++;
    console.log('FAIL: ' + name + '\n' + (e && e.stack ? e.stack : e));
  }
}

// A session: the server, a connection, and every diagnostics publication by URI.
function start(encodings, related) {
  const child = spawn(lspPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = rpc.createMessageConnection(
    new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  const published = new Map();
  const waiters = [];
  const messages = [];
  connection.onNotification('textDocument/publishDiagnostics', (params) => {
    if (!published.has(params.uri)) published.set(params.uri, []);
    published.get(params.uri).push(params);
    for (const w of waiters.slice()) w();
  });
  connection.onNotification('window/showMessage', (p) => messages.push(p));
  connection.onNotification('window/logMessage', (p) => messages.push(p));
  connection.listen();
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const session = {
    child, connection, published, messages, exited,
    async initialize() {
      return connection.sendRequest('initialize', {
        processId: process.pid, rootUri: null,
        capabilities: { general: { positionEncodings: encodings },
          textDocument: { publishDiagnostics: { relatedInformation: related } } },
      });
    },
    // Resolves with the first publication for `uri` that `test` accepts.
    until(uri, test, seconds = 90) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('no diagnostics for ' + uri + ' in time; got ' +
          JSON.stringify(published.get(uri) || []))), seconds * 1000);
        const look = () => {
          const found = (published.get(uri) || []).find(test);
          if (found) {
            clearTimeout(timer);
            waiters.splice(waiters.indexOf(look), 1);
            resolve(found);
          }
        };
        waiters.push(look);
        look();
      });
    },
    open(uri, languageId, text, version = 1) {
      connection.sendNotification('textDocument/didOpen', { textDocument: { uri, languageId, version, text } });
    },
    async stop() {
      await connection.sendRequest('shutdown');
      connection.sendNotification('exit');
      return exited;
    },
  };
  return session;
}

// UTF-16 index (JavaScript's own) and UTF-8 bytes of `needle` in a line.
const utf16 = (line, needle) => line.indexOf(needle);
const utf8 = (line, needle) => Buffer.byteLength(line.slice(0, line.indexOf(needle)), 'utf8');

(async () => {
  const css = 'a::after { content: "é😀"; colr: red }\n';
  const page5 = '<!DOCTYPE html>\n<html lang="en"><head><title>x</title></head>\n<body><p>é😀<b foo="1">x</b>\n' +
    '<i title="é😀"\n  bar="2">y</i></p></body></html>\n';

  for (const [encodings, want, column] of [[['utf-16'], 'utf-16', utf16], [['utf-8', 'utf-16'], 'utf-8', utf8], [['utf-32', 'utf-16'], 'utf-32', (l, n) => [...l.slice(0, l.indexOf(n))].length]]) {
    const s = start(encodings, true);
    await check(`${want}: the encoding is chosen and said`, async () => {
      const result = await s.initialize();
      assert.strictEqual(result.capabilities.positionEncoding, want);
      assert.strictEqual(result.capabilities.textDocumentSync.change, 2);
      s.connection.sendNotification('initialized', {});
    });
    await check(`${want}: a finding after "é" and an emoji in a sheet`, async () => {
      s.open('file:///w/a.css', 'css', css);
      const p = await s.until('file:///w/a.css', (x) => x.diagnostics.length > 0);
      const d = p.diagnostics[0];
      assert.strictEqual(d.source, 'webval');
      assert.strictEqual(d.severity, 1);
      assert.match(d.message, /unknown property "colr"/);
      assert.deepStrictEqual(d.range.start, { line: 0, character: column(css, 'colr') });
      assert.deepStrictEqual(d.range.end, { line: 0, character: column(css, 'colr') + 4 });
    });
    await check(`${want}: a finding after "é" and an emoji in an HTML5 page`, async () => {
      s.open('file:///w/p.html', 'html', page5);
      const p = await s.until('file:///w/p.html', (x) => x.diagnostics.some((d) => /foo/.test(d.message)));
      const d = p.diagnostics.find((x) => /foo/.test(x.message));
      const line = page5.split('\n')[2];
      assert.deepStrictEqual(d.range.start, { line: 2, character: column(line, '<b foo') });
      assert.deepStrictEqual(d.range.end, { line: 2, character: column(line, '>x</b>') + 1 });
      // The checker's own range: a start tag over two lines, whole.
      const e = p.diagnostics.find((x) => /bar/.test(x.message));
      assert.deepStrictEqual(e.range, { start: { line: 3, character: 0 },
        end: { line: 4, character: column(page5.split('\n')[4], '>y') + 1 } });
    });
    assert.strictEqual(await s.stop(), 0);
  }

  const s = start(['utf-16'], true);
  await s.initialize();
  s.connection.sendNotification('initialized', {});
  s.connection.sendNotification('workspace/didChangeConfiguration', { settings: { webval: { debounceMs: 50 } } });

  await check('an HTML 4 page: what webval prints for the saved file, and its note as related information', async () => {
    const text = fs.readFileSync(path.join(examples, 'invalid.xhtml'), 'utf8');
    s.open('file:///w/invalid.xhtml', 'xhtml', text);
    const p = await s.until('file:///w/invalid.xhtml', (x) => x.diagnostics.length > 0);
    assert.strictEqual(p.diagnostics.length, 3);
    assert.match(p.diagnostics[0].message, /end tag for "b" omitted/);
    assert.strictEqual(p.diagnostics[0].relatedInformation[0].message, 'start tag was here');
    assert.strictEqual(p.diagnostics[0].relatedInformation[0].location.range.start.line, 8);
  });

  await check('an incremental edit: the finding goes with the fault', async () => {
    const uri = 'file:///w/edit.css';
    s.open(uri, 'css', 'p { colr: red }\nq { color: red }\n');
    await s.until(uri, (x) => x.diagnostics.length === 1);
    s.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri, version: 2 },
      contentChanges: [{ range: { start: { line: 0, character: 4 }, end: { line: 0, character: 8 } }, text: 'color' },
        { range: { start: { line: 1, character: 4 }, end: { line: 1, character: 9 } }, text: 'colr' }],
    });
    const p = await s.until(uri, (x) => x.version === 2);
    assert.strictEqual(p.diagnostics.length, 1);
    assert.strictEqual(p.diagnostics[0].range.start.line, 1);
  });

  await check('a quick fix, applied, and the finding is gone', async () => {
    const uri = 'file:///w/fix.css';
    let text = 'a { colr: red; color: bleu }\n';
    s.open(uri, 'css', text);
    let version = 1;
    let p = await s.until(uri, (x) => x.version === version && x.diagnostics.length === 2);
    // One fix at a time, each on the diagnostics of the text as it stands.
    while (p.diagnostics.length > 0) {
      const d = p.diagnostics[0];
      const actions = await s.connection.sendRequest('textDocument/codeAction',
        { textDocument: { uri }, range: d.range, context: { diagnostics: [d] } });
      // The edit it names, and the directive that disables its rule for the line.
      assert.strictEqual(actions.length, 2, JSON.stringify(actions));
      const fix = actions.find((a) => a.isPreferred);
      const disable = actions.find((a) => !a.isPreferred);
      assert.strictEqual(fix.kind, 'quickfix');
      assert.strictEqual(disable.title, 'Disable ' + d.code + ' for this line');
      assert.match(disable.edit.changes[uri][0].newText, /^\/\* webval-disable-next-line css\/[a-z-]+ \*\/\n$/);
      const edit = fix.edit.changes[uri][0];
      const line = text.split('\n')[0];
      text = line.slice(0, edit.range.start.character) + edit.newText + line.slice(edit.range.end.character) + '\n';
      s.connection.sendNotification('textDocument/didChange', {
        textDocument: { uri, version: ++version }, contentChanges: [{ range: edit.range, text: edit.newText }] });
      const wanted = version;
      p = await s.until(uri, (x) => x.version === wanted);
      assert.ok(version < 5, 'the fixes do not end');
    }
    assert.strictEqual(text, 'a { color: red; color: blue }\n');
  });

  await check('typing: 100 changes 20 ms apart give a check a pause, and the last text wins', async () => {
    const uri = 'file:///w/typing.html';
    let text = page5;
    s.open(uri, 'html', text);
    await s.until(uri, (x) => x.version === 1);
    const before = s.published.get(uri).length;
    for (let v = 2; v <= 101; v++) {
      text = text.replace('</p>', 'x</p>');
      s.connection.sendNotification('textDocument/didChange', { textDocument: { uri, version: v }, contentChanges: [{ text }] });
      await new Promise((r) => setTimeout(r, 20));
    }
    // The last text has no "foo" any more.
    text = text.replace(' foo="1"', '');
    s.connection.sendNotification('textDocument/didChange', { textDocument: { uri, version: 102 }, contentChanges: [{ text }] });
    const last = await s.until(uri, (x) => x.version === 102);
    assert.ok(!last.diagnostics.some((d) => /foo/.test(d.message)));
    const all = s.published.get(uri).slice(before);
    // Never an older version after a newer one, and far fewer checks than changes.
    for (let i = 1; i < all.length; i++) assert.ok(all[i].version >= all[i - 1].version, JSON.stringify(all.map((x) => x.version)));
    assert.ok(all.length < 30, `${all.length} publications for 101 changes`);
  });

  await check('cancel, an unknown request, a change to a document never opened: answered, and on it goes', async () => {
    s.connection.sendNotification('$/cancelRequest', { id: 12345 });
    await assert.rejects(s.connection.sendRequest('textDocument/hover', { textDocument: { uri: 'file:///w/a.css' }, position: { line: 0, character: 0 } }),
      (e) => e.code === -32601);
    s.connection.sendNotification('textDocument/didChange', { textDocument: { uri: 'file:///w/never.css', version: 2 }, contentChanges: [{ text: 'x' }] });
    const actions = await s.connection.sendRequest('textDocument/codeAction',
      { textDocument: { uri: 'file:///w/never.css' }, range: { start: { line: 0, character: 0 }, end: { line: 0, character: 0 } }, context: { diagnostics: [] } });
    assert.deepStrictEqual(actions, []);
  });

  await check('close: an empty list', async () => {
    const uri = 'file:///w/edit.css';
    s.connection.sendNotification('textDocument/didClose', { textDocument: { uri } });
    await s.until(uri, (x) => x.diagnostics.length === 0 && x.version === undefined);
  });

  await check('shutdown and exit: status 0', async () => assert.strictEqual(await s.stop(), 0));

  await check('exit without shutdown: status 1', async () => {
    const t = start(['utf-16'], false);
    await t.initialize();
    t.connection.sendNotification('exit');
    assert.strictEqual(await t.exited, 1);
  });

  console.log(failures === 0 ? 'all passed' : `${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
})();
