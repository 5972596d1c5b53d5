// The problem matcher $orvik of the VS Code extension: its regular
// expression, read from package.json as VS Code reads it, applied to every
// line a terminal shows of real failing runs (standard output and error),
// finds the one diagnostic with its file, line, column (where the stop has a
// token), text and site, and these are the native message line's; the notes
// after it are no diagnostics of their own.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const S = require('./support.js');

const manifest = JSON.parse(fs.readFileSync(path.join(S.root, 'editors', 'vscode', 'package.json'), 'utf8'));

function readDiagnosticCases() {
  const cases = [];
  let c = null;
  for (const raw of fs.readFileSync(path.join(S.here, 'diagnostic_cases.txt'), 'utf8').split('\n')) {
    if (raw === '' || raw.startsWith('#')) continue;
    const [, key, rest = ''] = /^(\w+)(?: (.*))?$/.exec(raw);
    if (key === 'case') c = { path: rest, lines: [] };
    else if (key === 'src') c.lines.push(rest);
    else if (key === 'end') cases.push(c);
    else c[key] = key === 'file' ? rest : Number(rest);
  }
  return cases;
}

const matcher = manifest.contributes.problemMatchers.find((m) => m.name === 'orvik');
const pattern = matcher.pattern;
const regexp = new RegExp(pattern.regexp);

test('the problem matcher is declared as $orvik and the build task uses it', () => {
  assert.ok(matcher, 'a problem matcher named orvik');
  assert.equal(matcher.owner, 'orvik');
  assert.deepEqual(matcher.fileLocation, ['autoDetect', '${workspaceFolder}']);
  const extension = fs.readFileSync(path.join(S.root, 'editors', 'vscode', 'extension.js'), 'utf8');
  assert.match(extension, /\['\$orvik'\]/);
});

test('real failing runs', async (t) => {
  for (const c of readDiagnosticCases()) {
    await t.test(c.path, () => {
      const dir = S.scratchDir();
      fs.mkdirSync(path.join(dir, path.dirname(c.path)), { recursive: true });
      fs.writeFileSync(path.join(dir, c.path), c.lines.join('\n') + '\n');
      const run = S.runOrvik(c.file, dir);
      const shown = (run.stdout + run.stderr).split('\n');
      const found = shown.map((line) => regexp.exec(line)).filter(Boolean);
      if (c.site === 0) {
        assert.equal(run.status, 0);
        assert.deepEqual(found, [], 'a successful run matches nothing');
        return;
      }
      assert.equal(found.length, 1, `one line of\n${shown.join('\n')}\nmatches`);
      const m = found[0];
      // The native message line "SITE : TEXT in Zeile LINE" says the same.
      const native = /(\d+) : (.*) in Zeile (\d+)\n*$/.exec(run.stdout);
      assert.ok(native, `a message line in\n${run.stdout}`);
      assert.equal(m[pattern.file], c.path);
      assert.ok(fs.existsSync(path.join(dir, m[pattern.file])), 'the file is found from the folder the run began in');
      assert.equal(Number(m[pattern.line]), c.line);
      assert.equal(m[pattern.line], native[3]);
      // The column where the stop has a token; none where it has not.
      if (c.col === 0) assert.equal(m[pattern.column], undefined);
      else assert.equal(Number(m[pattern.column]), c.col);
      assert.equal(m[pattern.message], native[2]);
      assert.equal(Number(m[pattern.code]), c.site);
      assert.equal(m[pattern.code], native[1]);
      assert.equal(m[pattern.severity], 'error');
    });
  }
});
