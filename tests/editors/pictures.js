// The pictures of docs/editors.md, made from the real parts: the example
// highlighted by the extension's TextMate grammar (tokenized and coloured by
// vscode-textmate with the colours of VS Code's Dark+ theme), and the
// diagnostic of a real failing run of the assembler, found in its output by
// the problem matcher $orvik and shown as VS Code shows a problem (the line
// underlined, the hover and the Problems panel); and the example as Vim
// highlights it with the Vim package, written out as HTML by Vim's own
// :TOhtml. Headless Chromium takes the screenshots.
//
// usage: node pictures.js OUTDIR   (docs/img for the committed pictures)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');
const S = require('./support.js');

const kFont = 14;
const kLine = 19;

// The colours of Dark+ for the scopes the grammar uses.
const kTheme = {
  name: 'Dark+ (the part ORVIK uses)',
  settings: [
    { settings: { foreground: '#D4D4D4', background: '#1E1E1E' } },
    { scope: 'comment', settings: { foreground: '#6A9955' } },
    { scope: 'string', settings: { foreground: '#CE9178' } },
    { scope: 'constant.numeric', settings: { foreground: '#B5CEA8' } },
    { scope: 'keyword', settings: { foreground: '#569CD6' } },
    { scope: 'keyword.control', settings: { foreground: '#C586C0' } },
    { scope: 'keyword.operator', settings: { foreground: '#D4D4D4' } },
    { scope: ['support.function', 'entity.name.function'], settings: { foreground: '#DCDCAA' } },
    { scope: 'variable', settings: { foreground: '#9CDCFE' } },
    { scope: 'variable.other.constant', settings: { foreground: '#4FC1FF' } },
    { scope: 'variable.language', settings: { foreground: '#569CD6' } },
  ],
};

async function loadGrammar() {
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const file = path.join(S.root, 'editors', 'vscode', 'syntaxes', 'orvik.tmLanguage.json');
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (p) => new oniguruma.OnigScanner(p),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async () => vsctm.parseRawGrammar(fs.readFileSync(file, 'utf8'), file),
    theme: kTheme,
  });
  const grammar = await registry.loadGrammar('source.orvik');
  return { grammar, colors: registry.getColorMap() };
}

const escape = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// Each line's tokens with their colours: [[text, colour]].
function highlight({ grammar, colors }, lines) {
  let stack = vsctm.INITIAL;
  return lines.map((line) => {
    const r = grammar.tokenizeLine2(line, stack);
    stack = r.ruleStack;
    const tokens = [];
    for (let i = 0; i < r.tokens.length; i += 2) {
      const end = i + 2 < r.tokens.length ? r.tokens[i + 2] : line.length;
      tokens.push([line.slice(r.tokens[i], end), colors[(r.tokens[i + 1] >>> 15) & 0x1ff]]);
    }
    return tokens;
  });
}

// A line as HTML; with `underline`, wavy from its first non-blank on, as
// VS Code marks a problem that names only a line.
function lineHtml(tokens, underline) {
  let html = '';
  let open = false;
  for (const [text, color] of tokens) {
    let t = text;
    if (underline && !open && /\S/.test(t)) {
      const lead = t.match(/^\s*/)[0];
      html += `<span style="color:${color}">${escape(lead)}</span><span class="bad">`;
      t = t.slice(lead.length);
      open = true;
    }
    html += `<span style="color:${color}">${escape(t)}</span>`;
  }
  return html + (open ? '</span>' : '');
}

const kStyle = `
  body { margin: 0; background: #1E1E1E; color: #D4D4D4; font: ${kFont}px/${kLine}px 'DejaVu Sans Mono', monospace; }
  .tabs { background: #252526; height: 35px; display: flex; font-family: 'DejaVu Sans', sans-serif; font-size: 13px; }
  .tab { background: #1E1E1E; color: #FFFFFF; padding: 0 16px; line-height: 35px; }
  .code { padding: 6px 0; white-space: pre; }
  .row { display: flex; }
  .nr { width: 48px; padding-right: 20px; text-align: right; color: #858585; flex: none; }
  .bad { text-decoration: underline wavy #F14C4C; text-decoration-skip-ink: none; text-underline-offset: 3px; }
  .hover { position: absolute; background: #252526; border: 1px solid #454545; padding: 0 8px;
           font-family: 'DejaVu Sans', sans-serif; font-size: 13px; line-height: 17px; color: #CCCCCC; }
  .hover .src { color: #999999; }
  .panel { border-top: 1px solid #414141; background: #1E1E1E; font-family: 'DejaVu Sans', sans-serif; font-size: 13px; }
  .panel .head { padding: 6px 20px; color: #E7E7E7; letter-spacing: 0.5px; }
  .panel .head b { border-bottom: 1px solid #E7E7E7; padding-bottom: 3px; font-weight: normal; }
  .panel .item { padding: 2px 20px 6px 20px; line-height: 22px; }
  .err { color: #F14C4C; font-weight: bold; margin-right: 6px; }
  .dim { color: #999999; }
`;

