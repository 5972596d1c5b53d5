// The playground: an editor for ORVIK source, the assembler in a worker, and
// what a run writes, each file shown and offered for download under the name
// the command line gives it. This module wires the parts together.
import { EditorView } from '@codemirror/view';
import { SourceEditor, TemplateEditor } from './editor.js';
import { Runner } from './runner.js';
import { model as modelOf } from './model.js';
import {
  makeOutputs, fillOutputs, gauge, downloads, download, runFiles, zipOf, labelOutputs,
} from './outputs.js';
import { symbols } from './symbols.js';
import { Store } from './store.js';
import { historyDialog } from './history.js';
import { galleryDialog } from './gallery.js';
import { fragmentOf, stateOf } from './share.js';
import { note, dismiss } from './notes.js';
import { tabs } from './tabs.js';
import { theme } from './theme.js';
import { LineMap } from './lines.js';
import { codeLines, codeMarkers, codeRows, addressMarkers, codeSwitch } from './code.js';
import { showStatus, helpText } from './status.js';
import { Names, nameExtensions, refreshNames } from './names.js';
import exampleSource from '../../examples/blink.mac';
import exampleTemplate from '../../examples/mem.org';

// The core's limits (the words of the memory, the limit of an output file,
// the range of --depth, the formats): asked for before the first run.
let limits = null;
let waiting = false; // a run asked for before the limits were known
const DEBOUNCE_MS = 100; // the pause in typing before a run
const SAVE_MS = 200;
const ALL_FORMATS = -1; // a bit for each format the core writes

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const embedded = params.has('embed');
if (embedded) document.body.classList.add('embed');
theme($('theme'));

// ---------------------------------------------------------------------------
// Editors

let templateOn = true;
let lineMap = new LineMap('', null);
let last = null; // the last run shown: { req, files (role -> { name, bytes }), model }

const hooks = (what) => ({
  label: what === 'source' ? 'Source' : 'Template mem.org',
  onChange: () => changed(),
  onAssemble: () => assembleNow(),
  onRefused: (ch) => note(`This ${what} was opened as Latin-1 bytes: “${ch}” has no byte there, so it was not inserted.`,
    `latin1-refused-${what}`),
});

const names = new Names();
let statements = []; // the statement table, from the core
const source = new SourceEditor($('editor'), hooks('source'), [
  nameExtensions(names, () => statements),
  EditorView.updateListener.of((u) => {
    if (u.selectionSet || u.docChanged) cursorMoved(u.state);
  }),
  EditorView.domEventHandlers({
    mousemove: (e, view) => {
      const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
      if (pos != null) linkFromEditorLine(view.state.doc.lineAt(pos).number);
    },
  }),
]);
const template = new TemplateEditor($('template-editor'), hooks('template'));

// The editor's scroll area can be reached with Tab, as its text can, and
// scrolled with the keyboard.
for (const v of [source.view, template.view]) v.scrollDOM.tabIndex = 0;

function setTemplateOn(on) {
  templateOn = on;
  $('template-use').checked = on;
  $('template-editor').classList.toggle('off', !on);
  const filled = limits ? limits.filledName : 'The filled template';
  $('template-state').textContent = on
    ? `${filled} is filled from this template${template.latin1 ? ' (Latin-1 bytes)' : ''}.`
    : `No template: no filled template${limits ? ` (${filled})` : ''} is made.`;
}

// The work as it stands.
function state() {
  return {
    name: $('name').value,
    source: source.bytes(),
    template: templateOn ? template.bytes() : null,
    definitions: $('definitions').value,
    depth: $('depth').value,
  };
}

function setState(s) {
  source.load(s.source);
  $('name').value = s.name || 'prog.mac';
  template.load(s.template || new Uint8Array());
  setTemplateOn(s.template != null);
  $('definitions').value = s.definitions || '';
  $('depth').value = s.depth || '';
  fileNotes(s.name);
}

// What the page says once about a file it was given.
function fileNotes(name) {
  if (source.latin1) note(`${name} is not UTF-8: it is shown byte by byte as Latin-1 and kept as those bytes.`, 'latin1');
  else dismiss('latin1');
  const text = source.text;
  if (/\r\n/.test(text)) note(`${name} has CR LF line ends: they are kept as they are, in the downloads too.`, 'crlf');
  else dismiss('crlf');
}

