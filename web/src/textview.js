// A read-only view of a text file that draws only the lines near the visible
// part, so that a list file of a million lines shows as fast as one of ten.
// Lines have one fixed height; the view can mark a range of lines, and tells
// which line is hovered or picked (clicked, or Enter on the current line).

const OVERSCAN = 150; // lines drawn above and below the visible ones
const LINE = 18; // px, as in the style sheet (--line)

export class TextView {
  constructor(host, { label, onHover, onPick } = {}) {
    this.el = document.createElement('div');
    this.el.className = 'textview';
    this.el.tabIndex = 0;
    this.el.setAttribute('role', 'region');
    if (label) this.el.setAttribute('aria-label', label);
    this.spacer = document.createElement('div');
    this.spacer.className = 'tv-spacer';
    this.body = document.createElement('div');
    this.body.className = 'tv-body';
    this.empty = document.createElement('p');
    this.empty.className = 'tv-empty';
    this.spacer.append(this.body);
    this.el.append(this.empty, this.spacer);
    host.append(this.el);
    this.count = 0;
    this.line = () => '';
    this.drawn = [0, 0];
    this.mark = null; // [from, to] inclusive, from 0
    this.current = -1;
    this.onHover = onHover;
    this.onPick = onPick;
    this.el.addEventListener('scroll', () => this.draw());
    this.el.addEventListener('mousemove', (e) => {
      const i = this.indexAt(e.target);
      if (i !== this.hovered) {
        this.hovered = i;
        if (i >= 0 && this.onHover) this.onHover(i);
      }
    });
    this.el.addEventListener('mouseleave', () => {
      this.hovered = -1;
    });
    this.el.addEventListener('click', (e) => {
      const i = this.indexAt(e.target);
      if (i < 0) return;
      this.setCurrent(i);
      if (this.onPick) this.onPick(i);
    });
    this.el.addEventListener('keydown', (e) => this.key(e));
  }

  indexAt(target) {
    const ln = target.closest && target.closest('.ln');
    return ln ? Number(ln.dataset.i) : -1;
  }

  // count lines, line(i) gives line i; `empty` is said when there is none;
  // cls(i), when given, a class for line i.
  set(count, line, empty = '', cls = null) {
    this.count = count;
    this.line = line;
    this.cls = cls;
    this.mark = null;
    this.current = -1;
    this.empty.textContent = count ? '' : empty;
    this.empty.hidden = count > 0;
    this.spacer.style.height = `${count * LINE}px`;
    this.drawn = [0, 0];
    this.draw(true);
  }

  setLines(lines, empty) {
    this.set(lines.length, (i) => lines[i], empty);
  }

  // As set, with the lines made by make() () => ({ count, line, cls }) only when
  // the view is first seen: a run fills every view, the user looks at one.
  setLazy(make, empty = '') {
    this.make = make;
    this.emptyText = empty;
    this.mark = null;
    this.current = -1;
    this.draw();
  }

  draw(force = false) {
    if (this.make) {
      if (this.el.offsetParent === null) return;
      const { count, line, cls } = this.make();
      const { mark } = this;
      this.make = null;
      this.set(count, line, this.emptyText, cls);
      this.mark = mark;
      this.paint();
      return;
    }
    const top = this.el.scrollTop;
    const height = this.el.clientHeight || 600;
    const first = Math.floor(top / LINE);
    const last = Math.min(this.count, Math.ceil((top + height) / LINE));
    if (!force && first >= this.drawn[0] && last <= this.drawn[1]) return;
    const from = Math.max(0, first - OVERSCAN);
    const to = Math.min(this.count, last + OVERSCAN);
    const frag = document.createDocumentFragment();
    for (let i = from; i < to; i++) {
      const d = document.createElement('div');
      d.className = this.cls && this.cls(i) ? `ln ${this.cls(i)}` : 'ln';
      d.dataset.i = i;
      d.textContent = this.line(i);
      frag.append(d);
    }
    this.body.replaceChildren(frag);
    this.body.style.top = `${from * LINE}px`;
    this.drawn = [from, to];
    this.paint();
  }

  paint() {
    for (const d of this.body.children) {
      const i = Number(d.dataset.i);
      d.classList.toggle('hl', !!this.mark && i >= this.mark[0] && i <= this.mark[1]);
      d.classList.toggle('cur', i === this.current);
    }
  }

  reveal(i) {
    const top = i * LINE;
    const h = this.el.clientHeight;
    if (top < this.el.scrollTop || top + LINE > this.el.scrollTop + h)
      this.el.scrollTop = Math.max(0, top - h / 3);
    this.draw();
  }

  highlight(range, reveal = true) {
    this.mark = range;
    if (range && reveal) this.reveal(range[0]);
    this.paint();
  }

  setCurrent(i) {
    this.current = i;
    this.reveal(i);
    this.paint();
  }

  key(e) {
    if (!this.count) return;
    const page = Math.max(1, Math.floor(this.el.clientHeight / LINE) - 1);
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
    if (e.key in moves) {
      const at = this.current < 0 ? Math.floor(this.el.scrollTop / LINE) : this.current + moves[e.key];
      this.setCurrent(Math.max(0, Math.min(this.count - 1, at)));
      if (this.onHover) this.onHover(this.current);
      e.preventDefault();
    } else if (e.key === 'Home' || e.key === 'End') {
      this.setCurrent(e.key === 'Home' ? 0 : this.count - 1);
      e.preventDefault();
    } else if (e.key === 'Enter' && this.current >= 0 && this.onPick) {
      this.onPick(this.current);
      e.preventDefault();
    }
  }

  // The text of the lines drawn now.
  text() {
    return [...this.body.children].map((d) => d.textContent).join('\n');
  }
}

const hex2 = (b) => b.toString(16).padStart(2, '0');

// A hex dump of bytes: byte offset, word address, 16 bytes, the printable ones.
export function hexDump(bytes) {
  const count = Math.ceil(bytes.length / 16);
  return {
    count,
    line(i) {
      const at = i * 16;
      const row = bytes.subarray(at, at + 16);
      let hex = '';
      let text = '';
      for (let k = 0; k < 16; k++) {
        if (k < row.length) {
          hex += hex2(row[k]) + (k % 2 ? ' ' : '');
          text += row[k] >= 0x20 && row[k] < 0x7f ? String.fromCharCode(row[k]) : '.';
        } else hex += k % 2 ? '   ' : '  ';
      }
      return `${at.toString(16).padStart(8, '0')}  @${(at / 2).toString(16).padStart(4, '0')}  ${hex} ${text}`;
    },
  };
}
