// Notes that stay until the user dismisses them: a run's result does not
// wipe what the page said about the file (how it was read, what could not
// be kept). The same note is shown once.
const shown = new Map(); // key -> element

export function note(text, key = text) {
  const list = document.getElementById('notes');
  const old = shown.get(key);
  if (old) {
    old.querySelector('span').textContent = text;
    return;
  }
  const li = document.createElement('li');
  const span = document.createElement('span');
  span.textContent = text;
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'dismiss';
  b.textContent = '\u00d7';
  b.setAttribute('aria-label', 'Dismiss this note');
  b.addEventListener('click', () => dismiss(key));
  li.append(span, b);
  list.append(li);
  shown.set(key, li);
}

export function dismiss(key) {
  const li = shown.get(key);
  if (!li) return;
  li.remove();
  shown.delete(key);
}
