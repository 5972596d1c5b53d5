// The share link: the work in the link's fragment (never sent to a server),
// each file deflated and in base64url. The documentation's "open in the
// playground" links are made the same way when the page is built.
import { pack, unpack } from './bytes.js';

// state: { name, source, template, definitions, depth } -> the fragment.
export async function fragmentOf(state) {
  const p = new URLSearchParams();
  p.set('n', state.name);
  p.set('s', await pack(state.source));
  if (state.template) p.set('t', await pack(state.template));
  if (state.definitions.trim()) p.set('d', state.definitions);
  if (state.depth.trim()) p.set('depth', state.depth.trim());
  return `#${p.toString()}`;
}

// The state a fragment holds; null when it holds none; throws when damaged.
export async function stateOf(hash) {
  if (!hash || hash.length < 2) return null;
  const p = new URLSearchParams(hash.slice(1));
  if (!p.has('s')) return null;
  return {
    name: p.get('n') || 'prog.mac',
    source: await unpack(p.get('s')),
    template: p.has('t') ? await unpack(p.get('t')) : null,
    definitions: p.get('d') || '',
    depth: p.get('depth') || '',
  };
}
