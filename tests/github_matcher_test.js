// The GitHub Actions problem matcher of contrib/github/webval-matcher.json applied to webval's
// real output for every document type, as the runner applies it: each line must be matched by
// exactly one of its matchers, with the right file, line, column, severity and message.
// Usage: node github_matcher_test.js MATCHER_JSON FINDINGS EXPECTED
'use strict';
const fs = require('fs');
const [matcherPath, findingsPath, expectedPath] = process.argv.slice(2);
const matchers = JSON.parse(fs.readFileSync(matcherPath, 'utf8')).problemMatcher;
const severityName = { error: 'error', warning: 'warning', notice: 'info' };
const got = [];
let failed = false;
for (const line of fs.readFileSync(findingsPath, 'utf8').split('\n')) {
  if (line === '') continue;
  const hits = [];
  for (const m of matchers) {
    if (m.pattern.length !== 1) throw new Error(m.owner + ': one pattern a matcher');
    const p = m.pattern[0];
    const r = new RegExp(p.regexp).exec(line);
    if (r) hits.push([r[p.file], r[p.line], r[p.column], severityName[m.severity], r[p.message]].join('|'));
  }
  if (hits.length !== 1) {
    console.log('FAIL: ' + hits.length + ' matchers take: ' + line);
    failed = true;
  }
  got.push(...hits);
}
const expected = fs.readFileSync(expectedPath, 'utf8').split('\n').filter((l) => l !== '');
if (JSON.stringify(got) !== JSON.stringify(expected)) {
  console.log('FAIL: the matcher gave\n' + got.join('\n') + '\nnot\n' + expected.join('\n'));
  failed = true;
}
if (failed) process.exit(1);
console.log('ok: ' + got.length + ' findings, each taken by one matcher');
