// The two editors (the source and the template) and what the page draws in
// the source: the marked error with its help, the line linked to the list,
// the word address in the gutter, and line ends as the file has them.
import { EditorState, StateEffect, StateField, Compartment, RangeSetBuilder } from '@codemirror/state';
import {
  EditorView, keymap, lineNumbers, highlightActiveLineGutter, highlightSpecialChars, drawSelection,
  highlightActiveLine, Decoration, WidgetType, gutter, GutterMarker, MatchDecorator, ViewPlugin, showTooltip,
} from '@codemirror/view';
import { history, historyKeymap, defaultKeymap, insertNewline } from '@codemirror/commands';
import { syntaxHighlighting } from '@codemirror/language';
import { orvikLanguage, orvikHighlighter } from './lang.js';
import { decodeBytes, encodeText, notLatin1 } from './bytes.js';

export const messageHref = (site) => `messages.html#site-${site}`;

const insertTab = ({ state, dispatch }) => {
  dispatch(state.update(state.replaceSelection('\t'), { scrollIntoView: true, userEvent: 'input' }));
  return true;
};

const setError = StateEffect.define();
const setLinked = StateEffect.define();
const setAddresses = StateEffect.define();
const setCode = StateEffect.define();

// The marked error: the line, with the message at its end; the token at
// fault underlined when the run names one; and the help (the explanation
// and the suggestion) below the line while the cursor is on it. None of it
// is text of the editor's content (the message is drawn by the style sheet
// from an attribute), so that no edit can take it into the source.
const errorField = StateField.define({
  create: () => ({ deco: Decoration.none, help: null }),
  update(value, tr) {
    let { deco, help } = value;
    deco = deco.map(tr.changes);
    if (help) help = { ...help, pos: tr.changes.mapPos(help.pos) };
    for (const e of tr.effects) {
      if (!e.is(setError)) continue;
      if (!e.value) return { deco: Decoration.none, help: null };
      const { line, site, token } = e.value;
      const l = tr.state.doc.line(Math.min(line, tr.state.doc.lines));
      const ranges = [Decoration.line({
        class: 'cm-orvik-error',
        attributes: { 'data-site': String(site), 'data-message': `${e.value.text} (site ${site})${e.value.where}` },
      }).range(l.from)];
      const hasToken = token && token.to > token.from && l.from + token.to <= l.to;
      if (hasToken)
        ranges.push(Decoration.mark({ class: 'cm-orvik-token' }).range(l.from + token.from, l.from + token.to));
      deco = Decoration.set(ranges, true);
      help = e.value.help ? { pos: hasToken ? l.from + token.from : l.from, text: e.value.help } : null;
    }
    return { deco, help };
  },
  provide: (f) => [
    EditorView.decorations.from(f, (v) => v.deco),
    showTooltip.compute([f, 'selection'], (state) => {
      const { help } = state.field(f);
      if (!help || help.pos > state.doc.length) return null;
      const line = state.doc.lineAt(help.pos);
      const head = state.selection.main.head;
      if (head < line.from || head > line.to) return null;
      return {
        pos: help.pos,
        above: false,
        create() {
          const dom = document.createElement('div');
          dom.className = 'cm-orvik-error-help';
          dom.textContent = help.text;
          return { dom };
        },
      };
    }),
  ],
});

// The source lines linked to the list line under the pointer.
export const linkedField = StateField.define({
  create: () => Decoration.none,
  update(deco, tr) {
    deco = deco.map(tr.changes);
    for (const e of tr.effects) {
      if (!e.is(setLinked)) continue;
      if (!e.value) return Decoration.none;
      const b = new RangeSetBuilder();
      for (let n = e.value.from; n <= e.value.to && n <= tr.state.doc.lines; n++)
        b.add(tr.state.doc.line(n).from, tr.state.doc.line(n).from, Decoration.line({ class: 'cm-orvik-linked' }));
      deco = b.finish();
    }
    return deco;
  },
  provide: (f) => EditorView.decorations.from(f),
});

export class AddressMarker extends GutterMarker {
  constructor(text, title) {
    super();
    this.text = text;
    this.title = title;
  }
  eq(o) {
    return o.text === this.text;
  }
  toDOM() {
    const s = document.createElement('span');
    s.textContent = this.text;
    s.title = this.title;
    return s;
  }
}

// Per editor line: the word address where its code starts, when it has code.
const addressField = StateField.define({
  create: () => new Map(),
  update(map, tr) {
    for (const e of tr.effects) if (e.is(setAddresses)) return e.value;
    return map;
  },
});

const addressGutter = gutter({
  class: 'cm-orvik-addr',
  lineMarker(view, block) {
    return view.state.field(addressField).get(view.state.doc.lineAt(block.from).number) || null;
  },
  lineMarkerChange: (u) => u.transactions.some((t) => t.effects.some((e) => e.is(setAddresses))),
  initialSpacer: () => new AddressMarker('0000', ''),
});

// Per editor line: the code words it became, beside the source.
const codeField = StateField.define({
  create: () => new Map(),
  update(map, tr) {
    for (const e of tr.effects) if (e.is(setCode)) return e.value;
    return map;
  },
});

