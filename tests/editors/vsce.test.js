// The VS Code extension packaged as a .vsix by the pinned @vscode/vsce: it
// builds, and it holds exactly the expected files (vsix_files.txt: each file
// outside node_modules, and each npm package the client needs at run time).
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const S = require('./support.js');

const extension = path.join(S.root, 'editors', 'vscode');

// The names of the entries of a zip file, from its central directory.
function zipEntries(file) {
  const zip = fs.readFileSync(file);
  let end = zip.length - 22;
  while (end >= 0 && zip.readUInt32LE(end) !== 0x06054b50) end--;
  assert.ok(end >= 0, 'the end of the central directory is found');
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const names = [];
  for (let i = 0; i < count; i++) {
    assert.equal(zip.readUInt32LE(at), 0x02014b50, 'a central directory entry');
    const nameLength = zip.readUInt16LE(at + 28);
    const extraLength = zip.readUInt16LE(at + 30);
    const commentLength = zip.readUInt16LE(at + 32);
    names.push(zip.toString('utf8', at + 46, at + 46 + nameLength));
    at += 46 + nameLength + extraLength + commentLength;
  }
  return names;
}

// Files outside node_modules as they are; below it, one line per package.
function summary(names) {
  const out = new Set();
  for (const name of names) {
    const m = /^(.*node_modules\/(?:@[^/]+\/)?[^/]+\/)/.exec(name);
    out.add(m ? m[1] : name);
  }
  return [...out].sort();
}

test('vsce package builds the .vsix with the expected files', () => {
  const out = path.join(S.scratchDir(), 'orvik.vsix');
  const vsce = path.join(extension, 'node_modules', '@vscode', 'vsce', 'vsce');
  const run = spawnSync(process.execPath, [vsce, 'package', '--skip-license', '--allow-missing-repository', '-o', out], {
    cwd: extension,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  assert.equal(run.status, 0, `vsce package failed:\n${run.stdout}\n${run.stderr}`);
  const expected = fs
    .readFileSync(path.join(S.here, 'vsix_files.txt'), 'utf8')
    .split('\n')
    .filter((l) => l !== '' && !l.startsWith('#'))
    .sort();
  assert.deepEqual(summary(zipEntries(out)), expected);
});
