// The playground as a course uses it: the work survives reloads and
// replacements, the examples of the documentation open and assemble as the
// native program assembles them, the page embeds in another, and it is
// usable by keyboard and readable in both themes.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { session, native, root, idle, saved, paste, message } from './support.mjs';

const web = session();  // the page's server and the browser

async function open(options = {}, path = '') {
  const context = await web.browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 900 }, ...options });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(web.server.url + path);
  await idle(page);
  return { context, page, errors };
}

const sourceText = (page) => page.$eval('#editor .cm-content', (c) => c.cmTile.root.view.state.doc.toString());

// The bytes of the source as Ctrl+S downloads them.
async function ctrlS(page) {
  await page.click('#editor .cm-content');
  const [dl] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Control+s')]);
  const bytes = readFileSync(await dl.path());
  const name = dl.suggestedFilename();
  await dl.delete();
  return { name, bytes };
}

async function versions(page) {
  await page.click('#restore');
  await page.waitForSelector('#history[open] ol li');
  return page.$$eval('#history ol li', (ls) => ls.map((l) => l.textContent));
}

async function pickExample(page, id) {
  await page.click('#example');
  await page.click(`#gallery button.example[data-id="${id}"]`);
  await idle(page);
}

const gallery = () => JSON.parse(readFileSync(join(process.env.ORVIK_SITE || join(root, 'build-web', 'site'), 'gallery.json'), 'utf8'));