// ---------------------------------------------------------------------------
// Running

const runner = new Runner((r) => show(r), () => busy(), (info) => {
  limits = info.limits;
  statements = info.statements;
  labelOutputs(views, limits);
  const templateName = document.querySelector('#tab-template code');
  if (templateName) templateName.textContent = limits.templateName;
  setTemplateOn(templateOn);
  if (waiting) assembleNow();
});
let due = false; // a run waits for the typing to pause
let saveDue = false;
let timer = 0;
let saveTimer = 0;

// While a run or a save is due or under way the page says so (data-busy,
// data-saving), for scripts that drive it.
function busy() {
  document.body.dataset.busy = String(due || waiting || runner.busy);
}

function assembleNow() {
  clearTimeout(timer);
  due = false;
  waiting = !limits;
  if (waiting) return;
  const s = state();
  const depthText = s.depth.trim();
  const depth = depthText === '' ? 0 : /^[0-9]{1,6}$/.test(depthText) ? Number(depthText) : NaN;
  const req = {
    name: s.name.trim() || 'prog.mac',
    source: s.source,
    template: s.template,
    definitions: s.definitions.split(/[\n,]/).map((x) => x.trim()).filter(Boolean).join('\n'),
    depth,
    depthText,
    formats: ALL_FORMATS,
    text: source.text,
  };
  if (depthText !== '' && !(depth >= limits.depthMin && depth <= limits.depthMax)) {
    show({ req, usage: `--depth needs a number of words from ${limits.depthMin} to ${limits.depthMax}, not '${depthText}'` });
    busy();
    return;
  }
  runner.run(req);
  busy();
}

function changed() {
  clearTimeout(timer);
  due = true;
  busy();
  timer = setTimeout(assembleNow, DEBOUNCE_MS);
  saveSoon();
}

// ---------------------------------------------------------------------------
// Keeping the work

const store = new Store();
store.failed = (why) => note(`This browser keeps no copy of the work (${why}): download it to keep it.`, 'store');
store.saved = () => {
  document.body.dataset.saved = String(Number(document.body.dataset.saved || 0) + 1);
};

function saveSoon() {
  if (embedded) return;
  saveDue = true;
  document.body.dataset.saving = 'true';
  clearTimeout(saveTimer);
  saveTimer = setTimeout(saveNow, SAVE_MS);
}

function saveNow(quick = false) {
  clearTimeout(saveTimer);
  if (embedded || !saveDue) return Promise.resolve();
  saveDue = false;
  return store.save(state(), quick).catch(() => {}).finally(() => {
    if (!saveDue) document.body.dataset.saving = 'false';
  });
}

window.addEventListener('pagehide', () => saveNow(true));
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden') saveNow(true);
});

// Puts a text in place of the work; the work is kept as a version first.
async function replaceWork(s, why) {
  due = true;
  busy();
  if (!embedded) {
    await saveNow();
    await store.replaced(state(), why);
  }
  setState(s);
  clearTimeout(timer);
  assembleNow();
  saveSoon();
}

// ---------------------------------------------------------------------------
// Showing a run

function show(r) {
  const { req } = r;
  const m = r.json ? modelOf(JSON.parse(r.json)) : null;
  if (m && m.limits) limits = m.limits;
  last = { req, files: new Map(), model: m };
  if (r.files) for (const f of r.files) last.files.set(f.role, { name: f.name, bytes: new Uint8Array(f.bytes) });
  const bin = m && m.site === 0 && last.files.get('bin');
  last.bin = bin ? bin.bytes : null;
  const error = showStatus(r, m, limits);

  const timing = $('timing');
  if (r.ms != null) {
    timing.textContent = `assembled in ${r.ms.toFixed(1)} ms`;
    timing.dataset.coreMs = r.ms.toFixed(3);
    timing.dataset.totalMs = r.roundTrip.toFixed(3);
  }
  timing.dataset.runs = String(Number(timing.dataset.runs || 0) + 1);

  lineMap = new LineMap(req.text, m, req.source, source.latin1);
  names.set(m ? { model: m, text: req.text, lineMap, latin1: source.latin1 } : null);
  source.view.dispatch({ effects: refreshNames.of(null) });
  source.setAddresses(addressMarkers(m, (n) => lineMap.toEditor(n)));
  showCode(m);
  markError(error);
  gauge(last.bin, limits.memoryWords);
  fillOutputs(views, req, last);
  views.list && (views.list.onHover = (i) => linkFromList(i, false));
  views.list && (views.list.onPick = (i) => linkFromList(i, true));
  if ($('pane-symbols') && !$('pane-symbols').hidden) showSymbols();
  downloads(runFiles(req, last.files, limits));
  cursorMoved(source.view.state);
  if (r.ms != null) timing.dataset.shownMs = (performance.now() - req.started).toFixed(3);
  // When the result stood on the page (from the start of the page's load).
  timing.dataset.shownAt = performance.now().toFixed(1);
}

