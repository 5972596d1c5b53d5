// Builds the playground into one folder that any static file server can
// serve: node build.mjs [--wasm DIR] [--out DIR]. DIR of --wasm holds the
// core built by wasm/build.sh (orvik.js, orvik.wasm).
import { build, transform } from 'esbuild';
import { Marked } from 'marked';
import { createHash } from 'node:crypto';
import { deflateRawSync } from 'node:zlib';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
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

// The statement names the highlighter marks, from the core's own table: the
// module built above, run here once.
const createOrvik = createRequire(import.meta.url)(join(wasmDir, 'orvik.js'));
const core = await createOrvik({ wasmBinary: readFileSync(join(wasmDir, 'orvik.wasm')) });
const at = core._orvik_statements();
const table = core.HEAPU8.subarray(at, core.HEAPU8.indexOf(0, at));
const statements = JSON.parse(new TextDecoder('latin1').decode(table));
const namesOf = (kind) => statements.filter((s) => s.kind === kind).map((s) => s.name);

await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  minify: true,
  format: 'esm',
  target: ['chrome100', 'firefox110', 'safari16'],
  loader: { '.mac': 'binary', '.org': 'binary' },
  define: {
    ORVIK_INSTRUCTIONS: JSON.stringify(namesOf('instruction')),
    ORVIK_DIRECTIVES: JSON.stringify(namesOf('directive')),
  },
  // What only a click needs (the zip library) is a chunk of its own, loaded then.
  splitting: true,
  outdir: out,
  entryNames: 'app',
  chunkNames: 'chunk-[hash]',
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

// The examples of a document, as its tests take them: a block tagged `mac`
// (`mac crlf` for CR LF line ends), an `org` block after it for its
// template, and `msg` for the message the run ends with (else "Normales
// Ende"). Each is named after the section it stands in.
function examplesOf(doc) {
  const lines = readFileSync(join(root, 'docs', `${doc}.md`), 'utf8').split('\n');
  const list = [];
  let topic = '';
  let title = '';
  let open = null;
  const counts = new Map();
  for (let i = 0; i < lines.length; i++) {
    const h = /^(##+) (.*)$/.exec(lines[i]);
    if (h) {
      const text = h[2].replace(/`/g, '');
      if (h[1] === '##') topic = text;
      title = text;
      continue;
    }
    if (!lines[i].startsWith('```')) continue;
    const [tag, ...attrs] = lines[i].slice(3).trim().split(/\s+/);
    const body = [];
    for (i++; i < lines.length && !lines[i].startsWith('```'); i++) body.push(lines[i]);
    if (tag === 'mac') {
      const eol = attrs.includes('crlf') ? '\r\n' : '\n';
      const key = title || 'A first program';
      const n = counts.get(key) || 0;
      counts.set(key, n + 1);
      const slug = key.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '') || 'example';
      open = {
        id: `${doc}-${list.length + 1}`, doc, topic: topic || key, title: n ? `${key} (${n + 1})` : key,
        name: `${slug}${n ? `-${n + 1}` : ''}.mac`, source: body.map((l) => l + eol).join(''), template: null, msg: null,
      };
      list.push(open);
    } else if (tag === 'org' && open) open.template = body.map((l) => `${l}\n`).join('');
    else if (tag === 'msg' && open) open.msg = body.join('\n');
    else if (!['lst', 'bin', 'words', 'mem', 'sch', 'console'].includes(tag)) open = null;
  }
  return list;
}

const base64url = (bytes) => Buffer.from(bytes).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
const packed = (text) => base64url(deflateRawSync(Buffer.from(text, 'utf8')));
// The playground's link for an example, as the page's share link has it.
function playgroundLink(e) {
  const p = new URLSearchParams();
  p.set('n', e.name);
  p.set('s', packed(e.source));
  if (e.template !== null) p.set('t', packed(e.template));
  return `./#${p.toString()}`;
}

const gallery = [
  {
    id: 'blink', doc: 'README', topic: 'The example program', title: 'blink.mac: LED patterns with a delay',
    name: 'blink.mac', source: readFileSync(join(root, 'examples', 'blink.mac'), 'utf8'),
    template: readFileSync(join(root, 'examples', 'mem.org'), 'utf8'), msg: null,
  },
  ...examplesOf('language'),
];
writeFileSync(join(out, 'gallery.json'), JSON.stringify(gallery));

// The documents, as pages of their own: headings get the anchors GitHub
// gives them (the documents link to those), and each entry of the message
// reference is also reachable as #site-N for every site it covers.
const docs = ['language', 'messages', 'files', 'formats'];
const entities = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"', '&#39;': "'" };
const escapeHtml = (t) => t.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
for (const doc of docs) {
  const seen = new Map();
  const examples = examplesOf(doc);
  let example = 0;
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
      // Each example with a link that opens it in the playground.
      code({ text, lang }) {
        const block = `<pre><code${lang ? ` class="language-${escapeHtml(lang.split(/\s/)[0])}"` : ''}>${escapeHtml(text)}\n</code></pre>\n`;
        if (!lang || lang.split(/\s/)[0] !== 'mac') return block;
        const e = examples[example++];
        return `${block}<p class="try"><a href="${escapeHtml(playgroundLink(e))}">Open in the playground</a></p>\n`;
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
