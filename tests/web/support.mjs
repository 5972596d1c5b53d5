// What the browser tests share: a static file server on 127.0.0.1 for the
// built page, Debian's Chromium driven by playwright-core (no browser is
// downloaded), and the native assembler run in a scratch directory.
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';

const require = createRequire(import.meta.url);
export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const site = resolve(process.env.ORVIK_SITE || join(root, 'build-web', 'site'));
export const orvik = resolve(process.env.ORVIK_BINARY || join(root, 'build', 'orvik'));
export const chromiumPath = process.env.CHROMIUM || '/usr/bin/chromium';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png',
};

// Serves `dir`; resolves to { url, close, requests } once listening.
export function serve(dir = site) {
  const requests = [];
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let file = normalize(join(dir, path));
    if (!file.startsWith(dir)) {
      res.writeHead(403).end();
      return;
    }
    try {
      if (statSync(file).isDirectory()) file = join(file, 'index.html');
      const body = readFileSync(file);
      requests.push(path);
      res.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream', 'cache-control': 'no-cache' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
  })));
}

export async function launch() {
  const { chromium } = require(join(root, 'web', 'node_modules', 'playwright-core'));
  return chromium.launch({
    executablePath: chromiumPath,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--no-first-run', '--disable-sync', '--disable-dev-shm-usage'],
  });
}

// The server of the built page and a browser for the tests of one file:
// started before them and closed after them. Their `server` and `browser`
// are there once the tests run.
export function session() {
  const s = { server: null, browser: null };
  before(async () => {
    s.server = await serve();
    s.browser = await launch();
  });
  after(async () => {
    await s.browser?.close();
    await s.server?.close();
  });
  return s;
}

// Runs the native program in command-line mode in a scratch directory, with
// the template given (--template) or none (--no-template) and every format:
// the files it wrote by name, the message line of its standard output, the
// first line of its standard error without the program's name, and all the
// lines of its standard error.
export function native(source, { name = 'prog.mac', template = null, args = [] } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'orvik-web-'));
  try {
    writeFileSync(join(dir, name), source);
    const options = ['-f', 'mif,coe,ihex,logisim,sym', ...args];
    if (template === null) options.push('--no-template');
    else {
      writeFileSync(join(dir, 'mem.org'), template);
      options.push('--template=mem.org');
    }
    const run = spawnSync(orvik, [...options, name], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
    const { stdout, stderr } = run;
    const files = new Map();
    for (const f of readdirSync(dir)) if (f !== name && (f !== 'mem.org' || template === null)) files.set(f, readFileSync(join(dir, f)));
    const lines = stdout.toString('latin1').split('\n').filter((l) => l.trim() !== '');
    return {
      files,
      message: lines[lines.length - 1],
      usage: stderr.toString('latin1').split('\n')[0].replace(/^orvik: /, ''),
      stderr: stderr.toString('latin1').split('\n').filter((l) => l !== ''),
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The page has nothing left to do: no run due or under way.
export const idle = (page) =>
  page.waitForFunction(() => document.body.dataset.busy === 'false', null, { timeout: 20000 });

// ... and nothing left to save.
export const saved = (page) =>
  page.waitForFunction(() => document.body.dataset.busy === 'false' && document.body.dataset.saving !== 'true',
    null, { timeout: 20000 });

// Replaces the source as a paste would.
export async function paste(page, text) {
  await page.click('#tab-source');
  await page.click('#editor .cm-content');
  await page.keyboard.press('Control+A');
  if (text === '') await page.keyboard.press('Delete');
  else await page.keyboard.insertText(text);
  await idle(page);
}

export const message = (page) => page.textContent('#message');
