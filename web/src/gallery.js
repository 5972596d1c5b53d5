// The examples by topic: the examples of the language reference (as its
// tests assemble them) and the example program, from gallery.json, which the
// build makes from the documentation.
let examples = null;

export async function loadGallery() {
  examples ??= fetch('gallery.json').then((r) => {
    if (!r.ok) throw new Error(`gallery.json: ${r.status}`);
    return r.json();
  });
  return examples;
}

// dialog: the <dialog>; pick(example) puts one in place.
export function galleryDialog(dialog, pick) {
  const body = dialog.querySelector('.topics');
  let filled = false;
  return async () => {
    if (!filled) {
      const list = await loadGallery();
      const topics = new Map();
      for (const e of list) {
        if (!topics.has(e.topic)) topics.set(e.topic, []);
        topics.get(e.topic).push(e);
      }
      for (const [topic, items] of topics) {
        const sec = document.createElement('section');
        const h = document.createElement('h3');
        h.textContent = topic;
        const ul = document.createElement('ul');
        for (const e of items) {
          const li = document.createElement('li');
          const b = document.createElement('button');
          b.type = 'button';
          b.className = 'example';
          b.dataset.id = e.id;
          const title = document.createElement('span');
          title.textContent = e.title;
          const code = document.createElement('code');
          code.textContent = e.source.split('\n').slice(0, 3).join('\n');
          b.append(title, code);
          if (e.msg) {
            const ends = document.createElement('span');
            ends.className = 'note';
            ends.textContent = `ends with: ${e.msg}`;
            b.append(ends);
          }
          b.addEventListener('click', () => {
            dialog.close();
            pick(e);
          });
          li.append(b);
          ul.append(li);
        }
        sec.append(h, ul);
        body.append(sec);
      }
      filled = true;
    }
    dialog.showModal();
  };
}