function markError(m) {
  if (!m) {
    source.markError(null);
    return;
  }
  const lines = source.view.state.doc.lines;
  const line = lineMap.toEditor(Math.max(1, m.line));
  const where = line > lines ? ', after the last line' : '';
  const shown = Math.min(line, lines);
  const span = m.tokenSpan && m.tokenSpan.line
    ? lineMap.spanInEditor(m.tokenSpan, source.view.state.doc.line(shown).text, source.latin1) : null;
  source.markError({
    line: shown, site: m.site, text: m.text, where, token: span,
    help: helpText(m),
  });
}

// The code words beside the source and in the Code tab.
function showCode(m) {
  const lines = codeLines(m, last.bin);
  const toEd = (n) => lineMap.toEditor(n);
  source.setCode(codeMarkers(lines, toEd));
  if (!views.code) return;
  const rows = codeRows(lines, toEd);
  views.code.setLazy(() => ({ count: rows.length, line: (i) => rows[i].text }),
    m && m.site === 0 ? 'No line has code.' : 'No code: the run ended with a message, not with “Normales Ende”.');
  views.code.onPick = (i) => jumpTo(rows[i].line, '');
}

codeSwitch($('code-column'), (on) => source.showCode(on), !embedded);

// ---------------------------------------------------------------------------
// Outputs, symbols and the links between source and list lines

const views = makeOutputs({
  only: embedded ? params.get('tab') || 'list' : null,
  first: matchMedia('(max-width: 820px)').matches ? 'code' : 'list',
  onShow: (id) => {
    if (id === 'symbols') showSymbols();
  },
});

function showSymbols() {
  if (!$('pane-symbols')) return;
  symbols($('pane-symbols'), last && last.model, (n) => lineMap.toEditor(n), jumpTo);
}

function jumpTo(coreLine, name) {
  const n = Math.min(lineMap.toEditor(coreLine), source.view.state.doc.lines);
  const line = source.view.state.doc.line(n);
  const at = name ? line.text.toLowerCase().indexOf(name) : -1;
  const from = at >= 0 ? line.from + at : line.from;
  source.view.dispatch({ selection: { anchor: from, head: at >= 0 ? from + name.length : from }, scrollIntoView: true });
  showInput('source');
  source.view.focus();
}

function showInput(which) {
  $(`tab-${which}`).click();
}

function linkFromEditorLine(edLine) {
  if (views.list) views.list.highlight(lineMap.listRange.get(lineMap.toCore(edLine)) || null);
  if (source.linked) queueMicrotask(() => source.link(null));
}

function cursorMoved(st) {
  linkFromEditorLine(st.doc.lineAt(st.selection.main.head).number);
}

function linkFromList(i, pick) {
  const core = lineMap.listOwner[i];
  if (!core) {
    source.link(null);
    views.list.highlight(null);
    return;
  }
  views.list.highlight(lineMap.listRange.get(core), false);
  const n = Math.min(lineMap.toEditor(core), source.view.state.doc.lines);
  source.link({ from: n, to: n });
  if (pick) {
    source.view.dispatch({ selection: { anchor: source.view.state.doc.line(n).from } });
    showInput('source');
  }
}

// ---------------------------------------------------------------------------
// Wiring

tabs(document.querySelector('.left [role=tablist]'));

function openFile(input, then) {
  input.addEventListener('change', async () => {
    const f = input.files && input.files[0];
    if (!f) return;
    due = true;
    busy();
    then(new Uint8Array(await f.arrayBuffer()), f.name);
    input.value = '';
  });
}

