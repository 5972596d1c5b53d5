// The run as the core's entry describes it, with named fields throughout:
// the stop (site, message, line, the token at fault and the help), the
// warnings, the symbols, the records of every line and the limits.
const symbolOf = (s) => (Array.isArray(s)
  ? { entry: s[0], name: s[1], kind: s[2], value: s[3], line: s[4], block: s[5], scope: s[6] }
  : s);
const lineOf = (l) => (Array.isArray(l)
  ? { line: l[0], address: l[1], offset: l[2], bytes: l[3], listLine: l[4] }
  : l);

export function model(meta) {
  if (!meta) return null;
  return {
    ...meta,
    symbols: (meta.symbols || []).map(symbolOf),
    lines: (meta.lines || []).map(lineOf),
    warnings: meta.warnings || [],
    explanation: meta.explanation || '',
    suggestion: meta.suggestion || '',
  };
}
