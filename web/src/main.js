// The playground: an editor for ORVIK source, the assembler in a worker, and
// what a run writes, each file shown and offered for download under the name
// the command line gives it.
import { EditorState, StateEffect, StateField, Compartment, RangeSetBuilder } from '@codemirror/state';
import {
  EditorView, keymap, lineNumbers, highlightActiveLineGutter, highlightSpecialChars, drawSelection,
  highlightActiveLine, Decoration, WidgetType, gutter, GutterMarker,
} from '@codemirror/view';
import { history, historyKeymap, defaultKeymap, insertNewline } from '@codemirror/commands';
import { syntaxHighlighting } from '@codemirror/language';
import { orvikLanguage, orvikHighlighter } from './lang.js';
import { TextView, hexDump } from './textview.js';
import {
  decodeBytes, encodeText, notLatin1, latin1ToString, stringToLatin1, pack, unpack, assemblerLineStarts,
  hasLoneCR,
} from './bytes.js';
import exampleSource from '../../examples/blink.mac';
import exampleTemplate from '../../examples/mem.org';

const MEMORY_WORDS = 32768;
const FILE_LIMIT_MIB = 16;
const DEBOUNCE_MS = 250;
const STORAGE_KEY = 'orvik.playground.v1';
// Bits of the formats, in the order the core keeps them: mif, coe, ihex, logisim, sym.
const ALL_FORMATS = 0b11111;

const $ = (id) => document.getElementById(id);
const fmt = new Intl.NumberFormat('en-US');

// The name of an output: the extension of the last path component replaced,
// or added when it has none (a leading full stop is no extension).
function withExtension(path, ext) {
  const slash = path.lastIndexOf('/');
  const dot = path.lastIndexOf('.');
  if (dot < 0 || dot <= slash + 1) return path + ext;
  return path.slice(0, dot) + ext;
}

// ---------------------------------------------------------------------------
// Editors

const run = { latin1: false, templateLatin1: false };
const latin1Source = new Compartment();
const latin1Template = new Compartment();

function latin1Guard(which) {
  return EditorState.transactionFilter.of((tr) => {
    if (!tr.docChanged) return tr;
    let bad = null;
    tr.changes.iterChanges((_a, _b, _c, _d, text) => {
      bad ??= notLatin1(text.toString());
    });
    if (!bad) return tr;
    note(`This ${which} was opened as Latin-1 bytes: “${bad}” has no byte there, so it was not inserted.`);
    return [];
  });
}

const insertTab = ({ state, dispatch }) => {
  dispatch(state.update(state.replaceSelection('\t'), { scrollIntoView: true, userEvent: 'input' }));
  return true;
};

const setError = StateEffect.define();
const setLinked = StateEffect.define();
const setAddresses = StateEffect.define();

class ErrorWidget extends WidgetType {
  constructor(site, text, where) {
    super();
    this.site = site;
    this.text = text;
    this.where = where;
  }
  eq(o) {
    return o.site === this.site && o.text === this.text && o.where === this.where;
  }
  toDOM() {
    const s = document.createElement('span');
    s.className = 'cm-orvik-error-text';
    const a = document.createElement('a');
    a.href = messageHref(this.site);
    a.target = '_blank';
    a.rel = 'noopener';
    a.textContent = `site ${this.site}`;
    s.append(`${this.text} `, '(', a, ')', this.where);
    return s;
  }
  ignoreEvent() {
    return false;
  }
}

