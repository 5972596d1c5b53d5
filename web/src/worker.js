// The assembler's thread: each request is one run of the core in
// WebAssembly; the page stays responsive whatever the source does. Source
// and template arrive as bytes and the files go back as bytes.
/* global importScripts, createOrvik */
importScripts('orvik.js');

let module = null;
const ready = () => (module ??= createOrvik());

function put(M, bytes) {
  const p = M._orvik_alloc(bytes.length);
  if (!p) throw new Error('out of memory');
  M.HEAPU8.set(bytes, p);
  return p;
}

// The "files" array of the outcome, read on its own: where each file's
// bytes stand in the module's memory.
function filesOf(json) {
  const key = '"files":[';
  const from = json.indexOf(key) + key.length - 1;
  let depth = 0;
  let quoted = false;
  for (let i = from; i < json.length; i++) {
    const c = json[i];
    if (quoted) {
      if (c === '\\') i++;
      else if (c === '"') quoted = false;
    } else if (c === '"') quoted = true;
    else if (c === '[') depth++;
    else if (c === ']' && --depth === 0) return JSON.parse(json.slice(from, i + 1));
  }
  return [];
}

async function run(req) {
  const M = await ready();
  const enc = new TextEncoder();
  const name = enc.encode(req.name);
  const defs = enc.encode(req.definitions);
  const source = new Uint8Array(req.source);
  const templ = req.template ? new Uint8Array(req.template) : null;
  const ptrs = [];
  try {
    const ps = put(M, source);
    ptrs.push(ps);
    const pt = templ ? put(M, templ) : 0;
    if (pt) ptrs.push(pt);
    const pn = put(M, name);
    ptrs.push(pn);
    const pd = put(M, defs);
    ptrs.push(pd);
    const t0 = performance.now();
    const o = M._orvik_run(ps, source.length, pt, templ ? templ.length : -1, pn, name.length, pd,
      defs.length, req.formats, req.depth);
    const ms = performance.now() - t0;
    if (!o) return { id: req.id, failed: 'the assembler ran out of memory' };
    try {
      const heap = M.HEAPU8;
      const at = M._orvik_json(o);
      const json = new TextDecoder('latin1').decode(heap.subarray(at, at + M._orvik_json_size(o)));
      const files = filesOf(json).map((f) => ({ name: f.name, role: f.role, bytes: heap.slice(f.ptr, f.ptr + f.size).buffer }));
      // The page parses the rest: a string crosses to it far faster than
      // the objects it describes.
      return { id: req.id, json, files, ms };
    } finally {
      M._orvik_release(o);
    }
  } finally {
    for (const p of ptrs) M._orvik_free(p);
  }
}

// JSON the core keeps as a C string.
function cJson(M, at) {
  let end = at;
  while (M.HEAPU8[end]) end++;
  return JSON.parse(new TextDecoder('latin1').decode(M.HEAPU8.subarray(at, end)));
}

self.onmessage = async (e) => {
  if (e.data.limits) {
    // The core's limits and its statement names, asked for before any run.
    const M = await ready();
    self.postMessage({ limits: cJson(M, M._orvik_limits()), statements: cJson(M, M._orvik_statements()) });
    return;
  }
  let reply;
  try {
    reply = await run(e.data);
  } catch (err) {
    // A run that trapped leaves the module in no state to go on: the next
    // run starts a fresh one.
    module = null;
    reply = { id: e.data.id, failed: String(err && err.message ? err.message : err) };
  }
  self.postMessage(reply, reply.files ? reply.files.map((f) => f.bytes) : []);
};
