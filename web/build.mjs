// Builds the playground into one folder that any static file server can
// serve: node build.mjs [--wasm DIR] [--out DIR]. DIR of --wasm holds the
// core built by wasm/build.sh (orvik.js, orvik.wasm).
import { build, transform } from 'esbuild';
import { Marked } from 'marked';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..');
const arg = (name, dflt) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? resolve(process.argv[i + 1]) : dflt;
};
const wasmDir = arg('--wasm', join(root, 'build-web', 'wasm'));
const out = arg('--out', join(root, 'build-web', 'site'));

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  minify: true,
  format: 'esm',
  target: ['chrome100', 'firefox110', 'safari16'],
  loader: { '.mac': 'binary', '.org': 'binary' },
  outfile: join(out, 'app.js'),
  legalComments: 'none',
  logLevel: 'warning',
});
const minified = async (file, loader) =>
  (await transform(readFileSync(file, 'utf8'), { loader, minify: true, legalComments: 'none' })).code;
writeFileSync(join(out, 'worker.js'), await minified(join(here, 'src', 'worker.js'), 'js'));
writeFileSync(join(out, 'app.css'), await minified(join(here, 'src', 'style.css'), 'css'));
copyFileSync(join(here, 'src', 'index.html'), join(out, 'index.html'));
copyFileSync(join(wasmDir, 'orvik.js'), join(out, 'orvik.js'));
copyFileSync(join(wasmDir, 'orvik.wasm'), join(out, 'orvik.wasm'));

// The documents, as pages of their own: headings get the anchors GitHub
// gives them (the documents link to those), and each entry of the message
// reference is also reachable as #site-N for every site it covers.
const docs = ['language', 'messages', 'files', 'formats'];
const entities = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" };
for (const doc of docs) {
  const seen = new Map();
  const md = new Marked();
  md.use({
    renderer: {
      heading({ tokens, depth }) {
        const html = this.parser.parseInline(tokens);
        const plain = html.replace(/<[^>]+>/g, '').replace(/&(amp|lt|gt|quot|#39);/g, (m) => entities[m]);
        let slug = plain.toLowerCase().replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/\s/g, '-');
        const n = seen.get(slug) || 0;
        seen.set(slug, n + 1);
        if (n) slug += `-${n}`;
        let anchors = '';
        const m = /^(\d+)(?: to (\d+))? : /.exec(plain);
        if (doc === 'messages' && depth === 3 && m) {
          const to = m[2] ? Number(m[2]) : Number(m[1]);
          for (let s = Number(m[1]); s <= to; s++) anchors += `<a id="site-${s}"></a>`;
        }
        return `${anchors}<h${depth} id="${slug}">${html}</h${depth}>\n`;
      },
      link({ href, tokens }) {
        const target = href.replace(/^([\w-]+)\.md(#|$)/, (all, name, rest) =>
          docs.includes(name) ? `${name}.html${rest}` : all);
        return `<a href="${target}">${this.parser.parseInline(tokens)}</a>`;
      },
    },
  });
  const body = md.parse(readFileSync(join(root, 'docs', `${doc}.md`), 'utf8'));
  const title = /^# (.*)$/m.exec(readFileSync(join(root, 'docs', `${doc}.md`), 'utf8'))[1];
  writeFileSync(join(out, `${doc}.html`), `<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${title}</title><link rel="stylesheet" href="app.css"></head>
<body class="doc"><nav><a href="./">Playground</a> · ${docs.map((d) => `<a href="${d}.html">${d}</a>`).join(' · ')}</nav>
<article>${body}</article></body></html>
`);
}

// The service worker keeps every file of the folder, so that the page also
// loads without the network once it has been loaded; a new build is a new
// cache.
const files = readdirSync(out).sort();
const hash = createHash('sha256');
for (const f of files) hash.update(f).update(readFileSync(join(out, f)));
const version = `orvik-${hash.digest('hex').slice(0, 16)}`;
writeFileSync(join(out, 'sw.js'), await minified(join(here, 'src', 'sw.js'), 'js').then((code) =>
  code.replace('"__VERSION__"', JSON.stringify(version)).replace('"__FILES__"', JSON.stringify(['./', ...files]))));
console.log(`web/build.mjs: ${out} (${files.length + 1} files, ${version})`);