// The marked error: a line decoration and the message at the line's end.
const errorField = StateField.define({
  create: () => Decoration.none,
  update(deco, tr) {
    deco = deco.map(tr.changes);
    for (const e of tr.effects) {
      if (!e.is(setError)) continue;
      if (!e.value) return Decoration.none;
      const { line, site, text, where } = e.value;
      const l = tr.state.doc.line(Math.min(line, tr.state.doc.lines));
      deco = Decoration.set([
        Decoration.line({ class: 'cm-orvik-error', attributes: { 'data-site': String(site) } }).range(l.from),
        Decoration.widget({ widget: new ErrorWidget(site, text, where), side: 1 }).range(l.to),
      ]);
    }
    return deco;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// The source line linked to the list line under the pointer.
const linkedField = StateField.define({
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

class AddressMarker extends GutterMarker {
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
    const m = view.state.field(addressField).get(view.state.doc.lineAt(block.from).number);
    return m || null;
  },
  lineMarkerChange: (u) => u.transactions.some((t) => t.effects.some((e) => e.is(setAddresses))),
  initialSpacer: () => new AddressMarker('0000', ''),
});

function editorSetup(extra) {
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightSpecialChars(),
    history(),
    drawSelection(),
    highlightActiveLine(),
    // Lines end at LF only: a CR stays a character of its line, shown.
    EditorState.lineSeparator.of('\n'),
    keymap.of([
      { key: 'Mod-Enter', run: () => (assembleNow(), true) },
      { key: 'Enter', run: insertNewline },
      { key: 'Tab', run: insertTab },
      ...defaultKeymap.filter((k) => k.key !== 'Enter' && k.key !== 'Mod-Enter'),
      ...historyKeymap,
    ]),
    ...extra,
  ];
}

const editor = new EditorView({
  parent: $('editor'),
  state: EditorState.create({
    doc: '',
    extensions: editorSetup([
      orvikLanguage,
      syntaxHighlighting(orvikHighlighter),
      errorField,
      linkedField,
      addressField,
      addressGutter,
      latin1Source.of([]),
      EditorView.contentAttributes.of({ 'aria-label': 'Source' }),
      EditorView.updateListener.of((u) => {
        if (u.docChanged) sourceChanged();
        if (u.selectionSet || u.docChanged) cursorMoved(u.state);
      }),
      EditorView.domEventHandlers({
        mousemove: (e, view) => {
          const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
          if (pos != null) linkFromEditorLine(view.state.doc.lineAt(pos).number);
        },
      }),
    ]),
  }),
});

const templateEditor = new EditorView({
  parent: $('template-editor'),
  state: EditorState.create({
    doc: '',
    extensions: editorSetup([
      latin1Template.of([]),
      EditorView.contentAttributes.of({ 'aria-label': 'Template mem.org' }),
      EditorView.updateListener.of((u) => {
        if (u.docChanged) sourceChanged();
      }),
    ]),
  }),
});

function setDoc(view, text) {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, userEvent: 'load' });
}

function loadSource(bytes, name) {
  const { text, latin1 } = decodeBytes(bytes);
  run.latin1 = latin1;
  editor.dispatch({ effects: latin1Source.reconfigure(latin1 ? latin1Guard('source') : []) });
  setDoc(editor, text);
  if (name != null) $('name').value = name;
}

let templateOn = true;
function loadTemplate(bytes) {
  templateOn = bytes != null;
  $('template-use').checked = templateOn;
  const { text, latin1 } = decodeBytes(bytes || new Uint8Array());
  run.templateLatin1 = latin1;
  templateEditor.dispatch({ effects: latin1Template.reconfigure(latin1 ? latin1Guard('template') : []) });
  setDoc(templateEditor, text);
  templateState();
}

function templateState() {
  $('template-editor').classList.toggle('off', !templateOn);
  $('template-state').textContent = templateOn
    ? `mem.sch is filled from this template${run.templateLatin1 ? ' (Latin-1 bytes)' : ''}.`
    : 'No template: no filled template (mem.sch) is made.';
}

const sourceBytes = () => encodeText(editor.state.doc.toString(), run.latin1);
const templateBytes = () => (templateOn ? encodeText(templateEditor.state.doc.toString(), run.templateLatin1) : null);

// ---------------------------------------------------------------------------
// Tabs

function tabs(list, onShow) {
  const items = [...list.querySelectorAll('[role=tab]')];
  const show = (tab, focus) => {
    for (const t of items) {
      const on = t === tab;
      t.setAttribute('aria-selected', String(on));
      t.tabIndex = on ? 0 : -1;
      $(t.getAttribute('aria-controls')).hidden = !on;
    }
    if (focus) tab.focus();
    if (onShow) onShow(tab);
  };
  for (const t of items) t.addEventListener('click', () => show(t, false));
  list.addEventListener('keydown', (e) => {
    const i = items.indexOf(document.activeElement);
    if (i < 0) return;
    const to = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: items.length - 1 }[e.key];
    if (to === undefined) return;
    show(items[(to + items.length) % items.length], true);
    e.preventDefault();
  });
  return show;
}

tabs(document.querySelector('.left [role=tablist]'));

