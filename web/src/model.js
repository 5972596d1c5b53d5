// The run as the core's entry describes it: the stop (site, message, line,
// the token at fault with its help), the warnings, the symbols, the records
// of every line, reference and definition, and the limits. Spans come as
// { line, begin, end }: the line as the assembler counts lines, the bytes
// of that line from begin to end (exclusive).
const spanOf = (x) => ({ line: x.line, begin: x.begin, end: x.end });

export function model(meta) {
  if (!meta) return null;
  return {
    ...meta,
    symbols: meta.symbols || [],
    lines: meta.lines || [],
    defs: (meta.defs || []).map((d) => ({ ...d, span: spanOf(d) })),
    refs: (meta.refs || []).map((r) => ({ ...r, span: spanOf(r) })),
    tokenSpan: meta.token ? spanOf(meta.token) : null,
    warnings: meta.warnings || [],
    explanation: meta.explanation || '',
    suggestion: meta.suggestion || '',
  };
}
