// Bytes and the text the editor shows. A file keeps its bytes: valid UTF-8 is
// shown as such, anything else byte by byte as Latin-1, and turned back into
// the same bytes. A byte-order mark stays a character of the text.

const strictUtf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const encoder = new TextEncoder();

export function latin1ToString(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192)
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  return s;
}

export function stringToLatin1(text) {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 0xff;
  return out;
}

// { text, latin1 }: how a file's bytes are shown.
export function decodeBytes(bytes) {
  try {
    return { text: strictUtf8.decode(bytes), latin1: false };
  } catch {
    return { text: latin1ToString(bytes), latin1: true };
  }
}

export function encodeText(text, latin1) {
  return latin1 ? stringToLatin1(text) : encoder.encode(text);
}

// The first character a Latin-1 file cannot hold, or null.
export function notLatin1(text) {
  const m = /[^\u0000-\u00ff]/u.exec(text);
  return m ? m[0] : null;
}

function toBase64Url(bytes) {
  return btoa(latin1ToString(bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  const b64 = text.replace(/-/g, '+').replace(/_/g, '/');
  return stringToLatin1(atob(b64 + '='.repeat((4 - (b64.length % 4)) % 4)));
}

async function pipe(bytes, stream) {
  const out = new Response(new Blob([bytes]).stream().pipeThrough(stream));
  return new Uint8Array(await out.arrayBuffer());
}

export async function pack(bytes) {
  return toBase64Url(await pipe(bytes, new CompressionStream('deflate-raw')));
}

export async function unpack(text) {
  return pipe(fromBase64Url(text), new DecompressionStream('deflate-raw'));
}
