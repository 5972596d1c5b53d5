// The playground in a real browser: sources go in as a user gives them (typed
// or pasted into the editor, or opened as files when they hold bytes no
// keyboard gives), and what the page shows and offers for download is held
// against the native program's output, byte for byte.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, existsSync } from 'node:fs';
import { join, basename, dirname } from 'node:path';
import { session, native, root, idle, paste, message } from './support.mjs';

const web = session();  // the page's server and the browser


async function open(options = {}) {
  const context = await web.browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 900 }, ...options });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(web.server.url);
  await idle(page);
  return { context, page, errors };
}


async function openSource(page, name, bytes) {
  await page.setInputFiles('#open-file', { name, mimeType: 'text/plain', buffer: Buffer.from(bytes) });
  await idle(page);
}

async function setTemplate(page, bytes) {
  await page.click('#tab-template');
  if (bytes === null) {
    await page.uncheck('#template-use');
  } else {
    await page.check('#template-use');
    await page.setInputFiles('#template-file', { name: 'mem.org', mimeType: 'text/plain', buffer: Buffer.from(bytes) });
  }
  await page.click('#tab-source');
  await idle(page);
}


// Every file the page offers, by name, as the browser downloads it. Chromium
// lets a page start ten downloads; past that the page is reloaded, which
// brings the same state back from local storage.
const started = new WeakMap();
async function downloads(page) {
  const out = new Map();
  for (let i = 0; ; i++) {
    if ((started.get(page) || 0) >= 10) {
      await page.reload();
      await idle(page);
      started.set(page, 0);
    }
    const links = await page.$$('#downloads a[data-file]');
    if (i >= links.length) break;
    const name = await links[i].getAttribute('data-file');
    const [dl] = await Promise.all([page.waitForEvent('download'), links[i].click()]);
    started.set(page, (started.get(page) || 0) + 1);
    assert.equal(dl.suggestedFilename(), basename(name));
    out.set(name, readFileSync(await dl.path()));
    await dl.delete();
  }
  return out;
}

async function downloadedSource(page) {
  return (await downloads(page)).get(await page.inputValue('#name'));
}

async function paneText(page, id) {
  await page.click(`#tab-${id}`);
  return page.$$eval(`#pane-${id} .ln`, (ls) => ls.map((l) => l.textContent));
}

// The lines of a file as the page shows them: UTF-8 when it is, else Latin-1.
function shown(bytes) {
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    text = Buffer.from(bytes).toString('latin1');
  }
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
}

const typable = (bytes) => {
  try {
    const t = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return !/[\u0000-\u0008\u000b-\u001f\u007f]/.test(t);
  } catch {
    return false;
  }
};

const exampleTemplate = readFileSync(join(root, 'examples', 'mem.org'));

function fixtures() {
  const list = [{ file: join(root, 'examples', 'blink.mac'), template: exampleTemplate }];
  const dir = join(root, 'tests', 'fixtures');
  for (const d of readdirSync(dir).sort()) {
    for (const f of readdirSync(join(dir, d)).sort()) {
      if (!f.endsWith('.mac')) continue;
      const org = join(dir, d, 'mem.org');
      list.push({ file: join(dir, d, f), template: existsSync(org) ? readFileSync(org) : exampleTemplate });
    }
  }
  return list;
}

async function checkAgainstNative(page, name, source, template, args = []) {
  const want = native(source, { name, template, args });
  assert.equal(await message(page), want.message, `${name}: the message line`);
  const listName = name.replace(/\.mac$/, '.lst');
  const got = await downloads(page);
  const outputs = [...got.keys()].filter((n) => n !== name && n !== 'mem.org').sort();
  assert.deepEqual(outputs, [...want.files.keys()].sort(), `${name}: the files written`);
  for (const [file, bytes] of want.files) assert.ok(got.get(file).equals(bytes), `${name}: ${file}`);
  assert.equal(got.get(name).toString("latin1"), Buffer.from(source).toString("latin1"), `${name}: the source kept its bytes`);
  const list = want.files.get(listName);
  if (list) assert.deepEqual(await paneText(page, 'list'), shown(list), `${name}: the list pane`);
  if (want.files.has('mem.mem'))
    assert.deepEqual(await paneText(page, 'mem'), shown(want.files.get('mem.mem')), `${name}: the mem.mem pane`);
  if (want.files.has('mem.sch'))
    assert.deepEqual(await paneText(page, 'sch'), shown(want.files.get('mem.sch')), `${name}: the mem.sch pane`);
  return { want, got };
}