const outputs = [
  { id: 'list', label: 'List', ext: '.lst' },
  { id: 'bin', label: 'BIN', ext: '.bin' },
  { id: 'mem', label: 'mem.mem', fixed: 'mem.mem' },
  { id: 'sch', label: 'mem.sch', fixed: 'mem.sch' },
  { id: 'symbols', label: 'Symbols' },
  { id: 'mif', label: 'MIF', ext: '.mif' },
  { id: 'coe', label: 'COE', ext: '.coe' },
  { id: 'ihex', label: 'Intel HEX', ext: '.hex' },
  { id: 'lgs', label: 'Logisim', ext: '.lgs' },
  { id: 'console', label: 'Console' },
];
const views = {};
for (const o of outputs) {
  const tab = document.createElement('button');
  tab.type = 'button';
  tab.role = 'tab';
  tab.id = `tab-${o.id}`;
  tab.textContent = o.label;
  tab.setAttribute('aria-controls', `pane-${o.id}`);
  tab.setAttribute('aria-selected', 'false');
  tab.tabIndex = -1;
  $('out-tabs').append(tab);
  const pane = document.createElement('div');
  pane.id = `pane-${o.id}`;
  pane.role = 'tabpanel';
  pane.className = 'pane out';
  pane.setAttribute('aria-labelledby', tab.id);
  pane.hidden = true;
  $('out-panes').append(pane);
  if (o.id === 'symbols') continue;
  views[o.id] = new TextView(pane, { label: o.label });
}
const showOutput = tabs($('out-tabs'), (tab) => {
  const v = views[tab.id.slice(4)];
  if (v) v.draw(true);
  if (tab.id === 'tab-symbols' && symbolsOf) {
    symbols(symbolsOf);
    symbolsOf = null;
  }
});
showOutput($('tab-list'));

// ---------------------------------------------------------------------------
// The worker

let worker = null;
let nextId = 1;
let inflight = null;
let pending = null;
let last = null; // the last result shown

function startWorker() {
  worker = new Worker('worker.js');
  worker.onmessage = (e) => finished(e.data);
  worker.onerror = (e) => {
    e.preventDefault();
    const req = inflight;
    worker.terminate();
    startWorker();
    inflight = null;
    if (req) finished({ id: req.id, failed: e.message || 'the assembler could not be started' });
  };
}
startWorker();

function request() {
  const depthText = $('depth').value.trim();
  return {
    id: nextId++,
    name: $('name').value.trim() || 'prog.mac',
    source: sourceBytes(),
    template: templateBytes(),
    definitions: $('definitions').value.split(/[\n,]/).map((s) => s.trim()).filter(Boolean).join('\n'),
    depth: depthText,
    formats: ALL_FORMATS,
    text: editor.state.doc.toString(),
    started: 0,
  };
}

function send(req) {
  const depth = req.depth === '' ? 0 : /^[0-9]{1,6}$/.test(req.depth) ? Number(req.depth) : NaN;
  if (req.depth !== '' && !(depth >= 1 && depth <= MEMORY_WORDS)) {
    inflight = null;
    busy(false);
    show({ req, usage: `--depth needs a number of words from 1 to ${MEMORY_WORDS}, not '${req.depth}'` });
    return;
  }
  inflight = req;
  req.started = performance.now();
  // The worker gets copies: the request keeps its bytes for the downloads.
  const msg = { ...req, depth, text: undefined };
  msg.source = req.source.slice().buffer;
  msg.template = req.template ? req.template.slice().buffer : null;
  worker.postMessage(msg, msg.template ? [msg.source, msg.template] : [msg.source]);
}

// While a run is due or under way the page says so (data-busy), for
// scripts that drive it.
let due = false; // a run waits for the typing to pause
function busy(on) {
  document.body.dataset.busy = String(on || due || !!inflight || !!pending);
}

function assembleNow() {
  clearTimeout(timer);
  due = false;
  busy(true);
  const req = request();
  if (inflight) pending = req;
  else send(req);
}

let timer = 0;
function sourceChanged() {
  clearTimeout(timer);
  due = true;
  busy(true);
  timer = setTimeout(() => {
    assembleNow();
    save();
  }, DEBOUNCE_MS);
}

function finished(reply) {
  const req = inflight && inflight.id === reply.id ? inflight : null;
  inflight = null;
  if (req) {
    const roundTrip = performance.now() - req.started;
    show({ req, ...reply, roundTrip });
  }
  if (pending) {
    const p = pending;
    pending = null;
    send(p);
  }
  busy(false);
}

// ---------------------------------------------------------------------------
// Showing a run

function messageHref(site) {
  return `messages.html#site-${site}`;
}

