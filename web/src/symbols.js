// The Symbols tab: the table as it stood when the run ended, grouped by
// label block, in the order of definition, by name or by value; each name
// with a defining line jumps there.
const KINDS = { 1: 'local', 2: 'block', 3: 'global', 4: '@-name' };
export const kindName = (kind) => (kind < 0 ? `${KINDS[-kind] || kind}, no value yet` : KINDS[kind] || String(kind));

let order = 'defined';

// model: the run; toEditor(line) the editor line of an assembler line;
// jump(line, name) moves the cursor to a definition.
export function symbols(pane, model, toEditor, jump) {
  pane.replaceChildren();
  const list = model && model.symbols ? model.symbols : [];
  const bar = document.createElement('div');
  bar.className = 'row';
  bar.setAttribute('role', 'group');
  bar.setAttribute('aria-label', 'Order');
  for (const [key, label] of [['defined', 'As defined'], ['name', 'By name'], ['value', 'By value']]) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.dataset.order = key;
    b.setAttribute('aria-pressed', String(order === key));
    b.addEventListener('click', () => {
      order = key;
      symbols(pane, model, toEditor, jump);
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
  }[order];
  const table = document.createElement('table');
  table.className = 'symbols';
  table.innerHTML = '<thead><tr><th scope="col">Name</th><th scope="col">Kind</th><th scope="col">Value</th>'
    + '<th scope="col">Line</th><th scope="col">Scope</th></tr></thead>';
  const sortCol = { name: 0, value: 2 }[order];
  if (sortCol !== undefined) table.querySelectorAll('th')[sortCol].setAttribute('aria-sort', 'ascending');
  for (const [block, items] of blocks) {
    const tb = document.createElement('tbody');
    const head = document.createElement('tr');
    head.className = 'block';
    head.innerHTML = `<th colspan="5" scope="rowgroup">${block === 0 ? 'Block 0 (before any label_block)' : `Block ${block}`}</th>`;
    tb.append(head);
    for (const s of [...items].sort(cmp)) {
      const tr = document.createElement('tr');
      const td = (text) => {
        const c = document.createElement('td');
        c.textContent = text;
        tr.append(c);
        return c;
      };
      const nameCell = td('');
      if (s.line > 0) {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = 'jump';
        b.textContent = s.name;
        b.title = `go to line ${toEditor(s.line)}`;
        b.addEventListener('click', () => jump(s.line, s.name));
        nameCell.append(b);
      } else nameCell.textContent = s.name;
      td(kindName(s.kind));
      td(`$${(s.value >>> 0).toString(16).padStart(8, '0')}`).title = String(s.value);
      td(s.line > 0 ? String(toEditor(s.line)) : '');
      td(s.scope >= 0 && byEntry.has(s.scope) ? `after ${byEntry.get(s.scope).name}` : '');
      tb.append(tr);
    }
    table.append(tb);
  }
  pane.append(table);
}