const codeColumn = new Compartment();
const codeGutter = gutter({
  class: 'cm-orvik-code',
  lineMarker(view, block) {
    return view.state.field(codeField).get(view.state.doc.lineAt(block.from).number) || null;
  },
  lineMarkerChange: (u) => u.transactions.some((t) => t.effects.some((e) => e.is(setCode))),
  initialSpacer: () => new AddressMarker('0000 0000 0000…', ''),
});

// Lines end at LF only, so a CR LF file has a CR at the end of each line: it
// is kept but not drawn (the page says once that the file has CR LF line
// ends). A CR inside a line ends a line for the assembler and is shown.
class CRWidget extends WidgetType {
  toDOM() {
    const s = document.createElement('span');
    s.className = 'cm-orvik-cr'; // drawn by the style sheet: no text of the content
    s.title = 'a CR: the assembler starts a new line here';
    return s;
  }
  eq() {
    return true;
  }
}
const hiddenCR = Decoration.replace({});
const shownCR = Decoration.replace({ widget: new CRWidget() });
const crDecorator = new MatchDecorator({
  regexp: /\r/g,
  decoration: (m, view, pos) => (pos + 1 === view.state.doc.lineAt(pos).to ? hiddenCR : shownCR),
});
const crPlugin = ViewPlugin.fromClass(class {
  constructor(view) {
    this.decorations = crDecorator.createDeco(view);
  }
  update(u) {
    this.decorations = crDecorator.updateDeco(u, this.decorations);
  }
}, { decorations: (p) => p.decorations });

// CodeMirror's own set of special characters, less the CR drawn above.
const specials = /[\u0000-\u0008\u000a-\u000c\u000e-\u001f\u007f-\u009f\u00ad\u061c\u200b\u200e\u200f\u2028\u2029\u202d\u202e\u2066\u2067\u2069\ufeff\ufff9-\ufffc]/gu;

function setup({ label, onChange, onAssemble }, extra) {
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightSpecialChars({ specialChars: specials }),
    crPlugin,
    history(),
    drawSelection(),
    highlightActiveLine(),
    EditorState.lineSeparator.of('\n'),
    keymap.of([
      { key: 'Mod-Enter', run: () => (onAssemble(), true) },
      { key: 'Enter', run: insertNewline },
      { key: 'Tab', run: insertTab },
      ...defaultKeymap.filter((k) => k.key !== 'Enter' && k.key !== 'Mod-Enter'),
      ...historyKeymap,
    ]),
    EditorView.contentAttributes.of({ 'aria-label': label }),
    EditorView.updateListener.of((u) => {
      if (u.docChanged) onChange(u);
    }),
    ...extra,
  ];
}

// One editor over the bytes of a file: `latin1` says how the bytes are shown
// (see bytes.js); typing into a Latin-1 file inserts only what Latin-1 holds.
class FileEditor {
  constructor(parent, hooks, extra = []) {
    this.latin1 = false;
    this.guard = new Compartment();
    this.hooks = hooks;
    this.view = new EditorView({
      parent,
      state: EditorState.create({ doc: '', extensions: setup(hooks, [this.guard.of([]), ...extra]) }),
    });
  }

  get text() {
    return this.view.state.doc.toString();
  }

  bytes() {
    return encodeText(this.text, this.latin1);
  }

  load(bytes) {
    const { text, latin1 } = decodeBytes(bytes);
    this.latin1 = latin1;
    const guard = latin1 ? EditorState.transactionFilter.of((tr) => {
      if (!tr.docChanged) return tr;
      let bad = null;
      tr.changes.iterChanges((_a, _b, _c, _d, t) => {
        bad ??= notLatin1(t.toString());
      });
      if (!bad) return tr;
      this.hooks.onRefused(bad);
      return [];
    }) : [];
    this.view.dispatch({ effects: this.guard.reconfigure(guard) });
    this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: text }, userEvent: 'load' });
  }
}

export class SourceEditor extends FileEditor {
  constructor(parent, hooks, extra = []) {
    super(parent, hooks, [
      orvikLanguage,
      syntaxHighlighting(orvikHighlighter),
      errorField,
      linkedField,
      addressField,
      addressGutter,
      codeField,
      codeColumn.of([]),
      ...extra,
    ]);
  }

  showCode(on) {
    this.view.dispatch({ effects: codeColumn.reconfigure(on ? codeGutter : []) });
  }

  setCode(map) {
    this.view.dispatch({ effects: setCode.of(map) });
  }

  // e: { line, site, text, where, help, token: { from, to } in the line } or null.
  markError(e) {
    this.view.dispatch({ effects: setError.of(e) });
  }

  setAddresses(map) {
    this.view.dispatch({ effects: setAddresses.of(map) });
  }

  link(range) {
    const effects = [setLinked.of(range)];
    if (range) effects.push(EditorView.scrollIntoView(this.view.state.doc.line(range.from).from, { y: 'nearest' }));
    this.view.dispatch({ effects });
  }

  get linked() {
    return this.view.state.field(linkedField).size > 0;
  }
}

export class TemplateEditor extends FileEditor {}