let noteText = '';
function note(text) {
  noteText = text;
  $('note').textContent = text;
}

const urls = [];

function show(r) {
  const { req } = r;
  const message = $('message');
  message.replaceChildren();
  message.className = '';
  note('');
  last = { req, files: new Map(), meta: r.meta || null };
  const meta = r.meta;
  let error = null;
  if (r.failed) {
    message.className = 'bad';
    message.textContent = `The assembler stopped unexpectedly (${r.failed}); the next run starts a fresh one.`;
  } else if (r.usage || (meta && meta.usage)) {
    message.className = 'bad';
    message.textContent = r.usage || meta.usage;
  } else if (meta.site < 0) {
    message.className = 'bad';
    message.textContent = `'${req.name}' gives ${meta.words} words, more than --depth=${req.depth}; nothing was written`;
  } else {
    const lines = meta.console.split('\n').filter((l) => l.trim() !== '');
    const line = lines.length ? lines[lines.length - 1] : '';
    const m = /^(\d+)( : .*)$/.exec(line);
    const a = document.createElement('a');
    a.href = messageHref(meta.site);
    a.target = '_blank';
    a.rel = 'noopener';
    a.textContent = m ? m[1] : String(meta.site);
    a.title = `message ${meta.site} in the message reference`;
    message.append(a, m ? m[2] : line);
    message.className = meta.site === 0 ? 'ok' : 'bad';
    if (meta.site !== 0) error = meta;
    if (meta.site === 42 || meta.limitHit)
      note(`The playground lets each output file grow to ${FILE_LIMIT_MIB} MiB (${fmt.format(FILE_LIMIT_MIB << 20)} bytes); this run's output would have been larger.`);
    if (meta.unwritten) note(`${meta.unwritten} could not be made.`);
  }
  message.dataset.site = meta && !r.usage && !meta.usage ? String(meta.site) : '';
  if (r.files) for (const f of r.files) last.files.set(f.name, new Uint8Array(f.bytes));

  const timing = $('timing');
  if (r.ms != null) {
    timing.textContent = `assembled in ${r.ms.toFixed(1)} ms`;
    timing.dataset.coreMs = r.ms.toFixed(3);
    timing.dataset.totalMs = r.roundTrip.toFixed(3);
  }
  timing.dataset.runs = String(Number(timing.dataset.runs || 0) + 1);

  mapLines(req.text, meta);
  markError(error);
  gauge(meta && meta.site === 0 ? last.files.get(withExtension(req.name, '.bin')) : null);
  fillOutputs(req, meta);
  downloads(req);
  cursorMoved(editor.state);
  if (r.ms != null) timing.dataset.shownMs = (performance.now() - req.started).toFixed(3);
}

// Lines of the assembler (LF, or a CR not before LF, ends one) against the
// editor's (LF only), for the run's text.
let toEditor = (n) => n;
let toCore = (n) => n;
let listRange = new Map(); // assembler line -> [first, last] list line, from 0
let listOwner = []; // list line (from 0) -> assembler line

function mapLines(text, meta) {
  if (hasLoneCR(text)) {
    const starts = assemblerLineStarts(text);
    const state = EditorState.create({ doc: text, extensions: EditorState.lineSeparator.of('\n') });
    const ed = starts.map((s) => state.doc.lineAt(s).number);
    const first = new Map();
    ed.forEach((e, i) => first.has(e) || first.set(e, i + 1));
    toEditor = (n) => ed[Math.min(n, ed.length) - 1] ?? n;
    toCore = (n) => first.get(n) ?? n;
  } else {
    toEditor = (n) => n;
    toCore = (n) => n;
  }
  listRange = new Map();
  listOwner = [];
  const addresses = new Map();
  if (meta && meta.lines) {
    let prev = 0;
    for (const { line, address, bytes, listLine } of meta.lines) {
      if (bytes > 0 && meta.pass === 2) {
        const words = bytes / 2;
        addresses.set(toEditor(line), new AddressMarker(
          (address >>> 0).toString(16).padStart(4, '0'),
          `word address $${(address >>> 0).toString(16)}, ${words} word${words === 1 ? '' : 's'}`));
      }
      if (listLine > prev) {
        listRange.set(line, [prev, listLine - 1]);
        for (let i = prev; i < listLine; i++) listOwner[i] = line;
        prev = listLine;
      }
    }
  }
  editor.dispatch({ effects: setAddresses.of(addresses) });
}