function page(body) {
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><style>${kStyle}</style></head><body>${body}</body></html>`;
}

function codeRows(lines, first, bad = -1) {
  return lines
    .map((tokens, i) => {
      const nr = first + i;
      return `<div class="row"><span class="nr">${nr}</span><span>${lineHtml(tokens, nr === bad) || ' '}</span></div>`;
    })
    .join('');
}

// Headless Chromium takes a screenshot of the page, of the given size.
function screenshot(html, file, width, height) {
  const chromium = ['chromium', 'chromium-browser', 'google-chrome'].find(
    (c) => spawnSync('sh', ['-c', `command -v ${c}`]).status === 0,
  );
  if (!chromium) throw new Error('chromium is not installed');
  const dir = fs.mkdtempSync(path.join(S.scratchDir(), 'page-'));
  const htmlFile = path.join(dir, 'page.html');
  fs.writeFileSync(htmlFile, html);
  const args = [
    '--headless', '--disable-gpu', '--hide-scrollbars', '--force-device-scale-factor=1',
    '--no-first-run', '--no-default-browser-check', `--user-data-dir=${path.join(dir, 'profile')}`,
    `--window-size=${width},${height}`, `--screenshot=${file}`, `file://${htmlFile}`,
  ];
  if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
  const r = spawnSync(chromium, args, { encoding: 'utf8', timeout: 120000 });
  if (r.status !== 0 || !fs.existsSync(file)) {
    throw new Error(`${chromium} made no screenshot (status ${r.status}, ${r.error || ''}):\n${r.stderr}`);
  }
}

// The example's program part, highlighted.
async function highlightingPicture(tm, outDir) {
  const source = fs.readFileSync(path.join(S.root, 'examples', 'blink.mac'), 'latin1').split('\n');
  const first = 10;
  const lines = source.slice(first - 1, 53);
  const html = highlight(tm, lines);
  const body = `<div class="tabs"><span class="tab">blink.mac</span></div><div class="code">${codeRows(html, first)}</div>`;
  const height = 35 + 12 + lines.length * kLine;
  const file = path.join(outDir, 'editors-highlighting.png');
  screenshot(page(body), file, 760, height);
  return { file, width: 760, height };
}

