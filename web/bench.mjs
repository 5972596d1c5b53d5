// How fast the page assembles, and how much it loads: node web/bench.mjs
// after `make web`. Assembles generated programs of 1,000 and 10,000 lines in
// headless Chromium, several times each, and prints the medians of the time
// in the core (inside the worker), of the round trip from the request to the
// result in the page, and of the time until the page shows it; a keystroke
// in a program of 3,000 lines until its result stands on the page (the pause
// for typing included); the first result after opening the page; then the
// files the first visit loads, raw and gzip-compressed.
import { gzipSync } from 'node:zlib';
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { serve, launch, site } from '../tests/web/support.mjs';

const RUNS = Number(process.env.RUNS || 9);

// Per ten lines: a label with an instruction, three instructions, a branch,
// two data words, two comments and a blank line (15 words; a label every ten
// lines keeps 10,000 lines inside the symbol table).
function program(lines) {
  const out = [];
  for (let i = 0; out.length < lines; i++) {
    out.push(`l${i}:     add     l${i},one,l${i}      ; step ${i}`);
    out.push('        add     one,one,two');
    out.push(`        nand    two,one,l${i}`);
    out.push('        or      one,two,one');
    out.push(`        bne     l${i}`);
    out.push(`        dc.w    ${i & 0x7fff},$${(i * 7 & 0xffff).toString(16)}`);
    out.push('; a comment line');
    out.push(`        dc.w    l${i}+1`);
    out.push('        ; another one');
    out.push('');
  }
  out.length = lines - 2;
  out.push('one::   dc.w    1', 'two::   dc.w    2');
  return `${out.join('\n')}\n`;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await serve();
const browser = await launch();
try {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, serviceWorkers: 'block' });
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const page = await context.newPage();
  await page.goto(server.url);
  const idle = () => page.waitForFunction(() => document.body.dataset.busy === 'false', null, { timeout: 60000 });
  await idle();
  const loaded = [...new Set(server.requests)];
  for (const lines of [1000, 10000]) {
    await page.click('#editor .cm-content');
    await page.keyboard.press('Control+A');
    // Pasted as a user pastes: through the clipboard.
    await page.evaluate((text) => navigator.clipboard.writeText(text), program(lines));
    await page.keyboard.press('Control+V');
    await idle();
    const message = await page.textContent('#message');
    const core = [];
    const round = [];
    const shown = [];
    for (let i = 0; i < RUNS; i++) {
      const runs = await page.getAttribute('#timing', 'data-runs');
      await page.keyboard.press('Control+Enter');
      await page.waitForFunction((n) => document.getElementById('timing').dataset.runs !== n, runs);
      await idle();
      const t = await page.$eval('#timing', (e) => ({ ...e.dataset }));
      core.push(Number(t.coreMs));
      round.push(Number(t.totalMs));
      shown.push(Number(t.shownMs));
    }
    console.log(`${lines} lines (${message}): core ${median(core).toFixed(2)} ms, ` +
      `round trip ${median(round).toFixed(2)} ms, shown ${median(shown).toFixed(2)} ms (median of ${RUNS})`);
  }
  // A keystroke in a program of 3,000 lines: from the key to its result on
  // the page, the pause for typing included.
  {
    await page.click('#editor .cm-content');
    await page.keyboard.press('Control+A');
    await page.evaluate((text) => navigator.clipboard.writeText(text), program(3000));
    await page.keyboard.press('Control+V');
    await idle();
    const keys = [];
    for (let i = 0; i < RUNS; i++) {
      const runs = await page.getAttribute('#timing', 'data-runs');
      await page.evaluate(() => {
        window.addEventListener('keydown', () => { window.keyAt = performance.now(); }, { once: true, capture: true });
      });
      await page.keyboard.press(i % 2 ? 'Backspace' : 'Space');
      await page.waitForFunction((n) => document.getElementById('timing').dataset.runs !== n, runs);
      await idle();
      keys.push(await page.evaluate(() => Number(document.getElementById('timing').dataset.shownAt) - window.keyAt));
    }
    console.log(`keystroke in 3,000 lines to its result: ${median(keys).toFixed(1)} ms (median of ${RUNS}, the pause included)`);
  }
  // The first result after opening the page (a fresh context, nothing cached).
  {
    const firsts = [];
    for (let i = 0; i < Math.min(RUNS, 5); i++) {
      const c = await browser.newContext({ viewport: { width: 1400, height: 900 }, serviceWorkers: 'block' });
      const p = await c.newPage();
      await p.goto(server.url);
      await p.waitForFunction(() => document.getElementById('timing').dataset.shownAt, null, { timeout: 60000 });
      firsts.push(Number(await p.getAttribute('#timing', 'data-shown-at')));
      await c.close();
    }
    console.log(`first result after opening: ${median(firsts).toFixed(1)} ms (median of ${firsts.length})`);
  }
  let raw = 0;
  let gz = 0;
  console.log('first visit loads:');
  for (const path of loaded) {
    const file = join(site, path === '/' ? 'index.html' : path);
    const bytes = readFileSync(file);
    const z = gzipSync(bytes, { level: 9 }).length;
    raw += statSync(file).size;
    gz += z;
    console.log(`  ${path.padEnd(14)} ${String(bytes.length).padStart(8)} bytes, gzip ${String(z).padStart(7)}`);
  }
  console.log(`  total          ${String(raw).padStart(8)} bytes, gzip ${String(gz).padStart(7)}`);
} finally {
  await browser.close();
  await server.close();
}