function markError(meta) {
  if (!meta) {
    editor.dispatch({ effects: setError.of(null) });
    return;
  }
  const lines = editor.state.doc.lines;
  const line = toEditor(Math.max(1, meta.line));
  const where = line > lines ? ', after the last line' : '';
  editor.dispatch({ effects: setError.of({ line: Math.min(line, lines), site: meta.site, text: meta.text, where }) });
}

function gauge(bin) {
  const g = $('gauge');
  const t = $('gauge-text');
  if (!bin) {
    g.value = 0;
    t.textContent = 'no memory image';
    return;
  }
  const words = Math.floor(bin.length / 2);
  g.value = Math.min(words, MEMORY_WORDS);
  t.textContent = words > MEMORY_WORDS
    ? `full: the BIN file holds ${fmt.format(words)} words; the memory image keeps only the first ${fmt.format(MEMORY_WORDS)}`
    : `${fmt.format(words)} of ${fmt.format(MEMORY_WORDS)} words used`;
}

function splitLines(bytes) {
  const { text } = decodeBytes(bytes);
  const lines = text.split('\n');
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

function fillOutputs(req, meta) {
  const files = last.files;
  const ok = meta && meta.site === 0;
  const why = !meta || !ok
    ? 'Not written: the run ended with a message, not with “Normales Ende”.'
    : '';
  for (const o of outputs) {
    const v = views[o.id];
    if (!v) continue;
    if (o.id === 'console') {
      const lines = meta ? splitLines(stringToLatin1(meta.console)) : [];
      v.setLazy(() => ({ count: lines.length, line: (i) => lines[i] }), 'Nothing was written on the console.');
      continue;
    }
    const name = o.fixed || withExtension(req.name, o.ext);
    const bytes = files.get(name);
    if (!bytes) {
      let empty = why;
      if (o.id === 'list') empty = meta && meta.site > 0 ? 'No list file: the run stopped in pass 1.' : why;
      if (o.id === 'sch' && ok && !req.template) empty = 'No template: no filled template is made. Give one in the Template tab.';
      v.set(0, () => '', empty || 'Not written.');
    } else if (o.id === 'bin') v.setLazy(() => hexDump(bytes), 'The BIN file is empty.');
    else {
      v.setLazy(() => {
        const lines = splitLines(bytes);
        return { count: lines.length, line: (i) => lines[i] };
      }, `${name} is empty.`);
    }
  }
  views.list.onHover = (i) => linkFromList(i, false);
  views.list.onPick = (i) => linkFromList(i, true);
  symbolsOf = meta;
  if (!$('pane-symbols').hidden) symbols(meta);
}

let symbolsOf = null; // the run whose table the Symbols tab shows when opened

// The links get their blob URLs when they are first used: registering one
// costs more than the rest of the list.
function downloads(req) {
  for (const u of urls.splice(0)) URL.revokeObjectURL(u);
  const ul = $('downloads');
  ul.replaceChildren();
  const add = (name, bytes, what) => {
    const li = document.createElement('li');
    const a = document.createElement('a');
    a.href = '#';
    a.download = name.slice(name.lastIndexOf('/') + 1);
    a.textContent = name;
    a.dataset.file = name;
    const ready = () => {
      if (a.dataset.ready) return;
      const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
      urls.push(url);
      a.href = url;
      a.dataset.ready = '1';
    };
    for (const ev of ['pointerdown', 'focus', 'contextmenu', 'click']) a.addEventListener(ev, ready);
    li.append(a, ` ${what}, ${fmt.format(bytes.length)} bytes`);
    ul.append(li);
  };
  add(req.name, req.source, 'source');
  if (req.template) add('mem.org', req.template, 'template');
  for (const [name, bytes] of last.files) add(name, bytes, 'output');
}

// ---------------------------------------------------------------------------
// Symbols

const KINDS = { 1: 'local', 2: 'block', 3: 'global', 4: '@-name' };
let symbolOrder = 'defined';

function symbols(meta) {
  const pane = $('pane-symbols');
  pane.replaceChildren();
  const list = meta && meta.symbols ? meta.symbols : [];
  const bar = document.createElement('div');
  bar.className = 'row';
  bar.setAttribute('role', 'group');
  bar.setAttribute('aria-label', 'Order');
  for (const [key, label] of [['defined', 'As defined'], ['name', 'By name'], ['value', 'By value']]) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.dataset.order = key;
    b.setAttribute('aria-pressed', String(symbolOrder === key));
    b.addEventListener('click', () => {
      symbolOrder = key;
      symbols(meta);
      pane.querySelector(`[data-order=${key}]`).focus();
    });
    bar.append(b);
  }
  pane.append(bar);
  if (!list.length) {
    const p = document.createElement('p');
    p.className = 'tv-empty';
    p.textContent = 'No symbols.';
    pane.append(p);
    return;
  }
  const byEntry = new Map(list.map((s) => [s.entry, s]));
  const blocks = new Map();
  for (const s of list) {
    if (!blocks.has(s.block)) blocks.set(s.block, []);
    blocks.get(s.block).push(s);
  }
  const cmp = {
    defined: (a, b) => a.entry - b.entry,
    name: (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : a.entry - b.entry),
    value: (a, b) => a.value - b.value || a.entry - b.entry,
  }[symbolOrder];
  const table = document.createElement('table');
  table.className = 'symbols';
  table.innerHTML = '<thead><tr><th scope="col">Name</th><th scope="col">Kind</th><th scope="col">Value</th>'
    + '<th scope="col">Line</th><th scope="col">Scope</th></tr></thead>';
  const sortCol = { name: 0, value: 2 }[symbolOrder];
  if (sortCol !== undefined) table.querySelectorAll('th')[sortCol].setAttribute('aria-sort', 'ascending');
  for (const [block, items] of blocks) {
    const tb = document.createElement('tbody');
    const head = document.createElement('tr');
    head.className = 'block';
    head.innerHTML = `<th colspan="5" scope="rowgroup">${block === 0 ? 'Block 0 (before any label_block)' : `Block ${block}`}</th>`;
    tb.append(head);
    for (const s of [...items].sort(cmp)) {
      const { name, kind, value, line, scope } = s;
      const tr = document.createElement('tr');
      const td = (text) => {
        const c = document.createElement('td');
        c.textContent = text;
        tr.append(c);
        return c;
      };
      const nameCell = td('');
      if (line > 0) {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'jump';
        b.textContent = name;
        b.title = `go to line ${toEditor(line)}`;
        b.addEventListener('click', () => jumpTo(line, name));
        nameCell.append(b);
      } else nameCell.textContent = name;
      td(kind < 0 ? `${KINDS[-kind] || kind}, no value yet` : KINDS[kind] || String(kind));
      const v = value >>> 0;
      td(`$${v.toString(16).padStart(8, '0')}`).title = String(value);
      td(line > 0 ? String(toEditor(line)) : '');
      td(scope >= 0 && byEntry.has(scope) ? `after ${byEntry.get(scope).name}` : '');
      tb.append(tr);
    }
    table.append(tb);
  }
  pane.append(table);
}

