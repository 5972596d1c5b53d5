// The Neovim recipes of docs/editors.md, run as they are written: each
// recipe that the installed Neovim can run goes into an init.lua with the
// Vim package (for the file type), Neovim opens a source with an error
// headless, and the diagnostic it shows from orvik-lsp must be the
// assembler's own message line: its text, line and site.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const S = require('./support.js');

// The first ```lua block after each "### Neovim ..." heading.
function recipes() {
  const doc = fs.readFileSync(path.join(S.root, 'docs', 'editors.md'), 'utf8');
  const out = [];
  const re = /^### (Neovim [^\n]*)\n[\s\S]*?```lua\n([\s\S]*?)```/gm;
  for (let m; (m = re.exec(doc)); ) out.push({ heading: m[1], code: m[2] });
  return out;
}

// The version a heading asks for: "Neovim 0.8 to 0.10" -> [0, 8].
const needs = (heading) => /Neovim (\d+)\.(\d+)/.exec(heading).slice(1).map(Number);

function nvimVersion() {
  const r = spawnSync('nvim', ['--version'], { encoding: 'utf8' });
  return /NVIM v(\d+)\.(\d+)/.exec(r.stdout).slice(1).map(Number);
}

const atLeast = (have, want) => have[0] > want[0] || (have[0] === want[0] && have[1] >= want[1]);

const server = path.join(path.dirname(S.orvikBinary()), 'orvik-lsp');

// What Neovim shows for the buffer once orvik-lsp has published for it.
function check(result) {
  return `
vim.api.nvim_create_autocmd('VimEnter', { callback = function()
  vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 20)
  local out = { filetype = vim.bo.filetype, diagnostics = {} }
  for _, d in ipairs(vim.diagnostic.get(0)) do
    local lsp = d.user_data and d.user_data.lsp or {}
    table.insert(out.diagnostics, { lnum = d.lnum, message = d.message, source = d.source, code = d.code or lsp.code })
  end
  local f = io.open(${JSON.stringify(result)}, 'w')
  f:write(vim.fn.json_encode(out))
  f:close()
  vim.cmd('qa!')
end })
`;
}

test('the Neovim recipes attach orvik-lsp and show the assembler\'s error', async (t) => {
  const have = nvimVersion();
  const all = recipes();
  assert.ok(all.some((r) => r.heading === 'Neovim 0.7'), 'the 0.7 recipe is in the document');
  const dir = S.scratchDir();
  const lines = ['start:  br start', '  dc.w 1', 'start:  dc.w 2'];
  fs.writeFileSync(path.join(dir, 'prog.mac'), lines.join('\n') + '\n');
  const asm = S.runOrvik('prog.mac', dir);
  const native = /(\d+) : (.*) in Zeile (\d+)\n*$/.exec(asm.stdout);
  assert.ok(native, 'the assembler stops with a message line');
  // The diagnostic's message: the message text, then the command line's notes.
  const message = [native[2], ...[...asm.stderr.matchAll(/: note: (.*)$/gm)].map((m) => m[1])].join('\n');
  assert.ok(message.includes('\n'), 'the command line explains the error');
  let ran = 0;
  for (const r of all) {
    await t.test(r.heading, { skip: !atLeast(have, needs(r.heading)) && `Neovim ${have.join('.')} is older` }, () => {
      const code = r.code.replace(/\{ 'orvik-lsp' \}/g, `{ ${JSON.stringify(server)} }`);
      assert.notEqual(code, r.code, 'the recipe names orvik-lsp as its command');
      const init = path.join(dir, 'init.lua');
      const result = path.join(dir, 'result.json');
      fs.rmSync(result, { force: true });
      fs.writeFileSync(
        init,
        `vim.opt.runtimepath:prepend(${JSON.stringify(path.join(S.root, 'editors', 'vim'))})\n` +
          `vim.cmd('filetype on')\n${code}\n${check(result)}`,
      );
      const run = spawnSync('nvim', ['--headless', '-n', '-i', 'NONE', '-u', init, 'prog.mac'], {
        cwd: dir,
        encoding: 'utf8',
        timeout: 60000,
      });
      assert.ok(fs.existsSync(result), `Neovim wrote no result:\n${run.stdout}\n${run.stderr}`);
      const shown = JSON.parse(fs.readFileSync(result, 'utf8'));
      assert.equal(shown.filetype, 'orvik');
      assert.deepEqual(shown.diagnostics, [
        { lnum: Number(native[3]) - 1, message, source: 'orvik', code: Number(native[1]) },
      ]);
      ran++;
    });
  }
  assert.ok(ran >= 1, 'at least one recipe ran');
});
