// The pictures of docs/editors.md are made in the test run as pictures.js
// makes the committed ones (node pictures.js docs/img): headless Chromium
// renders the grammar's tokens, the diagnostic of a real failing run, and
// Vim's highlighting as Vim writes it out in HTML.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const S = require('./support.js');
const { render } = require('./pictures.js');

// The width and height in the IHDR chunk of a PNG file.
function pngSize(file) {
  const png = fs.readFileSync(file);
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], `${file} is a PNG file`);
  assert.equal(png.toString('latin1', 12, 16), 'IHDR');
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

test('the highlighting and the diagnostic are rendered', async () => {
  const dir = path.join(S.scratchDir(), 'img');
  const [highlighting, diagnostic, vim] = await render(dir);
  for (const p of [highlighting, diagnostic, vim]) {
    assert.deepEqual(pngSize(p.file), { width: p.width, height: p.height });
    assert.ok(fs.statSync(p.file).size > 10000, `${path.basename(p.file)} shows something`);
  }
  // The typing error of the picture, as the assembler reports it.
  assert.deepEqual(diagnostic.problem, { file: 'blink.mac', line: 45, column: 17, text: 'Label nicht gefunden', site: '57' });
});
