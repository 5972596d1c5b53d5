// What a run wrote: a tab for each file (drawn when first looked at), the
// memory gauge, and the downloads, one by one or all in one zip file.
import { TextView, hexDump } from './textview.js';
import { decodeBytes, stringToLatin1 } from './bytes.js';
import { tabs } from './tabs.js';

const $ = (id) => document.getElementById(id);
export const fmt = new Intl.NumberFormat('en-US');

const baseName = (name) => name.slice(name.lastIndexOf('/') + 1);

// The tabs; a file's tab shows the file of that role in the run (its name
// from the core). The tabs of the memory image and the filled template are
// labelled with their names once the core's limits give them.
export const outputs = [
  { id: 'list', label: 'List', role: 'list' },
  { id: 'code', label: 'Code' },
  { id: 'bin', label: 'BIN', role: 'bin' },
  { id: 'mem', label: 'Image', role: 'image', named: 'imageName' },
  { id: 'sch', label: 'Filled', role: 'filled', named: 'filledName' },
  { id: 'symbols', label: 'Symbols' },
  { id: 'mif', label: 'MIF', role: 'mif' },
  { id: 'coe', label: 'COE', role: 'coe' },
  { id: 'ihex', label: 'Intel HEX', role: 'ihex' },
  { id: 'lgs', label: 'Logisim', role: 'logisim' },
  { id: 'console', label: 'Console' },
];

// The labels that the core's limits name.
export function labelOutputs(views, limits) {
  for (const o of outputs) {
    const name = o.named && limits[o.named];
    if (!name) continue;
    const tab = $(`tab-${o.id}`);
    if (tab) tab.textContent = name;
    if (views[o.id]) views[o.id].el.setAttribute('aria-label', name);
  }
}

function splitLines(bytes) {
  const { text } = decodeBytes(bytes);
  const lines = text.split('\n');
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

// The output tabs; `only` keeps one of them (the embedded page).
export function makeOutputs({ only, first, onShow }) {
  const views = {};
  for (const o of outputs) {
    if (only && o.id !== only) continue;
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
  const show = tabs($('out-tabs'), (tab) => {
    const v = views[tab.id.slice(4)];
    if (v) v.draw(true);
    onShow(tab.id.slice(4));
  });
  show($(`tab-${only || first}`));
  return views;
}

// Fills every view from the run: r.files (role -> { name, bytes }), r.model.
export function fillOutputs(views, req, r) {
  const m = r.model;
  const ok = m && m.site === 0;
  const why = ok ? '' : 'Not written: the run ended with a message, not with “Normales Ende”.';
  for (const o of outputs) {
    const v = views[o.id];
    if (!v) continue;
    if (o.id === 'code') continue; // filled with the line records
    if (o.id === 'console') {
      const lines = m ? splitLines(stringToLatin1(m.console)) : [];
      v.setLazy(() => ({ count: lines.length, line: (i) => lines[i] }), 'Nothing was written on the console.');
      continue;
    }
    const file = r.files.get(o.role);
    const bytes = file && file.bytes;
    const name = file ? file.name : '';
    if (!bytes) {
      let empty = why;
      if (o.id === 'list') empty = m && m.site > 0 ? 'No list file: the run stopped in pass 1.' : why;
      if (o.id === 'sch' && ok && !req.template) empty = 'No template: no filled template is made. Give one in the Template tab.';
      v.set(0, () => '', empty || 'Not written.');
    } else if (o.id === 'bin') v.setLazy(() => hexDump(bytes), 'The BIN file is empty.');
    else if (o.id === 'sch' && req.template) {
      // The lines the fill changed are marked: those that held a placeholder.
      v.setLazy(() => {
        const lines = splitLines(bytes);
        const before = splitLines(req.template);
        const filled = lines.length === before.length ? (i) => lines[i] !== before[i] : () => false;
        return { count: lines.length, line: (i) => lines[i], cls: (i) => (filled(i) ? 'filled' : '') };
      }, `${name} is empty.`);
    }
    else {
      v.setLazy(() => {
        const lines = splitLines(bytes);
        return { count: lines.length, line: (i) => lines[i] };
      }, `${name} is empty.`);
    }
  }
}

export function gauge(bin, memoryWords) {
  const g = $('gauge');
  const t = $('gauge-text');
  g.max = memoryWords;
  if (!bin) {
    g.value = 0;
    t.textContent = 'no memory image';
    return;
  }
  const words = Math.floor(bin.length / 2);
  g.value = Math.min(words, memoryWords);
  t.textContent = words > memoryWords
    ? `full: the BIN file holds ${fmt.format(words)} words; the memory image keeps only the first ${fmt.format(memoryWords)}`
    : `${fmt.format(words)} of ${fmt.format(memoryWords)} words used`;
}

const urls = [];

// Starts the download of bytes under a name, as a link the user clicked.
export function download(name, bytes, type = 'application/octet-stream') {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = baseName(name);
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// The files of a run as [name, bytes, what]: source, template, outputs
// (role -> { name, bytes }); the template's name from the core's limits.
export function runFiles(req, files, limits) {
  const list = [[req.name, req.source, 'source']];
  if (req.template) list.push([limits.templateName, req.template, 'template']);
  for (const { name, bytes } of files.values()) list.push([name, bytes, 'output']);
  return list;
}

// One zip file of everything; the names keep their folders.
export async function zipOf(list) {
  const { zipSync } = await import('fflate');
  const entries = {};
  for (const [name, bytes] of list) entries[name.replace(/^\/+/, '')] = [bytes, { level: 6, mtime: new Date(1980, 0, 1) }];
  return zipSync(entries);
}

// The links get their blob URLs when they are first used: registering one
// costs more than the rest of the list.
export function downloads(list) {
  for (const u of urls.splice(0)) URL.revokeObjectURL(u);
  const ul = $('downloads');
  ul.replaceChildren();
  for (const [name, bytes, what] of list) {
    const li = document.createElement('li');
    const a = document.createElement('a');
    a.href = '#';
    a.download = baseName(name);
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
  }
}
