// Names in the source, as the last run found them: hover shows a name's
// kind, value and defining line; F12 or Ctrl+click goes to its definition;
// the uses of the name under the cursor are highlighted; Ctrl+Space offers
// the statement names and the names visible at that line. Every position
// comes from the run's records (the spans of definitions and references),
// none from reading the text here; while the text differs from the one the
// run was given, nothing is offered.
import { StateEffect, StateField } from '@codemirror/state';
import { EditorView, Decoration, hoverTooltip, keymap } from '@codemirror/view';
import { autocompletion } from '@codemirror/autocomplete';
import { kindName } from './symbols.js';

const setUses = StateEffect.define();

const usesField = StateField.define({
  create: () => Decoration.none,
  update(deco, tr) {
    deco = deco.map(tr.changes);
    for (const e of tr.effects) if (e.is(setUses)) deco = e.value;
    return deco;
  },
  provide: (f) => EditorView.decorations.from(f),
});

const hex = (v) => `$${(v >>> 0).toString(16)}`;

// What the page knows of the last run, for the editor: set(run) after each.
export class Names {
  constructor() {
    this.run = null; // { model, text, lineMap, latin1, isa }
    this.byLine = new Map(); // assembler line -> [{ begin, end, entry, ref?, def? }]
  }

  set(run) {
    this.run = run;
    this.byLine = new Map();
    const m = run && run.model;
    if (!m) return;
    // A run that stopped earlier than the best one so far: completion also
    // offers the best one's names, until a run reaches as far again.
    const reach = (r) => (r.model.site === 0 ? Infinity : r.model.line);
    if (!this.best || reach(run) >= reach(this.best)) {
      this.best = run;
      this.further = null;
    } else this.further = this.best;
    this.symbols = new Map(m.symbols.map((s) => [s.entry, s]));
    this.lineRecords = new Map(m.lines.map((l) => [l.line, l]));
    const add = (span, item) => {
      if (!span || !span.line) return;
      if (!this.byLine.has(span.line)) this.byLine.set(span.line, []);
      this.byLine.get(span.line).push({ begin: span.begin, end: span.end, ...item });
    };
    for (const d of m.defs || []) add(d.span, { entry: d.entry, def: d });
    for (const r of m.refs || []) add(r.span, { entry: r.entry, ref: r });
  }

  // The records still describe the editor's text.
  current(state) {
    return !!this.run && this.run.text === state.doc.toString();
  }

  // The name at a position of the editor: { item, from, to } or null.
  at(state, pos) {
    if (!this.current(state)) return null;
    const { lineMap, latin1 } = this.run;
    const line = state.doc.lineAt(pos);
    const { line: core, shift } = lineMap.coreAt(line.number, pos - line.from, line.text);
    const items = this.byLine.get(core);
    if (!items) return null;
    const byte = byteLength(line.text.slice(shift, pos - line.from), latin1);
    for (const it of items) {
      if (byte < it.begin || byte > it.end) continue;
      const span = lineMap.spanInEditor({ line: core, begin: it.begin, end: it.end }, line.text, latin1);
      if (span) return { item: it, from: line.from + span.from, to: line.from + span.to };
    }
    return null;
  }

  // The editor range of a span of the run, or null.
  range(state, span) {
    const { lineMap, latin1 } = this.run;
    const n = lineMap.toEditor(span.line);
    if (n > state.doc.lines) return null;
    const line = state.doc.line(n);
    const r = lineMap.spanInEditor(span, line.text, latin1);
    return r && { from: line.from + r.from, to: line.from + r.to };
  }

  // Where the name under pos was defined, as an editor range.
  definition(state, pos) {
    const hit = this.at(state, pos);
    if (!hit) return null;
    const { item } = hit;
    if (item.def) return { from: hit.from, to: hit.to };
    const r = item.ref;
    if (!r || r.entry < 0 || !r.defLine) return null;
    const d = (this.run.model.defs || []).find((x) => x.entry === r.entry && x.span.line === r.defLine);
    if (d) return this.range(state, d.span);
    const n = this.run.lineMap.toEditor(r.defLine);
    if (n > state.doc.lines) return null;
    const from = state.doc.line(n).from;
    return { from, to: from };
  }

  // Every definition and use of the entry at pos, as editor ranges.
  uses(state, pos) {
    const hit = this.at(state, pos);
    if (!hit || hit.item.entry < 0) return [];
    const out = new Map(); // from -> range, a place once
    for (const items of this.byLine.values())
      for (const it of items)
        if (it.entry === hit.item.entry) {
          const line = it.def ? it.def.span.line : it.ref.span.line;
          const r = this.range(state, { line, begin: it.begin, end: it.end });
          if (r && r.to > r.from && !(out.get(r.from) || {}).def) out.set(r.from, { ...r, def: !!it.def });
        }
    return [...out.values()].sort((a, b) => a.from - b.from);
  }

  // The statement name at pos (the head of its line, where the records put
  // it): { name, from, to } or null.
  head(state, pos) {
    if (!this.current(state)) return null;
    const { lineMap, latin1 } = this.run;
    const line = state.doc.lineAt(pos);
    const { line: core, shift } = lineMap.coreAt(line.number, pos - line.from, line.text);
    const rec = this.lineRecords.get(core);
    if (!rec || rec.kind === 'assignment') return null;
    const byte = byteLength(line.text.slice(shift, pos - line.from), latin1);
    const part = (rec.parts || []).find((p) => p.kind === 'head' && byte >= p.begin && byte <= p.end);
    if (!part) return null;
    const r = lineMap.spanInEditor({ line: core, begin: part.begin, end: part.end }, line.text, latin1);
    return r && { name: line.text.slice(r.from, r.to).toLowerCase(), from: line.from + r.from, to: line.from + r.to };
  }

