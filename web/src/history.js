// The Restore list: the versions this browser keeps, newest first, each
// with its name, when it was saved, why it was set aside and how it begins.
import { decodeBytes } from './bytes.js';

const when = new Intl.DateTimeFormat('en-GB', { dateStyle: 'medium', timeStyle: 'medium' });

function firstLine(bytes) {
  const { text } = decodeBytes(bytes.subarray(0, 400));
  const line = text.split('\n').find((l) => l.trim() !== '') || '(empty)';
  return line.length > 60 ? `${line.slice(0, 60)}…` : line;
}

// dialog: the <dialog>; store: the Store; restore(version) puts it in place.
export function historyDialog(dialog, store, restore) {
  const list = dialog.querySelector('ol');
  return async () => {
    list.replaceChildren();
    let versions = [];
    try {
      versions = await store.versions();
    } catch {
      versions = [];
    }
    if (!versions.length) {
      const li = document.createElement('li');
      li.textContent = 'No versions are kept in this browser yet.';
      list.append(li);
    }
    for (const v of versions) {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = 'Restore';
      b.setAttribute('aria-label', `Restore ${v.name} of ${when.format(v.saved)}`);
      b.addEventListener('click', () => {
        dialog.close();
        restore(v);
      });
      const what = document.createElement('span');
      const lines = decodeBytes(v.source).text.split('\n').length;
      what.innerHTML = '<strong></strong> <span class="note"></span><br><code></code>';
      what.querySelector('strong').textContent = v.name;
      what.querySelector('.note').textContent =
        `${when.format(v.saved)}, ${lines} lines${v.why ? `, ${v.why}` : ''}`;
      what.querySelector('code').textContent = firstLine(v.source);
      li.append(b, what);
      list.append(li);
    }
    dialog.showModal();
  };
}
