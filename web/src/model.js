// The run as the core's entry describes it, with named fields throughout:
// the stop (site, message, line, the token at fault and the help), the
// warnings, the symbols, the records of every line and the limits.
const symbolOf = (s) => (Array.isArray(s)
  ? { entry: s[0], name: s[1], kind: s[2], value: s[3], line: s[4], block: s[5], scope: s[6] }
  : s);
const lineOf = (l) => (Array.isArray(l)
  ? { line: l[0], address: l[1], offset: l[2], bytes: l[3], listLine: l[4] }
  : l);

const spanOf = (s) => (Array.isArray(s) ? { line: s[0], begin: s[1], end: s[2] } : s || { line: 0, begin: 0, end: 0 });
const defOf = (d) => (Array.isArray(d)
  ? { entry: d[0], span: spanOf(d.slice(1, 4)), kind: d[4], value: d[5] }
  : { ...d, span: spanOf(d.span) });
const refOf = (r) => (Array.isArray(r)
  ? { line: r[0], name: r[1], entry: r[2], defLine: r[3], value: r[4], span: spanOf(r.slice(5, 8)) }
  : { ...r, defLine: r.defLine ?? r.def_line ?? 0, span: spanOf(r.span) });

export function model(meta) {
  if (!meta) return null;
  return {
    ...meta,
    symbols: (meta.symbols || []).map(symbolOf),
    lines: (meta.lines || []).map(lineOf),
    defs: (meta.defs || []).map(defOf),
    refs: (meta.refs || []).map(refOf),
    tokenSpan: meta.tokenSpan ? spanOf(meta.tokenSpan) : meta.token_span ? spanOf(meta.token_span) : null,
    warnings: meta.warnings || [],
    explanation: meta.explanation || '',
    suggestion: meta.suggestion || '',
  };
}