  // The hover text of the name at pos: lines of text, or null; statements
  // is the core's table of statement names.
  describe(state, pos, statements = []) {
    const hit = this.at(state, pos);
    if (!hit) {
      const h = this.head(state, pos);
      const st = h && statements.find((x) => x.name === h.name);
      return st ? { hit: h, lines: [`${st.name} ${st.form}`.trim(), `${st.kind}: ${st.description}`] } : null;
    }
    const { item } = hit;
    const s = this.symbols.get(item.entry);
    const name = s ? s.name : item.ref ? item.ref.name : '';
    if (!s) return { hit, lines: [name, 'not defined anywhere the run reached'] };
    const value = item.def ? item.def.value : item.ref.value;
    const defLine = item.def ? item.def.span.line : item.ref.defLine;
    const where = defLine ? `defined in line ${this.run.lineMap.toEditor(defLine)}`
      : s.commandLine ? 'defined by -D' : 'no defining line';
    return { hit, lines: [`${name}: ${kindName(s.kind)}`, `value ${hex(value)} (${value | 0})`, where] };
  }

  // The names visible at an editor line, as the core finds them; with
  // `from`, the run they come from when it is not the last.
  visible(lineNumber) {
    if (!this.run || !this.run.model) return [];
    const out = visibleIn(this.run, lineNumber);
    if (this.further) {
      const have = new Set(out.map((s) => s.name));
      for (const s of visibleIn(this.further, lineNumber))
        if (!have.has(s.name)) out.push({ ...s, from: 'an earlier run that reached further' });
    }
    return out;
  }
}

// The core says which entries a name used at each line finds: the line's
// scope (its locals, and its label block's names with the globals they
// leave visible) and the @-names assigned above it.
function visibleIn(run, lineNumber) {
  const m = run.model;
  const v = m.visible;
  if (!v || !v.lineScope.length) return [];
  const symbols = new Map(m.symbols.map((s) => [s.entry, s]));
  const at = Math.min(run.lineMap.toCore(lineNumber), v.lineScope.length) - 1;
  if (at < 0) return [];
  const scope = v.scopes[v.lineScope[at]];
  const entries = [...v.blocks[scope.block], ...scope.locals, ...v.atNames.slice(0, v.lineAt[at])];
  return entries.map((e) => symbols.get(e)).filter(Boolean);
}

function byteLength(text, latin1) {
  if (latin1) return text.length;
  let n = 0;
  for (const ch of text) {
    const c = ch.codePointAt(0);
    n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return n;
}

// The editor's part of it: names, the statement table ({ name, kind,
// form, description }) for completion.
export function nameExtensions(names, statements) {
  const goToDefinition = (view, pos) => {
    const r = names.definition(view.state, pos);
    if (!r) return false;
    view.dispatch({ selection: { anchor: r.from, head: r.to }, scrollIntoView: true });
    return true;
  };
  const hover = hoverTooltip((view, pos) => {
    const d = names.describe(view.state, pos, statements());
    if (!d) return null;
    return {
      pos: d.hit.from,
      end: d.hit.to,
      above: true,
      create() {
        const dom = document.createElement('div');
        dom.className = 'cm-orvik-hover';
        d.lines.forEach((l, i) => {
          const p = document.createElement(i ? 'div' : 'strong');
          p.textContent = l;
          dom.append(p);
        });
        return { dom };
      },
    };
  }, { hoverTime: 250 });
  const complete = (context) => {
    const word = context.matchBefore(/[A-Za-z0-9_.@#]*/);
    if (!word || (word.from === word.to && !context.explicit)) return null;
    const line = context.state.doc.lineAt(context.pos).number;
    const options = [];
    for (const s of statements()) {
      options.push({ label: s.name, type: 'keyword', detail: s.form, info: s.description });
    }
    for (const s of names.visible(line)) {
      options.push({
        label: s.name, type: 'variable', detail: kindName(s.kind),
        info: `value ${hex(s.value)}${s.from ? `, from ${s.from}` : ''}`,
      });
    }
    return { from: word.from, options, validFor: /^[A-Za-z0-9_.@#]*$/ };
  };
  return [
    usesField,
    hover,
    autocompletion({ override: [complete], activateOnTyping: false, icons: false }),
    keymap.of([{ key: 'F12', run: (view) => goToDefinition(view, view.state.selection.main.head) }]),
    EditorView.domEventHandlers({
      mousedown: (e, view) => {
        if (!(e.ctrlKey || e.metaKey) || e.button !== 0) return false;
        const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
        if (pos == null || !goToDefinition(view, pos)) return false;
        e.preventDefault();
        return true;
      },
    }),
    EditorView.updateListener.of((u) => {
      if (!u.selectionSet && !u.docChanged && !u.transactions.some((t) => t.effects.some((e) => e.is(refreshNames)))) return;
      const uses = names.uses(u.state, u.state.selection.main.head);
      if (!uses.length && !u.state.field(usesField).size) return;
      const deco = Decoration.set(uses.map((r) => Decoration.mark({ class: r.def ? 'cm-orvik-use cm-orvik-def' : 'cm-orvik-use' }).range(r.from, r.to)));
      queueMicrotask(() => u.view.dispatch({ effects: setUses.of(deco) }));
    }),
  ];
}

// Dispatched after a run, so that the highlighted uses follow its records.
export const refreshNames = StateEffect.define();
