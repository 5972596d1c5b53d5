// Highlighting of ORVIK source: labels, statement names (instructions and
// directives), assignment targets, numbers, strings, comments. A quote left
// open stays open on the lines after it, as the assembler reads it.
import { StreamLanguage } from '@codemirror/language';
import { tags, tagHighlighter } from '@lezer/highlight';

// The names of the core's statement table, put in when the page is built.
/* global ORVIK_INSTRUCTIONS, ORVIK_DIRECTIVES */
const instructions = new Set(ORVIK_INSTRUCTIONS);
const directives = new Set(ORVIK_DIRECTIVES);

function inString(stream, state) {
  while (!stream.eol()) {
    if (stream.next() === state.quote) {
      state.quote = null;
      break;
    }
  }
  return 'string';
}

const parser = {
  name: 'orvik',
  startState: () => ({ quote: null, statement: false, paren: 0 }),
  copyState: (s) => ({ ...s }),
  token(stream, state) {
    if (stream.sol()) {
      state.statement = false;
      state.paren = 0;
    }
    if (state.quote) return inString(stream, state);
    if (stream.eatSpace()) return null;
    const ch = stream.peek();
    if (ch === ';' && state.paren === 0) {
      stream.skipToEnd();
      return 'comment';
    }
    if (ch === "'" || ch === '"') {
      stream.next();
      state.quote = ch;
      return inString(stream, state);
    }
    if (stream.match(/^(\$[0-9a-fA-F]*|%[01]*|[0-9]+)/)) return 'number';
    if (stream.match(/^[A-Za-z_.@#][A-Za-z0-9_.@#]*/)) {
      const word = stream.current().toLowerCase();
      if (state.statement) return word === '@' || word === '@@' ? 'atom' : 'variable';
      if (stream.match(/^\s*:/, false)) return 'label';
      state.statement = true;
      if (stream.match(/^\s*=/, false)) return 'definition';
      if (instructions.has(word)) return 'instruction';
      if (directives.has(word)) return 'directive';
      return 'unknown';
    }
    stream.next();
    if (ch === ':') return state.statement ? 'operator' : 'punct';
    if (ch === '(') state.paren++;
    if (ch === ')' && state.paren > 0) state.paren--;
    return ch === '(' || ch === ')' ? 'paren' : ch === ',' ? 'punct' : 'operator';
  },
  tokenTable: {
    label: tags.labelName,
    definition: tags.definition(tags.variableName),
    instruction: tags.keyword,
    directive: tags.processingInstruction,
    unknown: tags.invalid,
    variable: tags.variableName,
    atom: tags.atom,
    number: tags.number,
    string: tags.string,
    comment: tags.lineComment,
    operator: tags.operator,
    paren: tags.paren,
    punct: tags.punctuation,
  },
  languageData: { commentTokens: { line: ';' } },
};

export const orvikLanguage = StreamLanguage.define(parser);

// Classes the page's style sheet colours, in the light and the dark theme.
export const orvikHighlighter = tagHighlighter([
  { tag: tags.labelName, class: 'tok-label' },
  { tag: tags.definition(tags.variableName), class: 'tok-def' },
  { tag: tags.keyword, class: 'tok-instr' },
  { tag: tags.processingInstruction, class: 'tok-dir' },
  { tag: tags.invalid, class: 'tok-unknown' },
  { tag: tags.variableName, class: 'tok-name' },
  { tag: tags.atom, class: 'tok-atom' },
  { tag: tags.number, class: 'tok-num' },
  { tag: tags.string, class: 'tok-str' },
  { tag: tags.lineComment, class: 'tok-comment' },
  { tag: tags.operator, class: 'tok-op' },
]);
