// The message line of a run and what goes with it: the note beside it, the
// English help of a stop, the warnings of a run that ended well.
import { messageHref } from './editor.js';
import { fmt } from './outputs.js';

const $ = (id) => document.getElementById(id);

// A suggestion as a sentence of its own.
const sentence = (t) => t.charAt(0).toUpperCase() + t.slice(1);

// The help of a stop as one text: the explanation, then the suggestion.
export const helpText = (m) => [m.explanation, m.suggestion && sentence(m.suggestion)].filter(Boolean).join(' ');

// Shows the outcome r (its model m); returns m when the run stopped with a
// message, else null.
export function showStatus(r, m, limits) {
  const { req } = r;
  const message = $('message');
  message.replaceChildren();
  message.className = '';
  $('note').textContent = '';
  let error = null;
  if (r.failed) {
    message.className = 'bad';
    message.textContent = `The assembler stopped unexpectedly (${r.failed}); the next run starts a fresh one.`;
  } else if (r.usage || m.usage) {
    message.className = 'bad';
    message.textContent = r.usage || m.usage;
  } else if (m.site < 0) {
    message.className = 'bad';
    message.textContent = `'${req.name}' gives ${m.words} words, more than --depth=${req.depthText}; nothing was written`;
  } else {
    const lines = m.console.split('\n').filter((l) => l.trim() !== '');
    const line = lines.length ? lines[lines.length - 1] : '';
    const parts = /^(\d+)( : .*)$/.exec(line);
    const a = document.createElement('a');
    a.href = messageHref(m.site);
    a.target = '_blank';
    a.rel = 'noopener';
    a.textContent = parts ? parts[1] : String(m.site);
    a.title = `message ${m.site} in the message reference`;
    message.append(a, parts ? parts[2] : line);
    message.className = m.site === 0 ? 'ok' : 'bad';
    if (m.site !== 0) error = m;
    if (m.site === 42 || m.limitHit)
      $('note').textContent = `The playground lets each output file grow to ${limits.fileLimit >> 20} MiB (${fmt.format(limits.fileLimit)} bytes); this run's output would have been larger.`;
    if (m.unwritten) $('note').textContent = `${m.unwritten} could not be made.`;
  }
  message.dataset.site = m && !r.usage && !m.usage ? String(m.site) : '';
  help(error);
  warnings(m);
  return error;
}

// The English help of a stop, under the message line.
function help(m) {
  const el = $('explanation');
  el.replaceChildren();
  if (!m || (!m.explanation && !m.suggestion)) return;
  if (m.explanation) {
    const p = document.createElement('span');
    p.textContent = m.explanation;
    el.append(p);
  }
  if (m.suggestion) {
    const p = document.createElement('span');
    p.className = 'suggestion';
    p.textContent = sentence(m.suggestion);
    el.append(' ', p);
  }
}

function warnings(m) {
  const ul = $('warnings');
  ul.replaceChildren();
  for (const w of m ? m.warnings : []) {
    const li = document.createElement('li');
    li.textContent = w.text;
    ul.append(li);
  }
}