describe('keeping the work', () => {
  test('a reload at once after typing keeps the text; Example then Restore brings it back', async () => {
    const { context, page, errors } = await open();
    await page.click('#editor .cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('last:   dc.w 1\n');
    await page.reload();
    await idle(page);
    const typed = await sourceText(page);
    assert.ok(typed.endsWith('last:   dc.w 1\n'), 'the last keystrokes are kept');

    await pickExample(page, 'language-2');
    assert.equal(await page.inputValue('#name'), 'source-lines.mac');
    assert.notEqual(await sourceText(page), typed);
    await saved(page);
    const entries = await versions(page);
    assert.match(entries[1], /blink\.mac.*replaced by Example \(Source lines\)/);
    await page.click('#history ol li:nth-child(2) button');
    await saved(page);
    assert.equal(await sourceText(page), typed);
    assert.equal(await page.inputValue('#name'), 'blink.mac');
    // The example it replaced is kept in its turn.
    assert.match((await versions(page))[1], /source-lines\.mac.*replaced by Restore/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the last ten versions are kept, and every replaced text besides', async () => {
    const { context, page } = await open();
    // Each visit begins a version: twelve visits, each with its own text.
    for (let i = 0; i < 12; i++) {
      await paste(page, `; visit ${i}\n        dc.w ${i}\n`);
      await saved(page);
      await page.reload();
      await idle(page);
    }
    const entries = (await versions(page)).map((t) => /; visit \d+/.exec(t)[0]);
    assert.deepEqual(entries.slice(0, 10), [11, 10, 9, 8, 7, 6, 5, 4, 3, 2].map((i) => `; visit ${i}`));
    await context.close();
  });

  test('a 5 MB text survives a reload', async () => {
    const { context, page } = await open();
    const line = `; ${'x'.repeat(76)}\n`;
    const big = Buffer.from(line.repeat(Math.ceil((5 << 20) / line.length)) + '        dc.w 1\n');
    await page.setInputFiles('#open-file', { name: 'big.mac', mimeType: 'text/plain', buffer: big });
    await saved(page);
    await page.reload();
    await idle(page);
    const { name, bytes } = await ctrlS(page);
    assert.equal(name, 'big.mac');
    assert.ok(bytes.equals(big), 'the same bytes after the reload');
    assert.match(await message(page), /^0 : Normales Ende/);
    await context.close();
  });
});

describe('the examples', () => {
  test('every gallery example assembles as the native program does, with the message its docs show', async () => {
    const { context, page, errors } = await open();
    for (const e of gallery()) {
      await pickExample(page, e.id);
      const want = native(Buffer.from(e.source), { name: e.name, template: e.template });
      assert.equal(await message(page), want.message, `${e.id}: as native`);
      if (e.msg) assert.equal(await message(page), e.msg, `${e.id}: as its docs show`);
      else assert.match(await message(page), /^0 : Normales Ende in Zeile \d+$/, e.id);
      const got = await ctrlS(page);
      assert.ok(got.bytes.equals(Buffer.from(e.source)), `${e.id}: the source`);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the documentation opens each example in the playground', async () => {
    const { context, page } = await open();
    await page.goto(`${web.server.url}language.html`);
    const links = await page.$$eval('p.try a', (as) => as.map((a) => a.href));
    const list = gallery().filter((e) => e.doc === 'language');
    assert.equal(links.length, list.length);
    for (const i of [0, 3, list.length - 1]) {
      await page.goto(links[i]);
      await idle(page);
      assert.equal(await sourceText(page), list[i].source);
      assert.equal(await page.inputValue('#name'), list[i].name);
      assert.equal(await message(page), native(Buffer.from(list[i].source), { name: list[i].name, template: list[i].template }).message);
    }
    await context.close();
  });
});

describe('embedded in a course page', () => {
  test('?embed: the editor, the message and one output tab, and a link to the full page', async () => {
    const { context, page } = await open();
    await paste(page, '; my own work\n');
    await saved(page);
    const src = 'start:  add one,one,start\none:    dc.w 1\n';
    for (const [query, tab] of [['?embed', 'list'], ['?embed&tab=bin', 'bin']]) {
      await page.goto(`${web.server.url}${query}`);
      await idle(page);
      assert.equal(await page.isVisible('#editor .cm-content'), true);
      assert.equal(await page.isVisible('#message'), true);
      assert.deepEqual(await page.$$eval('#out-tabs [role=tab]', (ts) => ts.map((t) => t.id)), [`tab-${tab}`]);
      for (const hidden of ['#open', '#tab-template', '#downloads'])
        assert.equal(await page.isVisible(hidden), false, `${hidden} in ${query}`);
      // The embedded example is blink.mac unless the link gives one.
      assert.match(await message(page), /^0 : Normales Ende in Zeile 53$/);
    }
    await page.goto(`${web.server.url}?embed${new URL(await linkOf(page, src)).hash}`);
    await idle(page);
    assert.equal(await sourceText(page), src);
    const want = native(Buffer.from(src), { name: 'prog.mac', template: null });
    assert.equal(await message(page), want.message);
    const shownList = await page.$$eval('#pane-list .ln', (ls) => ls.map((l) => l.textContent));
    assert.deepEqual(shownList, want.files.get('prog.lst').toString('latin1').split('\n'));
    // The link opens the same text in the full page, where it replaces the
    // work, and the work is kept.
    await page.click('#editor .cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('; edited\n');
    await idle(page);
    await page.focus('#full');
    const [full] = await Promise.all([context.waitForEvent('page'), page.click('#full')]);
    await full.waitForLoadState();
    await idle(full);
    assert.equal(await sourceText(full), `${src}; edited\n`);
    assert.match((await versions(full))[1], /; my own work/);
    await context.close();
  });
});

// A share link for a source, as the full page makes it.
async function linkOf(page, src) {
  return page.evaluate(async (text) => {
    const s = new Blob([new TextEncoder().encode(text)]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    const b = new Uint8Array(await new Response(s).arrayBuffer());
    const b64 = btoa(String.fromCharCode(...b)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    return `${location.origin}/#n=prog.mac&s=${b64}`;
  }, src);
}

describe('what each line became', () => {
  test('the code column and the Code tab hold what the list file holds; the filled lines of mem.sch are marked', async () => {
    const { context, page } = await open();
    const source = readFileSync(join(root, 'examples', 'blink.mac'));
    const want = native(source, { name: 'blink.mac', template: readFileSync(join(root, 'examples', 'mem.org')) });
    // The list: statements with code, each with its @, its code as hex
    // digits (over its rows) and its source text.
    const statements = [];
    let digits = '';
    let at = null;
    for (const row of want.files.get('blink.lst').toString('latin1').split('\n')) {
      const m = /^[0-9a-f]{8}: ([0-9a-f]{8}): ([0-9a-f ]*)/.exec(row);
      if (!m) continue;
      at ??= parseInt(m[1], 16);
      digits += row.slice(20, 40).replace(/ /g, '');
      if (row.length > 40) {
        statements.push({ at, digits, text: row.slice(40) });
        digits = '';
        at = null;
      }
    }
    await page.click('#tab-code');
    const rows = await page.$$eval('#pane-code .ln', (ls) => ls.map((l) => l.textContent));
    const shown = [];
    for (const row of rows) {
      const m = /^([0-9a-f]{4})  ([0-9a-f ]+?)\s*(?:line (\d+))?$/.exec(row);
      assert.ok(m, row);
      if (m[3]) shown.push({ at: parseInt(m[1], 16), digits: '', line: Number(m[3]) });
      shown[shown.length - 1].digits += m[2].replace(/ /g, '');
    }
    const lines = source.toString('latin1').split('\n');
    assert.deepEqual(shown.map((s) => ({ at: s.at, digits: s.digits, text: lines[s.line - 1].replace(/\t/g, ' ') })), statements);
    // Beside the editor: the first words of each visible line with code.
    const column = await page.evaluate(() => {
      const top = (e) => Math.round(e.getBoundingClientRect().top);
      const numbers = new Map([...document.querySelectorAll('#editor .cm-lineNumbers .cm-gutterElement')]
        .map((e) => [top(e), Number(e.textContent)]));
      const out = {};
      for (const e of document.querySelectorAll('#editor .cm-orvik-code .cm-gutterElement'))
        if (e.textContent && numbers.has(top(e))) out[numbers.get(top(e))] = e.textContent;
      return out;
    });
    for (const s of shown.filter((x) => x.line <= 30)) {
      const w = s.digits.match(/.{1,4}/g);
      assert.equal(column[s.line], w.slice(0, 3).join(' ') + (w.length > 3 ? '…' : ''), `line ${s.line}`);
    }
    // A picked row moves the cursor to its line.
    await page.click('#pane-code .ln:has-text("line 16")');
    assert.match(await page.textContent('#editor .cm-activeLine'), /^fetch:\s+add/);
    await page.uncheck('#code-column');
    assert.equal(await page.$$eval('.cm-orvik-code', (e) => e.length), 0);

    const template = readFileSync(join(root, 'examples', 'mem.org'), 'latin1').split('\n');
    await page.click('#tab-sch');
    await page.$eval('#pane-sch .textview', (v) => { v.scrollTop = 0; });
    const marked = await page.$$eval('#pane-sch .ln', (ls) => ls.filter((l) => l.classList.contains('filled')).map((l) => Number(l.dataset.i)));
    assert.deepEqual(marked, template.map((l, i) => (/"\?/.test(l) ? i : -1)).filter((i) => i >= 0));
    await context.close();
  });
});

describe('small things', () => {
  test('Ctrl+S, download all, CR LF as one note, notes that stay until dismissed', async () => {
    const { context, page, errors } = await open();
    const { name, bytes } = await ctrlS(page);
    assert.equal(name, 'blink.mac');
    assert.ok(bytes.equals(readFileSync(join(root, 'examples', 'blink.mac'))));

    // The zip holds every file the page offers, with the same bytes.
    const { unzipSync } = await import(join(root, 'web', 'node_modules', 'fflate', 'esm', 'index.mjs'));
    const [dl] = await Promise.all([page.waitForEvent('download'), page.click('#download-all')]);
    assert.equal(dl.suggestedFilename(), 'blink.zip');
    const zip = unzipSync(readFileSync(await dl.path()));
    const want = native(readFileSync(join(root, 'examples', 'blink.mac')), {
      name: 'blink.mac', template: readFileSync(join(root, 'examples', 'mem.org')),
    });
    assert.deepEqual(Object.keys(zip).sort(), ['blink.mac', 'mem.org', ...want.files.keys()].sort());
    for (const [f, b] of want.files) assert.ok(Buffer.from(zip[f]).equals(b), f);
    // A name in a folder with a full stop and without an extension: the
    // outputs and the zip file are named by the core's rule.
    await page.fill('#name', 'v1.2/prog');
    await idle(page);
    const [dl2] = await Promise.all([page.waitForEvent('download'), page.click('#download-all')]);
    assert.equal(dl2.suggestedFilename(), 'prog.zip');
    assert.deepEqual(Object.keys(unzipSync(readFileSync(await dl2.path()))).sort(),
      ['mem.mem', 'mem.org', 'mem.sch', 'v1.2/prog', 'v1.2/prog.bin', 'v1.2/prog.coe', 'v1.2/prog.hex',
        'v1.2/prog.lgs', 'v1.2/prog.lst', 'v1.2/prog.mif', 'v1.2/prog.sym']);
    assert.deepEqual([await page.textContent('#tab-mem'), await page.textContent('#tab-sch')], ['mem.mem', 'mem.sch']);
    await page.fill('#name', 'blink.mac');
    await idle(page);

    const crlf = Buffer.from('; dos\r\nstart:  dc.w 1\r\n        dc.w 2\rodd:    dc.w 3\r\n');
    await page.setInputFiles('#open-file', { name: 'dos.mac', mimeType: 'text/plain', buffer: crlf });
    await idle(page);
    assert.equal(await page.$$eval('#editor .cm-specialChar', (s) => s.length), 0, 'no box at the line ends');
    assert.equal(await page.$$eval('#editor .cm-orvik-cr', (s) => s.length), 1, 'the lone CR is shown');
    const notes = () => page.$$eval('#notes li span', (ls) => ls.map((l) => l.textContent));
    assert.deepEqual(await notes(), ['dos.mac has CR LF line ends: they are kept as they are, in the downloads too.']);
    // A run does not take the note away; dismissing it does.
    await page.click('#editor .cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('        dc.w 4');
    await idle(page);
    assert.equal((await notes()).length, 1);
    assert.ok((await ctrlS(page)).bytes.equals(Buffer.concat([crlf, Buffer.from('        dc.w 4')])));
    await page.click('#notes .dismiss');
    assert.deepEqual(await notes(), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('tabs stay on one row; the theme switch is kept', async () => {
    const { context, page } = await open({ viewport: { width: 390, height: 844 } });
    const rows = await page.$eval('#out-tabs', (l) => new Set([...l.children].map((t) => t.offsetTop)).size);
    assert.equal(rows, 1);
    await page.click('#tab-console');
    assert.ok(await page.$eval('#tab-console', (t) => {
      const r = t.getBoundingClientRect();
      const l = t.parentElement.getBoundingClientRect();
      return r.left >= l.left - 1 && r.right <= l.right + 1;
    }), 'the chosen tab is scrolled into view');
    const bg = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(await bg(), 'rgb(251, 251, 250)');
    await page.selectOption('#theme', 'dark');
    assert.equal(await bg(), 'rgb(22, 24, 27)');
    await page.reload();
    await idle(page);
    assert.equal(await bg(), 'rgb(22, 24, 27)');
    await context.close();
  });

  test('axe-core finds nothing serious in either theme; screenshots', async () => {
    const axe = readFileSync(join(root, 'web', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
    for (const [scheme, viewport, path] of [['light', { width: 1400, height: 900 }, ''],
      ['dark', { width: 390, height: 844 }, ''], ['light', { width: 800, height: 500 }, '?embed']]) {
      const { context, page } = await open({ colorScheme: scheme, viewport }, path);
      // The example, long enough to scroll, with an error at its end.
      await page.click('#editor .cm-content');
      await page.keyboard.press('Control+End');
      await page.keyboard.type('        br nowhere ; a comment\n');
      await idle(page);
      assert.ok(await page.$eval('#editor .cm-scroller', (s) => s.scrollHeight > s.clientHeight), 'the editor scrolls');
      await page.addScriptTag({ content: axe });
      const found = await page.evaluate(async () => {
        const r = await window.axe.run(document, { resultTypes: ['violations'] });
        return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      assert.deepEqual(found, [], `${scheme} ${path}`);
      await context.close();
    }
    const dir = process.env.ORVIK_SCREENSHOTS || join(root, 'build-web');
    mkdirSync(dir, { recursive: true });
    for (const [file, viewport] of [['playground.png', { width: 1400, height: 860 }], ['playground-phone.png', { width: 390, height: 844 }]]) {
      const { context, page } = await open({ viewport, colorScheme: 'light' });
      await page.screenshot({ path: join(dir, file), fullPage: file.includes('phone') });
      await context.close();
    }
    assert.ok(readFileSync(join(dir, 'playground-phone.png')).length > 0);
  });
});
