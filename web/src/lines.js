// Lines of the assembler against the editor's, for the text of one run: the
// core says where each of its lines starts (in bytes), the editor ends a
// line at LF only. Also which list lines each source line became.
export class LineMap {
  // text: the editor's text of the run; model: the run's (lineStarts);
  // bytes: the source's bytes that text shows (as Latin-1 when latin1).
  constructor(text, model, bytes, latin1) {
    this.listRange = new Map(); // assembler line -> [first, last] list line, from 0
    this.listOwner = []; // list line (from 0) -> assembler line
    this.starts = null;
    const core = model && model.lineStarts;
    if (core && bytes && !sameStarts(core, bytes)) {
      // Editor line of each assembler line, and the offset where it starts,
      // as characters of the text.
      const starts = charOffsets(text, core, latin1);
      const edStart = [0];
      for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10) edStart.push(i + 1);
      const ed = [];
      let e = 0;
      for (const s of starts) {
        while (e + 1 < edStart.length && edStart[e + 1] <= s) e++;
        ed.push(e + 1);
      }
      this.ed = ed;
      this.first = new Map();
      ed.forEach((n, i) => this.first.has(n) || this.first.set(n, i + 1));
      this.starts = starts;
      this.edStart = edStart;
    }
    if (model && model.lines) {
      let prev = 0;
      for (const l of model.lines) {
        if (l.listLine > prev) {
          this.listRange.set(l.line, [prev, l.listLine - 1]);
          for (let i = prev; i < l.listLine; i++) this.listOwner[i] = l.line;
          prev = l.listLine;
        }
      }
    }
  }

  toEditor(n) {
    return this.starts ? this.ed[Math.min(n, this.ed.length) - 1] ?? n : n;
  }

  // The assembler line at a character offset of an editor line, and the
  // offset in that editor line where the assembler line starts.
  coreAt(n, col) {
    if (!this.starts) return { line: n, shift: 0 };
    let line = this.toCore(n);
    const base = this.edStart[n - 1];
    while (line < this.starts.length && this.ed[line] === n && this.starts[line] - base <= col) line++;
    return { line, shift: this.starts[line - 1] - base };
  }

  toCore(n) {
    return this.starts ? this.first.get(n) ?? n : n;
  }

  // A span of the assembler (line, begin and end as bytes of its line) as
  // character offsets in the text of its editor line; null when it does not
  // lie in that line.
  spanInEditor(span, lineText, latin1) {
    let shift = 0;
    if (this.starts) {
      const at = this.starts[span.line - 1];
      if (at === undefined) return null;
      shift = at - this.edStart[this.ed[span.line - 1] - 1];
    }
    const from = charOffset(lineText, shift, span.begin, latin1);
    const to = charOffset(lineText, shift, span.end, latin1);
    return from < 0 || to < 0 ? null : { from, to };
  }
}

// The character offset in text of the byte `bytes` bytes after character
// `at`; -1 past the end.
export function charOffset(text, at, bytes, latin1) {
  let i = at;
  let b = 0;
  while (b < bytes) {
    if (i >= text.length) return -1;
    const c = text.codePointAt(i);
    b += latin1 || c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    i += c > 0xffff ? 2 : 1;
  }
  return i;
}

// Whether the assembler's lines start where the editor's do: line k of
// each at the same byte.
function sameStarts(core, bytes) {
  let k = 1;
  for (let i = 0; i < bytes.length && k < core.length; i++)
    if (bytes[i] === 10 && core[k++] !== i + 1) return false;
  return k >= core.length;
}

// The byte offsets (ascending) as character offsets into text.
function charOffsets(text, offsets, latin1) {
  const out = [];
  let b = 0;
  let i = 0;
  for (const at of offsets) {
    while (b < at && i < text.length) {
      const c = text.codePointAt(i);
      b += latin1 || c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
      i += c > 0xffff ? 2 : 1;
    }
    out.push(i);
  }
  return out;
}