function jumpTo(coreLine, name) {
  const n = Math.min(toEditor(coreLine), editor.state.doc.lines);
  const line = editor.state.doc.line(n);
  const at = line.text.toLowerCase().indexOf(name);
  const from = at >= 0 ? line.from + at : line.from;
  editor.dispatch({ selection: { anchor: from, head: at >= 0 ? from + name.length : from }, scrollIntoView: true });
  showInput('source');
  editor.focus();
}

function showInput(which) {
  $(`tab-${which}`).click();
}

// ---------------------------------------------------------------------------
// Linking source lines and list lines

function linkFromEditorLine(edLine) {
  const r = listRange.get(toCore(edLine));
  views.list.highlight(r || null);
  if (editor.state.field(linkedField).size)
    queueMicrotask(() => editor.dispatch({ effects: setLinked.of(null) }));
}

function cursorMoved(state) {
  linkFromEditorLine(state.doc.lineAt(state.selection.main.head).number);
}

function linkFromList(i, pick) {
  const core = listOwner[i];
  if (!core) {
    editor.dispatch({ effects: setLinked.of(null) });
    views.list.highlight(null);
    return;
  }
  const r = listRange.get(core);
  views.list.highlight(r, false);
  const n = Math.min(toEditor(core), editor.state.doc.lines);
  const line = editor.state.doc.line(n);
  editor.dispatch({
    effects: [setLinked.of({ from: n, to: n }), EditorView.scrollIntoView(line.from, { y: 'nearest' })],
  });
  if (pick) {
    editor.dispatch({ selection: { anchor: line.from } });
    showInput('source');
  }
}

// ---------------------------------------------------------------------------
// Keeping and sharing

