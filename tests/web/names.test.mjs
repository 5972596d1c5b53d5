// Names and help in the playground, from the records of the run: hover,
// go to definition, the uses of a name and completion on a program with
// names of every scope, held against the list file the native program
// writes; the English help of a failing run, its token underlined, and the
// warnings of a run that ends well.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { session, native, idle, paste, message } from './support.mjs';

const web = session();  // the page's server and the browser

async function open() {
  const context = await web.browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(web.server.url);
  await idle(page);
  await page.fill('#name', 'names.mac');
  return { context, page, errors };
}

// Global, block, local and @ names, and a label block with names of its own.
const program = [
  'start:: add     first,one,first     ; 1',
  'fetch:  add     _n,one,_n',
  '_n:     dc.w    0',
  '        bne     fetch',
  '@k = 4',
  '        dc.w    @k',
  '@k = @k+1',
  '        dc.w    @k,one',
  '        label_block',
  'fetch:  dc.w    fetch               ; 10',
  '_n:     dc.w    _n',
  'first:: dc.w    0',
  'one::   dc.w    1',
  '        br      start',
  '',
].join('\n');

// The list file of the native program: per source line (from 1) its @ and
// its code words.
function listing(source) {
  const lst = native(Buffer.from(source), { name: 'names.mac' }).files.get('names.lst').toString('latin1');
  const rows = [];
  for (const row of lst.split('\n')) {
    if (row.trim() === '') break;
    const m = /^[0-9a-f]{8}: ([0-9a-f]{8}): /.exec(row);
    rows.push(m ? { at: parseInt(m[1], 16), words: row.slice(20, 40).trim().split(/\s+/).map((w) => parseInt(w, 16)) } : null);
  }
  return rows;
}

// The editor position of the k-th occurrence (from 0) of text in line n.
async function position(page, n, text, k = 0) {
  return page.evaluate(([n, text, k]) => {
    const view = document.querySelector('#editor .cm-content').cmTile.root.view;
    const line = view.state.doc.line(n);
    let at = -1;
    for (let i = 0; i <= k; i++) at = line.text.indexOf(text, at + 1);
    return line.from + at + 1;
  }, [n, text, k]);
}

async function hover(page, n, text, k = 0) {
  const pos = await position(page, n, text, k);
  const box = await page.evaluate((p) => {
    const view = document.querySelector('#editor .cm-content').cmTile.root.view;
    const r = view.coordsAtPos(p);
    return { x: r.left + 2, y: (r.top + r.bottom) / 2 };
  }, pos);
  await page.mouse.move(0, 0);
  await page.mouse.move(box.x, box.y);
  await page.waitForSelector('.cm-orvik-hover');
  const lines = await page.$$eval('.cm-orvik-hover > *', (ls) => ls.map((l) => l.textContent));
  await page.mouse.move(0, 0);
  await page.waitForSelector('.cm-orvik-hover', { state: 'detached' });
  return lines;
}

async function cursorTo(page, n, text, k = 0) {
  const pos = await position(page, n, text, k);
  await page.evaluate((p) => {
    const view = document.querySelector('#editor .cm-content').cmTile.root.view;
    view.focus();
    view.dispatch({ selection: { anchor: p } });
  }, pos);
}

const selection = (page) => page.evaluate(() => {
  const view = document.querySelector('#editor .cm-content').cmTile.root.view;
  const s = view.state.selection.main;
  return { line: view.state.doc.lineAt(s.from).number, text: view.state.sliceDoc(s.from, s.to) };
});

const hex = (v) => `$${v.toString(16)}`;