$('open').addEventListener('click', () => $('open-file').click());
openFile($('open-file'), async (bytes, name) => {
  await replaceWork({ ...state(), name, source: bytes }, `replaced by Open (${name})`);
  showInput('source');
  source.view.focus();
});
$('template-open').addEventListener('click', () => $('template-file').click());
openFile($('template-file'), (bytes) => {
  template.load(bytes);
  setTemplateOn(true);
});
$('template-example').addEventListener('click', () => {
  template.load(new Uint8Array(exampleTemplate));
  setTemplateOn(true);
});
$('template-use').addEventListener('change', (e) => {
  setTemplateOn(e.target.checked);
  changed();
});
$('assemble').addEventListener('click', () => assembleNow());
for (const id of ['name', 'definitions', 'depth']) $(id).addEventListener('input', () => changed());

const blink = () => ({
  name: 'blink.mac', source: new Uint8Array(exampleSource), template: new Uint8Array(exampleTemplate),
  definitions: '', depth: '',
});
const enc = new TextEncoder();
const openGallery = galleryDialog($('gallery'), (e) => replaceWork({
  name: e.name, source: enc.encode(e.source), template: e.template == null ? null : enc.encode(e.template),
  definitions: '', depth: '',
}, `replaced by Example (${e.title})`).then(() => source.view.focus()));
$('example').addEventListener('click', () => openGallery().catch((err) => note(`The examples could not be loaded (${err.message}).`, 'gallery')));

const openHistory = historyDialog($('history'), store, (v) => replaceWork(v, 'replaced by Restore'));
$('restore').addEventListener('click', () => openHistory());
for (const d of document.querySelectorAll('dialog')) {
  d.querySelector('.close').addEventListener('click', () => d.close());
}

$('share').addEventListener('click', async () => {
  const url = `${location.origin}${location.pathname}${await fragmentOf(state())}`;
  $('sharebox').hidden = false;
  const input = $('share-link');
  input.value = url;
  input.focus();
  input.select();
  try {
    await navigator.clipboard.writeText(url);
    note('The share link is copied to the clipboard.', 'share');
  } catch {
    note('Copy the share link from the box below the downloads.', 'share');
  }
});

// The zip file is named as the core names the run's outputs: after the
// source's name without its extension.
const zipName = () => {
  const stem = last.model ? last.model.stem : last.req.name;
  return `${stem.slice(stem.lastIndexOf('/') + 1)}.zip`;
};
$('download-all').addEventListener('click', async () => {
  if (last) download(zipName(), await zipOf(runFiles(last.req, last.files, limits)), 'application/zip');
});

window.addEventListener('keydown', (e) => {
  if (!(e.ctrlKey || e.metaKey) || e.altKey || e.defaultPrevented) return;
  if (e.key === 'Enter') {
    e.preventDefault();
    assembleNow();
  } else if (e.key === 's' || e.key === 'S') {
    // The source under its name, as the editor holds it.
    e.preventDefault();
    download($('name').value.trim() || 'prog.mac', source.bytes());
  }
});

// A text from a link: shown in place of the work, which is kept as a version.
async function fromFragment() {
  let s = null;
  try {
    s = await stateOf(location.hash);
  } catch {
    note('The share link is damaged: it holds no source this page can read.', 'damaged');
  }
  if (s && !embedded) window.history.replaceState(null, '', location.pathname + location.search);
  return s;
}

window.addEventListener('hashchange', async () => {
  const s = await fromFragment();
  if (s) await replaceWork(s, 'replaced by a share link');
});

// The embedded page links to the full page with the same text.
async function fullLink() {
  $('full').href = `./${await fragmentOf(state())}`;
}

(async () => {
  const shared = await fromFragment();
  if (embedded) {
    setState(shared || blink());
    $('full').addEventListener('pointerdown', fullLink);
    $('full').addEventListener('focus', fullLink);
    fullLink();
  } else {
    const kept = await store.load();
    if (shared) {
      if (kept) await store.replaced(kept, 'replaced by a share link');
      setState(shared);
      saveSoon();
    } else if (kept) setState(kept);
    else setState(blink());
  }
  clearTimeout(timer);
  assembleNow();
  source.view.focus();
})();

// Once loaded, the page also reloads without the network where a service
// worker may run (HTTPS, or this machine).
if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('sw.js').catch(() => {});
}
