// A language server timed as an editor sees it: from a didChange to the
// publishDiagnostics that answers it, N times, on one document; the first
// diagnostics from initialize; with OPEN documents open, the server's
// resident memory. Prints one JSON line, with every time measured.
// Usage: node lsp.js JSONRPC_DIR FILE LANGUAGE N OPEN -- COMMAND...
'use strict';
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const args = process.argv.slice(2);
const [jsonrpcDir, file, language, n, open] = args;
const command = args.slice(args.indexOf('--') + 1);
const rpc = require(path.join(jsonrpcDir, 'node'));

const child = spawn(command[0], command.slice(1), { stdio: ['pipe', 'pipe', 'ignore'] });
const connection = rpc.createMessageConnection(new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
let waiting = null;
connection.onNotification('textDocument/publishDiagnostics', (p) => { if (waiting) waiting(p); });
connection.onRequest(() => null);
connection.onNotification(() => {});
connection.listen();
const next = (uri) => new Promise((resolve) => { waiting = (p) => { if (p.uri === uri) { waiting = null; resolve(p); } }; });

(async () => {
  const text = fs.readFileSync(file, 'utf8');
  const uri = 'file://' + path.resolve(file);
  const t0 = process.hrtime.bigint();
  await connection.sendRequest('initialize', { processId: process.pid, rootUri: 'file://' + path.dirname(path.resolve(file)),
    capabilities: { textDocument: { publishDiagnostics: {}, synchronization: { dynamicRegistration: false } } },
    initializationOptions: { webval: { debounceMs: 0 } } });
  connection.sendNotification('initialized', {});
  connection.sendNotification('workspace/didChangeConfiguration', { settings: { webval: { debounceMs: 0 }, css: { validate: true } } });
  const first = next(uri);
  connection.sendNotification('textDocument/didOpen', { textDocument: { uri, languageId: language, version: 1, text } });
  await first;
  const firstMs = Number(process.hrtime.bigint() - t0) / 1e6;
  const times = [];
  const lines = text.split('\n');
  const end = { line: lines.length - 1, character: lines[lines.length - 1].length };
  // As hyperfine's warm-up runs: the first changes of a session are not timed. The first few
  // dozen of a fresh client and server are slower than the rest: timed from the 6th change,
  // a session's median was 8 % higher and its 95th percentile 70 % higher than from the 61st.
  const warmup = 50;
  for (let v = 2; v < 2 + warmup + Number(n); v++) {
    // A keystroke that changes no finding, as an editor sends it: a blank at the end, typed
    // or taken back.
    const change = v % 2 === 0 ? { range: { start: end, end }, text: ' ' }
      : { range: { start: end, end: { line: end.line, character: end.character + 1 } }, text: '' };
    const answered = next(uri);
    const start = process.hrtime.bigint();
    connection.sendNotification('textDocument/didChange', { textDocument: { uri, version: v }, contentChanges: [change] });
    await answered;
    if (v >= 2 + warmup) times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  for (let i = 0; i < Number(open); i++) {
    connection.sendNotification('textDocument/didOpen', { textDocument: { uri: uri + '.' + i + '.' + path.extname(file).slice(1), languageId: language, version: 1, text } });
  }
  await new Promise((r) => setTimeout(r, Number(open) > 0 ? 3000 : 0));
  const rss = Number((fs.readFileSync(`/proc/${child.pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/) || [0, 0])[1]) / 1024;
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(JSON.stringify({ first: firstMs, median: at(0.5), p95: at(0.95), rss, times }));
  child.kill();
  process.exit(0);
})();