describe('names', () => {
  test('hover: kind, value and defining line, as the list file has them', async () => {
    const { context, page, errors } = await open();
    await paste(page, program);
    assert.match(await message(page), /^0 : Normales Ende/);
    const list = listing(program);
    // [line, name, k-th in the line, kind, value from the list, defining line]
    const cases = [
      [1, 'first', 0, 'global', list[0].words[0], 12],
      [1, 'one', 0, 'global', list[0].words[1], 13],
      [2, '_n', 0, 'local', list[2].at, 3],
      [4, 'fetch', 0, 'block', list[1].at, 2],
      [6, '@k', 0, '@-name', list[5].words[0], 5],
      [8, '@k', 0, '@-name', list[7].words[0], 7],
      [10, 'fetch', 1, 'block', list[9].words[0], 10],
      [11, '_n', 1, 'local', list[10].words[0], 11],
      [14, 'start', 0, 'global', list[0].at, 1],
    ];
    for (const [n, name, k, kind, value, def] of cases) {
      assert.deepEqual(await hover(page, n, name, k), [`${name}: ${kind}`, `value ${hex(value)} (${value})`, `defined in line ${def}`],
        `${name} in line ${n}`);
    }
    // A statement name: its operands and what it does, from the core's table.
    const [form, what] = await hover(page, 4, 'bne');
    assert.match(form, /^bne \S/);
    assert.match(what, /^instruction: ./);
    assert.equal((await hover(page, 9, 'label_block'))[0], 'label_block');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('F12 and Ctrl+click go to the definition; the uses are highlighted', async () => {
    const { context, page } = await open();
    await paste(page, program);
    for (const [n, name, k, def, how] of [
      [4, 'fetch', 0, 2, 'F12'], [10, 'fetch', 1, 10, 'F12'], [2, '_n', 1, 3, 'click'], [11, '_n', 1, 11, 'click'],
      [8, '@k', 0, 7, 'F12'], [1, 'first', 1, 12, 'click'],
    ]) {
      if (how === 'F12') {
        await cursorTo(page, n, name, k);
        await page.keyboard.press('F12');
      } else {
        const pos = await position(page, n, name, k);
        const box = await page.evaluate((p) => {
          const r = document.querySelector('#editor .cm-content').cmTile.root.view.coordsAtPos(p);
          return { x: r.left + 2, y: (r.top + r.bottom) / 2 };
        }, pos);
        await page.keyboard.down('Control');
        await page.mouse.click(box.x, box.y);
        await page.keyboard.up('Control');
      }
      assert.deepEqual(await selection(page), { line: def, text: name }, `${how} on ${name} in line ${n}`);
    }
    await cursorTo(page, 1, 'one');
    const uses = async (n) => {
      await page.waitForFunction((k) => document.querySelectorAll('#editor .cm-orvik-use').length === k, n);
      return page.$$eval('#editor .cm-orvik-use', (us) => us.map((u) => [u.closest('.cm-line').textContent.slice(0, 7), u.textContent]));
    };
    // Lines 1, 2 and 8 use `one`, line 13 defines it; the local _n of the
    // first block is not the one of the second.
    assert.deepEqual(await uses(4), [['start::', 'one'], ['fetch: ', 'one'], ['       ', 'one'], ['one::  ', 'one']]);
    await cursorTo(page, 2, '_n');
    assert.deepEqual(await uses(3), [['fetch: ', '_n'], ['fetch: ', '_n'], ['_n:    ', '_n']]);
    assert.equal(await page.$$eval('#editor .cm-orvik-def', (ds) => ds.length), 1);
    await context.close();
  });

  test('Ctrl+Space offers the statement names and the names visible at that line', async () => {
    const { context, page } = await open();
    const at = (line) => program.split('\n').slice(0, line).join('\n');
    for (const [line, want, not] of [
      // @k is not assigned yet after line 3; after line 7 it is.
      [3, ['start', 'fetch', '_n', 'first', 'one', 'add', 'dc.w', 'label_block'], ['@k']],
      [7, ['start', 'fetch', '_n', 'first', 'one', '@k'], []],
      [11, ['start', 'fetch', '_n', 'first', 'one', '@k'], []],
    ]) {
      // A line inserted after `line`, the text then assembled again.
      await paste(page, `${at(line)}\n        \n${program.split('\n').slice(line).join('\n')}`);
      await cursorTo(page, line + 1, '        ');
      await page.keyboard.press('End');
      await page.keyboard.press('Control+Space');
      await page.waitForSelector('.cm-tooltip-autocomplete');
      const labels = await page.$$eval('.cm-tooltip-autocomplete li .cm-completionLabel', (ls) => ls.map((l) => l.textContent));
      for (const w of want) assert.equal(labels.filter((l) => l === w).length, 1, `${w} after line ${line}`);
      for (const w of not) assert.ok(!labels.includes(w), `no ${w} after line ${line}`);
      await page.keyboard.press('Escape');
    }
    // Picking one inserts it. The run of the text with `fi` stops at that
    // line, before `first` is defined: the names of the run before it,
    // which reached further, are offered still.
    await page.keyboard.type('fi');
    await idle(page);
    await page.keyboard.press('Control+Space');
    await page.waitForSelector('.cm-tooltip-autocomplete li[aria-selected] >> text=first');
    await page.waitForTimeout(150); // the editor ignores an Enter the moment the list opens
    await page.keyboard.press('Enter');
    assert.match(await page.textContent('#editor .cm-activeLine'), /^\s+first$/);
    await context.close();
  });
});

describe('help', () => {
  test('a failing run: the explanation and the suggestion, and the token at fault underlined', async () => {
    const { context, page } = await open();
    const source = 'start:  add     start,start,nowhre  ; a comment\nnowhere: dc.w 1\n';
    await paste(page, source);
    assert.equal(await message(page), native(Buffer.from(source), { name: 'names.mac' }).message);
    assert.equal(await page.textContent('#editor .cm-orvik-token'), 'nowhre');
    // Under the message line, and below the marked line while the cursor is on it.
    const explanation = await page.textContent('#explanation');
    assert.match(explanation, /^The symbol 'nowhre' .*\. Did you mean 'nowhere'\?$/);
    assert.equal(await page.textContent('#explanation .suggestion'), "Did you mean 'nowhere'?");
    await cursorTo(page, 1, 'add');
    assert.equal(await page.textContent('.cm-orvik-error-help'), explanation);
    await cursorTo(page, 2, 'dc.w');
    await page.waitForSelector('.cm-orvik-error-help', { state: 'detached' });
    // Nothing of the help becomes text: select all and type over it.
    await paste(page, '        dc.w 5\n');
    assert.equal(await message(page), '0 : Normales Ende in Zeile 2');
    assert.equal(await page.textContent('#explanation'), '');
    await context.close();
  });

  test('words outside the template and too many words: warnings, and the run still ends well', async () => {
    const { context, page } = await open();
    await page.fill('#name', 'prog.mac');
    for (const [words, want] of [
      [300, ["words 256-299 are in no placeholder of 'mem.org'"]],
      [33000, ['the program has 33000 words; the memory image keeps the first 32768',
        "words 256-32767 are in no placeholder of 'mem.org'"]],
      [250, []],
    ]) {
      const source = `        dc.w    ${Array(10).fill(7).join(',')}\n`.repeat(words / 10);
      await paste(page, source);
      assert.match(await message(page), /^0 : Normales Ende/);
      const shown = await page.$$eval('#warnings li', (ls) => ls.map((l) => l.textContent));
      assert.deepEqual(shown.sort(), [...want].sort(), `${words} words`);
      const files = native(Buffer.from(source), { template: Buffer.from(await templateText(page)) }).files;
      assert.ok(files.has('mem.sch'), 'the files are made all the same');
    }
    await context.close();
  });
});

async function templateText(page) {
  return page.evaluate(() => document.querySelector('#template-editor .cm-content').cmTile.root.view.state.doc.toString());
}