// A typing error in the example, assembled for real: the diagnostic line is
// parsed by the problem matcher of package.json and drawn where VS Code
// draws it.
async function diagnosticPicture(tm, outDir) {
  const source = fs.readFileSync(path.join(S.root, 'examples', 'blink.mac'), 'latin1').split('\n');
  const typo = source.findIndex((l) => /^\s+bne\s+_wait$/.test(l));
  if (typo < 0) throw new Error('examples/blink.mac has no "bne _wait" line');
  source[typo] = source[typo].replace('_wait', '_wiat');
  const dir = S.scratchDir();
  fs.writeFileSync(path.join(dir, 'blink.mac'), source.join('\n'), 'latin1');
  const run = S.runOrvik('blink.mac', dir);
  const manifest = JSON.parse(fs.readFileSync(path.join(S.root, 'editors', 'vscode', 'package.json'), 'utf8'));
  const { pattern } = manifest.contributes.problemMatchers.find((m) => m.name === 'orvik');
  // The error line; the notes after it match nothing.
  const regexp = new RegExp(pattern.regexp);
  const m = run.stderr.split('\n').map((l) => regexp.exec(l)).find(Boolean);
  if (!m) throw new Error(`no diagnostic in the run's output:\n${run.stderr}`);
  const problem = {
    file: m[pattern.file],
    line: Number(m[pattern.line]),
    column: Number(m[pattern.column]),
    text: m[pattern.message],
    site: m[pattern.code],
  };
  if (problem.line !== typo + 1) throw new Error(`the diagnostic names line ${problem.line}, not ${typo + 1}`);

  const first = 42;
  const lines = source.slice(first - 1, 53);
  const html = highlight(tm, lines);
  // The hover on the line below the problem, which is empty in the example.
  const hoverTop = 35 + 6 + (problem.line - first + 1) * kLine + 5;
  const body =
    `<div class="tabs"><span class="tab">blink.mac</span></div>` +
    `<div class="code">${codeRows(html, first, problem.line)}</div>` +
    `<div class="hover" style="top:${hoverTop}px; left:136px">${escape(problem.text)} ` +
    `<span class="src">orvik(${problem.site})</span></div>` +
    `<div class="panel"><div class="head"><b>PROBLEMS</b> &nbsp; <span class="dim">OUTPUT &nbsp; TERMINAL</span></div>` +
    `<div class="item"><span class="dim">&#9660; ${escape(problem.file)}</span> &nbsp;<span class="dim">1</span><br>` +
    `&nbsp;&nbsp;&nbsp;<span class="err">&#9679;</span>${escape(problem.text)} ` +
    `<span class="dim">orvik(${problem.site}) [Ln ${problem.line}, Col ${problem.column}]</span></div></div>`;
  const height = 35 + 12 + lines.length * kLine + 75;
  const file = path.join(outDir, 'editors-diagnostic.png');
  screenshot(page(body), file, 760, height);
  return { file, width: 760, height, problem };
}

// The same lines in Vim (with its colour scheme habamax where it has one).
function vimPicture(outDir) {
  const dir = fs.mkdtempSync(path.join(S.scratchDir(), 'vim-'));
  const source = fs.readFileSync(path.join(S.root, 'examples', 'blink.mac'), 'latin1').split('\n');
  const lines = source.slice(9, 53);
  fs.writeFileSync(path.join(dir, 'blink.mac'), lines.join('\n') + '\n', 'latin1');
  const script = [
    'set nocompatible',
    `set runtimepath^=${path.join(S.root, 'editors', 'vim').replace(/[ \\]/g, '\\$&')}`,
    'filetype plugin on',
    'syntax on',
    'set termguicolors background=dark',
    'silent! colorscheme habamax',
    'edit blink.mac',
    'let g:html_no_progress = 1',
    'let g:html_use_css = 1',
    'runtime syntax/2html.vim',
    'write! blink.html',
    'qall!',
  ];
  fs.writeFileSync(path.join(dir, 'picture.vim'), script.join('\n') + '\n');
  const r = spawnSync('vim', ['-u', 'NONE', '-i', 'NONE', '-N', '-es', '-S', 'picture.vim'], {
    cwd: dir, encoding: 'utf8', timeout: 60000, stdio: ['ignore', 'pipe', 'pipe'],
  });
  const htmlFile = path.join(dir, 'blink.html');
  if (r.status !== 0 || !fs.existsSync(htmlFile)) throw new Error(`vim made no HTML (status ${r.status}):\n${r.stderr}`);
  // Vim's page, in the size and font of the other pictures.
  const html = fs
    .readFileSync(htmlFile, 'utf8')
    .replace('</style>', `pre, body { font: ${kFont}px/${kLine}px 'DejaVu Sans Mono', monospace; margin: 0; padding: 6px 12px; }</style>`);
  const height = 12 + lines.length * kLine;
  const file = path.join(outDir, 'editors-vim.png');
  screenshot(html, file, 760, height);
  return { file, width: 760, height };
}

async function render(outDir) {
  fs.mkdirSync(outDir, { recursive: true });
  const tm = await loadGrammar();
  return [await highlightingPicture(tm, outDir), await diagnosticPicture(tm, outDir), vimPicture(outDir)];
}

module.exports = { render };

if (require.main === module) {
  render(path.resolve(process.argv[2] || '.')).then(
    (made) => made.forEach((p) => console.log(`${p.file} (${p.width}x${p.height})`)),
    (err) => {
      console.error(err.message);
      process.exit(1);
    },
  );
}
