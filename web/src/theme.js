// Light, dark, or as the system says; the choice is kept in this browser.
const KEY = 'orvik.theme';

export function theme(select) {
  const apply = (v) => {
    if (v === 'light' || v === 'dark') document.documentElement.dataset.theme = v;
    else delete document.documentElement.dataset.theme;
  };
  let v = 'system';
  try {
    v = localStorage.getItem(KEY) || 'system';
  } catch {
    // storage refused: follow the system
  }
  select.value = v;
  apply(v);
  select.addEventListener('change', () => {
    apply(select.value);
    try {
      localStorage.setItem(KEY, select.value);
    } catch {
      // kept for this visit only
    }
  });
}