describe('the playground', () => {
  test('first visit: the example with its template, highlighted, assembled; screenshot', async () => {
    const { context, page, errors } = await open();
    const source = readFileSync(join(root, 'examples', 'blink.mac'));
    await checkAgainstNative(page, 'blink.mac', source, exampleTemplate);
    assert.match(await page.textContent('#gauge-text'), /^57 of 32,768 words used$/);
    const tokens = await page.$$eval('#editor .cm-content [class^=tok-]', (ts) =>
      ts.map((t) => `${t.className}:${t.textContent}`));
    for (const t of ['tok-label:start', 'tok-instr:add', 'tok-dir:dc.w', 'tok-num:$7f00', "tok-str:'blink'",
      'tok-def:slow', 'tok-name:patterns', 'tok-dir:label_block'])
      assert.ok(tokens.includes(t), `highlighted ${t}`);
    assert.ok(tokens.some((t) => t.startsWith('tok-comment:; blink')), 'highlighted comment');
    await page.click('#tab-list');
    const shot = process.env.ORVIK_SCREENSHOT || join(root, 'build-web', 'playground.png');
    mkdirSync(dirname(shot), { recursive: true });
    await page.screenshot({ path: shot });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('every fixture: message line, list, BIN, mem.mem, filled template and formats as native', async () => {
    const { context, page, errors } = await open();
    for (const { file, template } of fixtures()) {
      const source = readFileSync(file);
      const name = basename(file);
      await setTemplate(page, template);
      await page.fill('#name', name);
      if (typable(source)) await paste(page, source.toString('utf8'));
      else await openSource(page, name, source);
      await checkAgainstNative(page, name, source, template);
    }
    // Without a template: no filled template, the rest as before.
    await setTemplate(page, null);
    await page.fill('#name', 'blink.mac');
    await paste(page, readFileSync(join(root, 'examples', 'blink.mac'), 'utf8'));
    const { got } = await checkAgainstNative(page, 'blink.mac', readFileSync(join(root, 'examples', 'blink.mac')), null);
    assert.ok(!got.has('mem.sch'));
    assert.match(await page.textContent('#pane-sch'), /No template/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('errors: the message line, the marked line and its site as native', async () => {
    const { context, page } = await open();
    await page.fill('#name', 'prog.mac');
    // [source, the editor line marked, marked as after the last line]
    const cases = [
      ['loop:   br loop\nloop:   br loop\n', 2],  // pass 1
      ['        dc.w 1\n        br -1\n        dc.w 2\n', 2],  // pass 2: the list file is kept
      ['        dc.w \'a\n        ADD 1,2,3\n', 2],  // a quote left open
      ['        if 1\n        dc.w 1\n', 3],  // the line after the last one
      ['        if 1\n        dc.w 1', 2, true],  // ... when the last has no line end
      ['        frob 1\n', 1],
      [`        dc.w 1 ; ${'x'.repeat(160)}\n`, 1],  // too long a line
      ['x = 1/0\n', 1],
      ['        dc.b "\u00e4"\n        dc.b 300\n', 2],  // typed text is UTF-8
    ];
    for (const [source, editorLine, past] of cases) {
      await paste(page, source);
      const { want } = await checkAgainstNative(page, 'prog.mac', Buffer.from(source), exampleTemplate);
      const site = want.message.split(' : ')[0];
      assert.notEqual(site, '0');
      const marked = await page.$$eval('#editor .cm-line', (ls) =>
        ls.map((l, i) => l.classList.contains('cm-orvik-error') ? i + 1 : 0).filter(Boolean));
      assert.deepEqual(marked, [editorLine], `${JSON.stringify(source)}: the marked line`);
      const text = want.message.replace(/^\d+ : (.*) in Zeile \d+$/, '$1');
      assert.equal(await page.getAttribute('.cm-orvik-error', 'data-message'),
        `${text} (site ${site})${past ? ', after the last line' : ''}`);
      assert.equal(await page.getAttribute('.cm-orvik-error', 'data-site'), site);
      assert.equal(await page.getAttribute('#message a', 'href'), `messages.html#site-${site}`);
    }
    // The link leads to the entry of that site in the message reference.
    const [ref] = await Promise.all([context.waitForEvent('page'), page.click('#message a')]);
    await ref.waitForLoadState();
    assert.match(await ref.evaluate(() => document.getElementById('site-79').nextElementSibling.textContent), /^79 : Zu lange/);
    await context.close();
  });

  test('definitions and depth as -D and --depth; their faults as the command line says them', async () => {
    const { context, page } = await open();
    await page.fill('#name', 'prog.mac');
    await setTemplate(page, null);
    await paste(page, '        if debug\n        dc.w debug, x\n        endif\n        dc.w 7\n');
    await page.click('#tab-options');
    await page.fill('#definitions', 'debug=$10\nX');
    await page.fill('#depth', '64');
    await idle(page);
    await checkAgainstNative(page, 'prog.mac', Buffer.from(await downloadedSource(page)), null,
      ['-D', 'debug=$10', '-D', 'X', '--depth=64']);
    for (const [defs, depth, args] of [
      ['_x', '', ['-D', '_x']],
      ['a\nA', '', ['-D', 'a', '-D', 'A']],
      ['debug', '2', ['-D', 'debug', '--depth=2']],
      ['', '0', ['--depth=0']],
    ]) {
      await page.click('#tab-options');
      await page.fill('#definitions', defs);
      await page.fill('#depth', depth);
      await idle(page);
      const want = native(await downloadedSource(page), { args });
      assert.equal(await message(page), want.usage, `${defs} ${depth}`);
    }
    await context.close();
  });

  test('bytes no keyboard gives: a Latin-1 file with CR LF and a lone CR keeps its bytes', async () => {
    const { context, page } = await open();
    const source = Buffer.from(
      "; Gr\xfc\xdfe\r\nstart:  dc.b '\xe4\xf6', 1\r\n        dc.w 2\rlast:   dc.w start ; \xe4\n", 'latin1');
    await openSource(page, 'latin.mac', source);
    await checkAgainstNative(page, 'latin.mac', source, exampleTemplate);
    // Typing into it stores Latin-1 too. The lone CR ends a line for the
    // assembler, not for the editor: the error of its line 5 marks editor line 4.
    await page.click('#editor .cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('        dc.w \u00e9\n');
    await idle(page);
    const typed = Buffer.concat([source, Buffer.from('        dc.w \xe9\n', 'latin1')]);
    const { want } = await checkAgainstNative(page, 'latin.mac', typed, exampleTemplate);
    assert.match(want.message, /in Zeile 5$/);
    const marked = await page.$$eval('#editor .cm-line', (ls) =>
      ls.map((l, i) => l.classList.contains('cm-orvik-error') ? i + 1 : 0).filter(Boolean));
    assert.deepEqual(marked, [4]);
    await context.close();
  });

  test('source lines and list lines are linked both ways', async () => {
    const { context, page } = await open();
    const lines = await page.$$('#editor .cm-line');
    // The cursor on a line marks its list lines: three rows for line 39.
    await lines[38].click();
    const hl = await page.$$eval('#pane-list .ln.hl', (ls) => ls.map((l) => l.textContent));
    assert.deepEqual(hl.map((l) => l.slice(0, 10)), ['00000026: ', '00000029: ', '0000002c: ']);
    assert.match(hl[2], /dc\.w\s+\$0078/);
    // Hovering a source line does the same.
    await lines[15].hover();
    assert.match(await page.textContent('#pane-list .ln.hl'), /^00000006: 00000006: 0020 0015 7f00\s+fetch:/);
    // Hovering a list line marks its source line; clicking it moves the cursor there.
    const row = page.locator('#pane-list .ln', { hasText: '0000000a: 0000000a:' });
    await row.hover();
    assert.match(await page.textContent('#editor .cm-orvik-linked'), /^shown:: add/);
    await row.click();
    assert.match(await page.textContent('#editor .cm-activeLine'), /^shown:: add/);
    // The gutter shows where each line's code starts.
    const gutter = await page.$$eval('.cm-orvik-addr .cm-gutterElement', (es) => es.map((e) => e.textContent));
    assert.ok(gutter.includes('000a') && gutter.includes('0038'));
    await context.close();
  });

  test('the symbol table: grouped by block, sorted by name or value, each name jumps to its definition', async () => {
    const { context, page } = await open();
    await page.click('#tab-symbols');
    const groups = async () => page.$$eval('#pane-symbols tbody', (bs) => bs.map((b) =>
      [...b.querySelectorAll('tr:not(.block) td:first-child')].map((td) => td.textContent)));
    let g = await groups();
    assert.equal(g.length, 2);
    assert.ok(g[0].includes('count') && g[1].includes('count') && g[1].includes('_wait'));
    await page.click('#pane-symbols [data-order=name]');
    g = await groups();
    assert.deepEqual(g[0], [...g[0]].sort());
    await page.click('#pane-symbols [data-order=value]');
    const values = await page.$$eval('#pane-symbols tbody:first-of-type tr:not(.block) td:nth-child(3)',
      (tds) => tds.map((td) => parseInt(td.textContent.slice(1), 16)));
    assert.deepEqual(values, [...values].sort((a, b) => a - b));
    await page.click('#pane-symbols button.jump:text-is("ticks")');
    assert.match(await page.textContent('#editor .cm-activeLine'), /^ticks:: dc\.w\s+\$4000/);
    assert.equal(await page.evaluate(() => getSelection().toString()), 'ticks');
    await context.close();
  });

  test('the share link and local storage give back the same source, template and results', async () => {
    const { context, page } = await open();
    await page.click('#editor .cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('extra:  dc.w $1234 ; \u00e4\n');
    await page.click('#tab-template');
    await page.click('#template-editor .cm-content');
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('-- shared\n');
    await page.click('#tab-source');
    await idle(page);
    const before = await downloads(page);
    assert.equal(await message(page), '0 : Normales Ende in Zeile 54');
    await page.click('#share');
    await page.waitForFunction(() => document.getElementById('share-link').value !== '');
    const link = await page.inputValue('#share-link');
    assert.match(link, /#n=blink\.mac&s=[\w-]+&t=[\w-]+$/);

    const fresh = await web.browser.newContext({ acceptDownloads: true });
    const shared = await fresh.newPage();
    const errors = [];
    shared.on('pageerror', (e) => errors.push(e.message));
    await shared.goto(link);
    await idle(shared);
    assert.equal(await message(shared), '0 : Normales Ende in Zeile 54');
    const sharedFiles = await downloads(shared);
    for (const [name, bytes] of before) assert.ok(sharedFiles.get(name)?.equals(bytes), `${name} from the share link`);
    assert.equal(sharedFiles.size, before.size);
    assert.equal(new URL(shared.url()).hash, '');
    assert.deepEqual(errors, []);
    await fresh.close();

    await page.reload();
    await idle(page);
    const again = await downloads(page);
    for (const [name, bytes] of before) assert.ok(again.get(name)?.equals(bytes), `${name} after a reload`);
    assert.equal(again.size, before.size);
    await context.close();
  });

  test('a run that would write a huge file stops with its message, and the page goes on', async () => {
    const { context, page } = await open();
    await paste(page, '        dc.w 1\n        even $7fffffff\n');
    assert.equal(await message(page), '42 : Datei konnte nicht geschrieben werden in Zeile 2');
    assert.match(await page.textContent('#note'), /16 MiB/);
    const marked = await page.$$eval('#editor .cm-orvik-error', (ls) => ls.length);
    assert.equal(marked, 1);
    const names = await page.$$eval('#downloads a[data-file]', (as) => as.map((a) => a.dataset.file));
    assert.ok(!names.includes('prog.bin'));
    await paste(page, '        dc.w 5\n');
    assert.equal(await message(page), '0 : Normales Ende in Zeile 2');
    await context.close();
  });

  test('a phone-sized screen, the dark theme, and reloading offline', async () => {
    const { context, page } = await open({ viewport: { width: 390, height: 844 }, colorScheme: 'dark' });
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), 'no sideways scrolling');
    assert.ok(await page.isVisible('#editor .cm-content'));
    const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(bg, 'rgb(22, 24, 27)');
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 10000 });
    await context.setOffline(true);
    await page.reload();
    await idle(page);
    assert.equal(await message(page), '0 : Normales Ende in Zeile 53');
    await context.close();
  });
});
