// Tab lists as the ARIA pattern has them: arrows, Home and End move between
// the tabs; the list scrolls sideways when the tabs do not fit.
const $ = (id) => document.getElementById(id);

export function tabs(list, onShow) {
  const items = () => [...list.querySelectorAll('[role=tab]')];
  const show = (tab, focus) => {
    for (const t of items()) {
      const on = t === tab;
      t.setAttribute('aria-selected', String(on));
      t.tabIndex = on ? 0 : -1;
      $(t.getAttribute('aria-controls')).hidden = !on;
    }
    tab.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    if (focus) tab.focus();
    if (onShow) onShow(tab);
  };
  list.addEventListener('click', (e) => {
    const t = e.target.closest('[role=tab]');
    if (t) show(t, false);
  });
  list.addEventListener('keydown', (e) => {
    const all = items();
    const i = all.indexOf(document.activeElement);
    if (i < 0) return;
    const to = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: all.length - 1 }[e.key];
    if (to === undefined) return;
    show(all[(to + all.length) % all.length], true);
    e.preventDefault();
  });
  return show;
}
