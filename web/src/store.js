// What the page keeps in this browser: the work as it stands (the name, the
// source and template bytes, the definitions, the depth) and its versions.
// IndexedDB holds both, whatever their size; local storage holds a copy of
// the work as it stands when it fits, because it is written at once, also
// while the page is going away. The newer of the two wins when the page
// opens.
//
// Versions: each visit and each text put in place by Example, Open, a share
// link or Restore begins a new version once its text differs from the last
// version's, and later saves update it; the last ten are kept, and every
// text that was replaced (marked with why) as well.
import { latin1ToString, stringToLatin1 } from './bytes.js';

const LOCAL_KEY = 'orvik.playground.v2';
const OLD_LOCAL_KEY = 'orvik.playground.v1';
const DB = 'orvik-playground';
const KEEP = 10;
const KEEP_REPLACED = 50;
const VERSION_SPAN_MS = 5 * 60 * 1000; // a long session is cut into versions

let db = null;
function open() {
  db ??= new Promise((ok, fail) => {
    const req = indexedDB.open(DB, 1);
    req.onupgradeneeded = () => {
      req.result.createObjectStore('current');
      req.result.createObjectStore('versions', { keyPath: 'id', autoIncrement: true });
    };
    req.onsuccess = () => ok(req.result);
    req.onerror = () => fail(req.error);
  });
  return db;
}

const done = (tx) => new Promise((ok, fail) => {
  tx.oncomplete = () => ok();
  tx.onerror = () => fail(tx.error);
  tx.onabort = () => fail(tx.error);
});
const value = (req) => new Promise((ok, fail) => {
  req.onsuccess = () => ok(req.result);
  req.onerror = () => fail(req.error);
});

const same = (a, b) => {
  if (!a || !b || a.length !== b.length) return !a && !b;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
};

function toLocal(s) {
  return JSON.stringify({
    ...s,
    source: latin1ToString(s.source),
    template: s.template ? latin1ToString(s.template) : null,
  });
}

function fromLocal(text) {
  try {
    const d = JSON.parse(text || 'null');
    if (!d || typeof d.source !== 'string') return null;
    return {
      name: d.name || 'prog.mac',
      source: stringToLatin1(d.source),
      template: typeof d.template === 'string' ? stringToLatin1(d.template) : null,
      definitions: d.definitions || '',
      depth: d.depth || '',
      saved: d.saved || 0,
    };
  } catch {
    return null;
  }
}

export class Store {
  constructor() {
    this.version = null; // the id of the version this visit updates
    this.versionStarted = 0;
    this.fresh = true; // the next save begins a version
    this.failed = null; // called with a reason when nothing could be kept
    this.saved = null; // called after each save reached IndexedDB
    this.chain = Promise.resolve();
  }

  // The work as it was left, or null.
  async load() {
    let local = null;
    try {
      local = fromLocal(localStorage.getItem(LOCAL_KEY) || localStorage.getItem(OLD_LOCAL_KEY));
    } catch {
      local = null;
    }
    let kept = null;
    try {
      const d = await open();
      kept = await value(d.transaction('current').objectStore('current').get('current'));
    } catch {
      kept = null;
    }
    if (kept && (!local || kept.saved >= local.saved)) return kept;
    return local;
  }

  // Saves the work as it stands; `quick` when the page is going away (only
  // what can be written at once is sure to be written).
  save(state, quick = false) {
    const s = { ...state, saved: Date.now() };
    try {
      localStorage.setItem(LOCAL_KEY, toLocal(s));
      localStorage.removeItem(OLD_LOCAL_KEY);
    } catch {
      // Too large for local storage: IndexedDB alone holds it, and a stale
      // copy there must not win.
      try {
        localStorage.removeItem(LOCAL_KEY);
      } catch {
        // nothing kept there
      }
    }
    // One write after the other, so that each sees where the last left off.
    const p = this.chain.then(() => this.toDb(s));
    this.chain = p.catch(() => {});
    if (!quick) p.catch((e) => this.failed && this.failed(String(e && e.message ? e.message : e)));
    return p;
  }

  async toDb(s) {
    const d = await open();
    const begin = this.fresh || s.saved - this.versionStarted > VERSION_SPAN_MS;
    const tx = d.transaction(['current', 'versions'], 'readwrite');
    tx.objectStore('current').put(s, 'current');
    const versions = tx.objectStore('versions');
    if (begin) {
      // A version begins with the first text that differs from the last
      // version's: a visit that changes nothing adds none.
      const cursor = await value(versions.openCursor(null, 'prev'));
      const lastV = cursor && cursor.value;
      if (!lastV || !same(lastV.source, s.source) || !same(lastV.template, s.template)) {
        this.fresh = false;
        this.versionStarted = s.saved;
        this.version = await value(versions.add({ ...s, why: '' }));
      }
    } else if (this.version != null) {
      versions.put({ ...s, why: '', id: this.version });
    }
    await done(tx);
    if (begin) await this.prune();
    if (this.saved) this.saved(s);
  }

  // Before a text replaces the work: the work is kept as a version of its
  // own, marked with why, and the next save begins a new version.
  async replaced(state, why) {
    this.fresh = true;
    await this.chain;
    try {
      const d = await open();
      const tx = d.transaction('versions', 'readwrite');
      const versions = tx.objectStore('versions');
      const s = { ...state, saved: Date.now(), why };
      if (this.version != null) versions.put({ ...s, id: this.version });
      else versions.add(s);
      this.version = null;
      await done(tx);
    } catch (e) {
      if (this.failed) this.failed(String(e && e.message ? e.message : e));
    }
  }

  // Newest first.
  async versions() {
    const d = await open();
    const all = await value(d.transaction('versions').objectStore('versions').getAll());
    return all.reverse();
  }

  async prune() {
    const all = await this.versions();
    const plain = all.filter((v) => !v.why).slice(KEEP);
    const replaced = all.filter((v) => v.why).slice(KEEP_REPLACED);
    if (!plain.length && !replaced.length) return;
    const d = await open();
    const tx = d.transaction('versions', 'readwrite');
    for (const v of [...plain, ...replaced]) tx.objectStore('versions').delete(v.id);
    await done(tx);
  }
}
