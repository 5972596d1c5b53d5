// What each line became: its address and code words, from the run's line
// records and the BIN file; beside the editor as a column, and as a list of
// rows narrow enough for a phone (address, up to three words, line).
import { AddressMarker } from './editor.js';

const hex4 = (n) => (n >>> 0).toString(16).padStart(4, '0');
const WORDS_IN_COLUMN = 3;

// The words of bytes [at, at + n) of the BIN file, as hex; an odd last byte
// as two digits.
export function words(bin, at, n) {
  const out = [];
  for (let i = 0; i < n; i += 2) {
    const hi = bin[at + i];
    out.push(i + 1 < n ? hex4((hi << 8) | bin[at + i + 1]) : hi.toString(16).padStart(2, '0'));
  }
  return out;
}

// The lines with code, in the order of the run: { line, address, words }.
export function codeLines(model, bin) {
  const list = [];
  if (!model || model.pass !== 2 || !bin) return list;
  for (const l of model.lines) {
    if (l.bytes <= 0 || l.offset + l.bytes > bin.length) continue;
    list.push({ line: l.line, address: l.address, words: words(bin, l.offset, l.bytes) });
  }
  return list;
}

// Markers for the column: editor line -> its code words (the first three).
export function codeMarkers(lines, toEditor) {
  const map = new Map();
  for (const c of lines) {
    const shown = c.words.slice(0, WORDS_IN_COLUMN).join(' ') + (c.words.length > WORDS_IN_COLUMN ? '…' : '');
    map.set(toEditor(c.line), new AddressMarker(shown, c.words.join(' ')));
  }
  return map;
}

// The rows of the list view: three words a row, the line number on the first.
export function codeRows(lines, toEditor) {
  const rows = [];
  for (const c of lines) {
    for (let i = 0; i < c.words.length; i += WORDS_IN_COLUMN) {
      const w = c.words.slice(i, i + WORDS_IN_COLUMN).join(' ').padEnd(14);
      const line = i ? '' : `line ${toEditor(c.line)}`;
      rows.push({ line: c.line, text: `${hex4(c.address + i)}  ${w}  ${line}`.trimEnd() });
    }
  }
  return rows;
}

// The gutter's word addresses: editor line -> where its code starts.
export function addressMarkers(m, toEditor) {
  const addresses = new Map();
  if (!m || m.pass !== 2) return addresses;
  for (const l of m.lines) {
    if (l.bytes <= 0) continue;
    const words = l.bytes / 2;
    addresses.set(toEditor(l.line), new AddressMarker(
      hex4(l.address),
      `word address $${(l.address >>> 0).toString(16)}, ${words} word${words === 1 ? '' : 's'}`));
  }
  return addresses;
}

const CODE_KEY = 'orvik.codeColumn';

// The switch of the code column: on by default on a wide screen, the
// choice kept in this browser; show(on) shows or hides the column.
export function codeSwitch(box, show, allowed) {
  let on = matchMedia('(min-width: 821px)').matches;
  try {
    const kept = localStorage.getItem(CODE_KEY);
    if (kept !== null) on = kept === 'on';
  } catch {
    // as the screen says
  }
  box.checked = on && allowed;
  show(box.checked);
  box.addEventListener('change', () => {
    show(box.checked);
    try {
      localStorage.setItem(CODE_KEY, box.checked ? 'on' : 'off');
    } catch {
      // for this visit only
    }
  });
}