function save() {
  const data = {
    name: $('name').value,
    source: latin1ToString(sourceBytes()),
    template: templateOn ? latin1ToString(templateBytes()) : null,
    definitions: $('definitions').value,
    depth: $('depth').value,
  };
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify(data));
  } catch {
    note('The source is too large to be kept in this browser’s local storage.');
  }
}

function restore() {
  let data = null;
  try {
    data = JSON.parse(localStorage.getItem(STORAGE_KEY) || 'null');
  } catch {
    data = null;
  }
  if (!data || typeof data.source !== 'string') return false;
  loadSource(stringToLatin1(data.source), data.name || 'prog.mac');
  loadTemplate(typeof data.template === 'string' ? stringToLatin1(data.template) : null);
  $('definitions').value = data.definitions || '';
  $('depth').value = data.depth || '';
  return true;
}

async function shareLink() {
  const p = new URLSearchParams();
  p.set('n', $('name').value);
  p.set('s', await pack(sourceBytes()));
  if (templateOn) p.set('t', await pack(templateBytes()));
  if ($('definitions').value.trim()) p.set('d', $('definitions').value);
  if ($('depth').value.trim()) p.set('depth', $('depth').value.trim());
  const url = `${location.origin}${location.pathname}#${p.toString()}`;
  $('sharebox').hidden = false;
  const input = $('share-link');
  input.value = url;
  input.focus();
  input.select();
  try {
    await navigator.clipboard.writeText(url);
    note('The share link is copied to the clipboard.');
  } catch {
    note('Copy the share link from the box below the downloads.');
  }
}

async function fromFragment() {
  if (!location.hash || location.hash.length < 2) return false;
  const p = new URLSearchParams(location.hash.slice(1));
  if (!p.has('s')) return false;
  try {
    const source = await unpack(p.get('s'));
    const templ = p.has('t') ? await unpack(p.get('t')) : null;
    loadSource(source, p.get('n') || 'prog.mac');
    loadTemplate(templ);
    $('definitions').value = p.get('d') || '';
    $('depth').value = p.get('depth') || '';
  } catch {
    note('The share link is damaged: it holds no source this page can read.');
    return false;
  }
  window.history.replaceState(null, '', location.pathname + location.search);
  return true;
}

function loadExample() {
  loadSource(new Uint8Array(exampleSource), 'blink.mac');
  loadTemplate(new Uint8Array(exampleTemplate));
}

// ---------------------------------------------------------------------------
// Wiring

function openFile(input, then) {
  input.addEventListener('change', async () => {
    const f = input.files && input.files[0];
    if (!f) return;
    then(new Uint8Array(await f.arrayBuffer()), f.name);
    input.value = '';
  });
}

$('open').addEventListener('click', () => $('open-file').click());
openFile($('open-file'), (bytes, name) => {
  loadSource(bytes, name);
  showInput('source');
  editor.focus();
  if (run.latin1) note(`${name} is not UTF-8: it is shown byte by byte as Latin-1 and kept as those bytes.`);
});
$('template-open').addEventListener('click', () => $('template-file').click());
openFile($('template-file'), (bytes) => loadTemplate(bytes));
$('template-example').addEventListener('click', () => loadTemplate(new Uint8Array(exampleTemplate)));
$('template-use').addEventListener('change', (e) => {
  templateOn = e.target.checked;
  templateState();
  sourceChanged();
});
$('assemble').addEventListener('click', () => assembleNow());
$('share').addEventListener('click', () => shareLink());
$('example').addEventListener('click', () => {
  loadExample();
  editor.focus();
});
for (const id of ['name', 'definitions', 'depth']) $(id).addEventListener('input', () => sourceChanged());
window.addEventListener('keydown', (e) => {
  if ((e.ctrlKey || e.metaKey) && e.key === 'Enter' && !e.defaultPrevented) {
    e.preventDefault();
    assembleNow();
  }
});
window.addEventListener('hashchange', async () => {
  if (!(await fromFragment())) return;
  save();
  assembleNow();
});

(async () => {
  // A shared source is kept at once: the link's fragment is gone after this.
  if (await fromFragment()) save();
  else if (!restore()) loadExample();
  clearTimeout(timer);
  assembleNow();
  editor.focus();
})();

// Once loaded, the page also reloads without the network where a service
// worker may run (HTTPS, or this machine).
if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('sw.js').catch(() => {});
}
