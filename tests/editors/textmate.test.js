// The TextMate grammar of the VS Code extension, tokenized by the same
// library VS Code uses (vscode-textmate with vscode-oniguruma's wasm): every
// case of highlight_cases.txt, and the drift check of its statement names
// against the assembler.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const S = require('./support.js');

const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const grammarFile = path.join(S.root, 'editors', 'vscode', 'syntaxes', 'orvik.tmLanguage.json');

// The classes of the table and the scope that shows each; a character has a
// class when one of its scopes begins with that scope.
const kScopes = {
  'label.block': 'entity.name.function.label.block',
  'label.global': 'entity.name.function.label.global',
  'label.local': 'entity.name.function.label.local',
  'label.dot': 'entity.name.function.label.dot',
  'label.redefinable': 'entity.name.function.label.redefinable',
  instruction: 'keyword.other.instruction',
  directive: 'support.function.directive',
  conditional: 'keyword.control.conditional',
  assigned: 'variable.other.constant',
  counter: 'variable.language.counter',
  redefinable: 'variable.other.redefinable',
  symbol: 'variable.other.symbol',
  'number.hex': 'constant.numeric.hex',
  'number.binary': 'constant.numeric.binary',
  'number.decimal': 'constant.numeric.decimal',
  string: 'string.quoted',
  comment: 'comment.line.semicolon',
  operator: 'keyword.operator',
  paren: 'punctuation.section.parens',
  unknown: 'meta.statement.unknown',
};

function classOf(scopes) {
  const found = Object.keys(kScopes).filter((cls) =>
    scopes.some((s) => s === kScopes[cls] || s.startsWith(kScopes[cls] + '.')),
  );
  // A label's colon is punctuation inside the label; nothing else may have
  // two classes.
  if (found.length > 1) return `ambiguous(${found.join(',')})`;
  return found[0] || 'plain';
}

let grammar;
test.before(async () => {
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scopeName) =>
      scopeName === 'source.orvik' ? vsctm.parseRawGrammar(fs.readFileSync(grammarFile, 'utf8'), grammarFile) : null,
  });
  grammar = await registry.loadGrammar('source.orvik');
});

// The class of every character of every line: classes[line][col].
function classify(lines) {
  let stack = vsctm.INITIAL;
  return lines.map((line) => {
    const r = grammar.tokenizeLine(line, stack);
    stack = r.ruleStack;
    const out = new Array(line.length).fill('plain');
    for (const t of r.tokens) {
      const cls = classOf(t.scopes);
      for (let i = t.startIndex; i < Math.min(t.endIndex, line.length); i++) out[i] = cls;
    }
    return out;
  });
}

const cases = S.readCases();

test('highlighting cases', async (t) => {
  for (const c of cases) {
    await t.test(c.name, () => {
      const classes = classify(c.lines);
      for (const { tok, line, col } of S.locate(c)) {
        const got = classes[line].slice(col, col + tok.text.length);
        const bad = got.findIndex((cls) => cls !== tok.cls);
        assert.equal(bad, -1, `${tok.at}: '${tok.text}' should be ${tok.cls}, but its character ${bad + 1} is ${got[bad]}`);
      }
    });
  }
});

test('every case ends with its site in the assembler', () => {
  for (const c of cases) {
    const run = S.assembleLines(c.lines);
    assert.equal(run.site, c.site, `${c.at} '${c.name}': ${run.stderr || 'Normales Ende'}`);
  }
});

// Every word the grammar marks as an instruction, directive or conditional
// is a statement the assembler knows, and every other word of the
// documentation is one it rejects as unknown; and the grammar shows each name
// of the core's table in the class the table gives it. So neither side can
// gain a name the other lacks.
test('drift check: statement names agree with the assembler and its table', () => {
  const words = S.candidateWords(cases);
  const verdict = S.verdicts(words);
  const keyword = new Set(['instruction', 'directive', 'conditional']);
  const marked = new Map();
  for (const word of words) {
    const [lower] = classify(['\t' + word]);
    const [upper] = classify(['\t' + word.toUpperCase()]);
    const cls = lower[1];
    assert.equal(upper[1], cls, `'${word}' and '${word.toUpperCase()}' are highlighted alike`);
    const site = verdict.get(word);
    if (keyword.has(cls)) {
      assert.ok(lower.slice(1).every((x) => x === cls), `'${word}' is marked ${cls} as a whole`);
      assert.ok(!S.isUnknownOpcode(site), `the grammar marks '${word}' as ${cls}, but the assembler stops with site ${site}`);
      marked.set(word, cls);
    } else {
      assert.ok(S.isUnknownOpcode(site), `'${word}' is known to the assembler (site ${site}), but the grammar shows it as ${cls}`);
    }
  }
  const table = S.statementNames();
  assert.deepEqual([...marked].sort(), [...table].sort(), 'the names the grammar marks, and their classes, are those of the table');
});

// The language configuration: words as the assembler's names and numbers
// (so double-click and completion take dc.w, @@ or $7f whole), ; comments;
// a typed ' is not closed (it is as often the end of a constant as its start).
test('language configuration', () => {
  const config = JSON.parse(fs.readFileSync(path.join(S.root, 'editors', 'vscode', 'language-configuration.json'), 'utf8'));
  assert.equal(config.comments.lineComment, ';');
  assert.deepEqual(config.brackets, [['(', ')']]);
  const words = 'start:: dc.w $7F,_loop+@@ ; %101 .x #y a@b'.match(new RegExp(config.wordPattern, 'g'));
  assert.deepEqual(words, ['start', 'dc.w', '$7F', '_loop', '@@', '%101', '.x', '#y', 'a@b']);
  assert.deepEqual(config.autoClosingPairs.map((p) => p.open), ['(', '"']);
});
