// Shared by the editor tests: the table of highlighting cases, runs of the
// built assembler, and the words the drift check tries as statement names.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const here = __dirname;
const root = path.resolve(here, '..', '..');

// The assembler under test: the first argument of run.sh, passed on as ORVIK.
function orvikBinary() {
  const bin = process.env.ORVIK;
  if (!bin || !fs.existsSync(bin)) throw new Error(`ORVIK must name the built assembler (got '${bin}')`);
  return bin;
}

// The cases of highlight_cases.txt: {name, site, lines, toks: [{cls, text}], at}.
function readCases(file = path.join(here, 'highlight_cases.txt')) {
  const cases = [];
  let c = null;
  const unescape = (s) => s.replace(/\\t/g, '\t');
  fs.readFileSync(file, 'utf8').split('\n').forEach((raw, i) => {
    const where = `${path.basename(file)}:${i + 1}`;
    if (raw === '' || raw.startsWith('#')) return;
    const m = /^(case|site|src|tok|end)(?: (.*))?$/.exec(raw);
    if (!m) throw new Error(`${where}: cannot read '${raw}'`);
    const [, key, rest = ''] = m;
    if (key === 'case') {
      if (c) throw new Error(`${where}: case '${c.name}' has no end`);
      c = { name: rest, site: null, lines: [], toks: [], at: where };
    } else if (!c) {
      throw new Error(`${where}: '${key}' outside a case`);
    } else if (key === 'site') {
      c.site = Number(rest);
    } else if (key === 'src') {
      c.lines.push(unescape(rest));
    } else if (key === 'tok') {
      const t = /^(\S+) (.+)$/.exec(rest);
      if (!t) throw new Error(`${where}: tok needs a class and a text`);
      c.toks.push({ cls: t[1], text: unescape(t[2]), at: where });
    } else {
      if (c.site === null || c.lines.length === 0) throw new Error(`${where}: case '${c.name}' needs a site and a source`);
      cases.push(c);
      c = null;
    }
  });
  if (c) throw new Error(`case '${c.name}' has no end`);
  return cases;
}

// Where each tok of a case lies: [{tok, line, col}] (0-based), or throws.
function locate(c) {
  let line = 0;
  let col = 0;
  return c.toks.map((tok) => {
    for (; line < c.lines.length; line++, col = 0) {
      const i = c.lines[line].indexOf(tok.text, col);
      if (i >= 0) {
        col = i + tok.text.length;
        return { tok, line, col: i };
      }
    }
    throw new Error(`${tok.at}: '${tok.text}' is not in the rest of the source of '${c.name}'`);
  });
}

// A scratch directory with an empty template, removed at exit.
let scratch = null;
function scratchDir() {
  if (!scratch) {
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'orvik-editors-'));
    fs.writeFileSync(path.join(scratch, 'mem.org'), '');
    process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));
  }
  return scratch;
}

// Runs the assembler in command-line mode on `file` from `cwd`.
function runOrvik(file, cwd) {
  const r = spawnSync(orvikBinary(), ['--', file], { cwd, encoding: 'latin1' });
  if (r.error) throw r.error;
  const m = /\[(\d+)\]\n$/.exec(r.stderr);
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, site: r.status === 0 ? 0 : m ? Number(m[1]) : null };
}

// Assembles a source given as lines; returns the run.
function assembleLines(lines, name = 'case') {
  const dir = scratchDir();
  fs.writeFileSync(path.join(dir, `${name}.mac`), lines.join('\n') + '\n', 'latin1');
  return runOrvik(`${name}.mac`, dir);
}

// The sites of "Unbekannter Opcode": a name the assembler does not know as a
// statement.
function isUnknownOpcode(site) {
  return site === 5 || (site >= 7 && site <= 32);
}

// The statement names of the core's table and the class each is shown in,
// as the program that ORVIK_NAMES names prints them: Map(word -> class).
function statementNames() {
  const bin = process.env.ORVIK_NAMES;
  if (!bin || !fs.existsSync(bin)) throw new Error(`ORVIK_NAMES must name the table's printer (got '${bin}')`);
  const r = spawnSync(bin, [], { encoding: 'utf8' });
  if (r.error) throw r.error;
  if (r.status !== 0) throw new Error(`${bin} failed: ${r.stderr}`);
  const out = new Map();
  for (const line of r.stdout.trim().split('\n')) {
    const [cls, word] = line.split(' ');
    out.set(word, cls);
  }
  return out;
}

// The words the drift check tries as statement names: every name in the
// language documentation and in the cases, and those of the core's table.
function candidateWords(cases) {
  const text = [
    ...statementNames().keys(),
    fs.readFileSync(path.join(root, 'docs', 'language.md'), 'utf8'),
    fs.readFileSync(path.join(root, 'docs', 'messages.md'), 'utf8'),
    ...cases.map((c) => c.lines.join('\n')),
  ].join('\n');
  const words = new Set();
  for (const m of text.matchAll(/[A-Za-z_.@#][A-Za-z0-9_.@#]*/g)) words.add(m[0].toLowerCase());
  return [...words].sort();
}

// The assembler's verdict on each word as a statement name: the site its run
// ends with (0 for success). One run of verdicts.sh for all of them.
function verdicts(words) {
  const dir = scratchDir();
  const list = path.join(dir, 'words.txt');
  fs.writeFileSync(list, words.join('\n') + '\n');
  const r = spawnSync('bash', [path.join(here, 'verdicts.sh'), orvikBinary(), list], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`verdicts.sh failed: ${r.stderr}`);
  const out = new Map();
  for (const line of r.stdout.trim().split('\n')) {
    const [word, site] = line.split(' ');
    out.set(word, Number(site));
  }
  return out;
}

module.exports = { root, here, orvikBinary, readCases, locate, scratchDir, runOrvik, assembleLines, isUnknownOpcode, statementNames, candidateWords, verdicts };
