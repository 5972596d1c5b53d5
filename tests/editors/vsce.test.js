// The VS Code extension packaged as a .vsix by the pinned @vscode/vsce: it
// builds (the bundle first, with the pinned esbuild), it holds exactly the
// expected files (vsix_files.txt), and the bundle it ships needs nothing at
// run time but VS Code's own module and node's.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const Module = require('node:module');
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

test('the bundle loads with nothing but the modules of vscode and node', () => {
  const bundle = path.join(extension, 'dist', 'extension.js');
  assert.ok(fs.existsSync(bundle), 'vsce package made dist/extension.js');
  // A stand-in for vscode that answers everything: loading only declares.
  const stub = new Proxy(function () {}, {
    get: (t, k) => (k === 'then' ? undefined : stub),
    construct: () => stub,
    apply: () => stub,
  });
  const requested = new Set();
  const load = Module._load;
  Module._load = function (request, parent, isMain) {
    if (parent && parent.filename === bundle) requested.add(request);
    if (request === 'vscode') return stub;
    return load.call(this, request, parent, isMain);
  };
  let ext;
  try {
    ext = require(bundle);
  } finally {
    Module._load = load;
  }
  assert.equal(typeof ext.activate, 'function');
  assert.equal(typeof ext.deactivate, 'function');
  assert.deepEqual([...requested].filter((r) => !Module.isBuiltin(r)), ['vscode']);
});
