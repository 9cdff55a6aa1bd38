// The problem matchers of contrib/vscode/tasks.json, read as VS Code reads the
// file (JSON with comments), applied to webval's real output for every
// document type: each line is one entry with the right file, line, column,
// severity and message.
// Usage: node vscode_matchers_test.js TASKS_JSON FINDINGS EXPECTED
'use strict';
const fs = require('fs');
const [tasksPath, findingsPath, expectedPath] = process.argv.slice(2);

// Comments out, strings kept: VS Code's own reading of tasks.json.
function stripComments(text) {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      let j = i + 1;
      while (j < text.length && text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j;
    } else if (c === '/' && text[i + 1] === '/') {
      while (i < text.length && text[i] !== '\n') i++;
      out += '\n';
    } else if (c === '/' && text[i + 1] === '*') {
      i = text.indexOf('*/', i + 2) + 1;
    } else {
      out += c;
    }
  }
  return out;
}

const tasks = JSON.parse(stripComments(fs.readFileSync(tasksPath, 'utf8'))).tasks;
const failures = [];
const types = tasks.map((t) => t.args[0]).sort().join(' ');
if (types !== 'css html xhtml') failures.push(`tasks for ${types}, not one each for css, html and xhtml`);
for (const task of tasks) {
  if (task.command !== 'webval' || task.args[1] !== '${file}') failures.push(`task ${task.label}: ${task.command} ${task.args}`);
}
// Every task reads the output the same way; the first task's matchers stand for all.
for (const task of tasks) {
  if (JSON.stringify(task.problemMatcher) !== JSON.stringify(tasks[0].problemMatcher))
    failures.push(`task ${task.label} has other matchers`);
}
const matchers = tasks[0].problemMatcher.map((m) => ({ re: new RegExp(m.pattern.regexp), m }));

const lines = fs.readFileSync(findingsPath, 'utf8').split('\n').filter((l) => l !== '');
const entries = [];
for (const line of lines) {
  const hits = matchers.filter(({ re }) => re.test(line));
  if (hits.length !== 1) {
    failures.push(`${hits.length} matchers take: ${line}`);
    continue;
  }
  const { re, m } = hits[0];
  const g = line.match(re);
  const p = m.pattern;
  entries.push([g[p.file], g[p.line], g[p.column], m.severity, g[p.message]].join('|'));
}
const expected = fs.readFileSync(expectedPath, 'utf8').split('\n').filter((l) => l !== '');
if (entries.join('\n') !== expected.join('\n')) {
  failures.push('entries differ:\n' + entries.join('\n') + '\nexpected:\n' + expected.join('\n'));
}
if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(`problem matchers as expected: ${entries.length} entries`);
