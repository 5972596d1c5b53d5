" The Vim package's highlighting, read with synID: every case of
" highlight_cases.txt in a .mac file opened as a user opens it (so the file
" type comes from ftdetect), and the drift check of its statement names
" against the assembler. Run by run.sh: vim -es with ORVIK naming the
" assembler and ORVIK_RESULT the file for the outcome.

set nocompatible nomore
let s:here = expand('<sfile>:p:h')
let s:root = fnamemodify(s:here, ':h:h')
exe 'set runtimepath^=' . fnameescape(s:root . '/editors/vim')
filetype plugin on
syntax on

" The classes of the table and the syntax groups that show them.
let s:groups = {
      \ 'label.block': ['orvikLabel'], 'label.global': ['orvikGlobalLabel'],
      \ 'label.local': ['orvikLocalLabel'], 'label.dot': ['orvikDotLabel'],
      \ 'label.redefinable': ['orvikAtLabel'],
      \ 'instruction': ['orvikInstruction'], 'directive': ['orvikDirective'],
      \ 'conditional': ['orvikConditional'], 'assigned': ['orvikAssigned'],
      \ 'counter': ['orvikCounter'], 'redefinable': ['orvikRedefinable'],
      \ 'symbol': ['orvikSymbol'], 'number.hex': ['orvikHex'],
      \ 'number.binary': ['orvikBinary'], 'number.decimal': ['orvikDecimal'],
      \ 'string': ['orvikString', 'orvikParenChar'], 'comment': ['orvikComment'],
      \ 'operator': ['orvikOperator', 'orvikAssign'], 'paren': ['orvikParen'],
      \ 'unknown': ['orvikUnknown'], 'plain': ['', 'orvikParens'],
      \ }
let s:class_of = {}
for [s:cls, s:list] in items(s:groups)
  for s:g in s:list
    let s:class_of[s:g] = s:cls
  endfor
endfor

let s:failures = []
function! s:Fail(text) abort
  call add(s:failures, a:text)
endfunction

function! s:ClassAt(lnum, col) abort
  let name = synIDattr(synID(a:lnum, a:col, 1), 'name')
  return get(s:class_of, name, 'group ' . name)
endfunction

" The cases: [{name, site, lines, toks: [[cls, text, where]], at}].
function! s:ReadCases(file) abort
  let cases = []
  let c = {}
  let nr = 0
  for raw in readfile(a:file)
    let nr += 1
    let where = 'highlight_cases.txt:' . nr
    if raw ==# '' || raw =~# '^#'
      continue
    endif
    let m = matchlist(raw, '^\(case\|site\|src\|tok\|end\)\%( \(.*\)\)\=$')
    if empty(m)
      throw where . ': cannot read ' . raw
    endif
    let rest = substitute(m[2], '\\t', "\t", 'g')
    if m[1] ==# 'case'
      let c = {'name': rest, 'site': -1, 'lines': [], 'toks': [], 'at': where}
    elseif m[1] ==# 'site'
      let c.site = str2nr(rest)
    elseif m[1] ==# 'src'
      call add(c.lines, rest)
    elseif m[1] ==# 'tok'
      let t = matchlist(rest, '^\(\S\+\) \(.\+\)$')
      call add(c.toks, [t[1], t[2], where])
    else
      call add(cases, c)
      let c = {}
    endif
  endfor
  return cases
endfunction

let s:work = tempname()
call mkdir(s:work, 'p')
let s:cases = s:ReadCases(s:here . '/highlight_cases.txt')

let s:nr = 0
for s:c in s:cases
  " A new file and buffer for each case, as a user opens it.
  let s:nr += 1
  let s:file = s:work . '/case' . s:nr . '.mac'
  call writefile(s:c.lines, s:file)
  silent! bwipeout!
  exe 'silent edit ' . fnameescape(s:file)
  if &filetype !=# 'orvik'
    call s:Fail(s:c.at . ': the file type of a .mac file is "' . &filetype . '"')
    continue
  endif
  " Each tok is the next occurrence of its text, at or behind the last one.
  let [s:l, s:col] = [0, 0]
  for [s:cls, s:text, s:where] in s:c.toks
    let s:i = -1
    while s:l < len(s:c.lines)
      let s:i = stridx(s:c.lines[s:l], s:text, s:col)
      if s:i >= 0
        break
      endif
      let [s:l, s:col] = [s:l + 1, 0]
    endwhile
    if s:i < 0
      call s:Fail(s:where . ': "' . s:text . '" is not in the rest of the source')
      break
    endif
    for s:k in range(len(s:text))
      let s:got = s:ClassAt(s:l + 1, s:i + s:k + 1)
      if s:got !=# s:cls
        call s:Fail(s:where . ' (' . s:c.name . '): "' . s:text . '" should be ' . s:cls
              \ . ', but its character ' . (s:k + 1) . ' is ' . s:got)
        break
      endif
    endfor
    let s:col = s:i + len(s:text)
  endfor
endfor

" The drift check: every word the syntax marks as an instruction, directive
" or conditional is a statement the assembler knows, and every other word of
" the documentation and the cases is one it rejects as unknown; and the
" syntax shows each name of the core's table (ORVIK_NAMES prints it as
" "CLASS NAME" lines) in the class the table gives it.
let s:table = systemlist(shellescape($ORVIK_NAMES))
if v:shell_error || empty(s:table)
  call s:Fail('ORVIK_NAMES (' . $ORVIK_NAMES . ') printed no table: ' . join(s:table))
endif
let s:text = readfile(s:root . '/docs/language.md') + readfile(s:root . '/docs/messages.md')
let s:text += map(copy(s:table), 'matchstr(v:val, ''\S\+$'')')
for s:c in s:cases
  let s:text += s:c.lines
endfor
let s:seen = {}
for s:line in s:text
  let s:start = 0
  while 1
    let [s:w, s:b, s:e] = matchstrpos(s:line, '[A-Za-z_.@#][A-Za-z0-9_.@#]*', s:start)
    if s:b < 0
      break
    endif
    let s:seen[tolower(s:w)] = 1
    let s:start = s:e
  endwhile
endfor
let s:words = sort(keys(s:seen))
call writefile(s:words, s:work . '/words.txt')
let s:out = system('bash ' . shellescape(s:here . '/verdicts.sh') . ' ' . shellescape($ORVIK) . ' '
      \ . shellescape(s:work . '/words.txt'))
if v:shell_error
  call s:Fail('verdicts.sh failed: ' . s:out)
endif
let s:site = {}
for s:line in split(s:out, "\n")
  let [s:w, s:n] = split(s:line, ' ')
  let s:site[s:w] = s:n
endfor

let s:lines = []
for s:w in s:words
  call extend(s:lines, ["\t" . s:w, "\t" . toupper(s:w)])
endfor
call writefile(s:lines, s:work . '/words.mac')
exe 'silent edit! ' . fnameescape(s:work . '/words.mac')
let s:marked = []
let s:n = 0
for s:w in s:words
  let s:n += 2
  let s:cls = s:ClassAt(s:n - 1, 2)
  let s:upper = s:ClassAt(s:n, 2)
  if s:upper !=# s:cls
    call s:Fail('"' . s:w . '" is ' . s:cls . ' but "' . toupper(s:w) . '" is ' . s:upper)
  endif
  let s:n_site = get(s:site, s:w, 'none')
  let s:unknown = s:n_site ==# '5' || (str2nr(s:n_site) >= 7 && str2nr(s:n_site) <= 32)
  if index(['instruction', 'directive', 'conditional'], s:cls) >= 0
    call add(s:marked, s:cls . ' ' . s:w)
    if s:unknown || s:n_site ==# 'none'
      call s:Fail('the syntax marks "' . s:w . '" as ' . s:cls . ', but the assembler stops with site ' . s:n_site)
    endif
    if s:ClassAt(s:n - 1, 1 + len(s:w)) !=# s:cls
      call s:Fail('"' . s:w . '" is marked ' . s:cls . ' only in part')
    endif
  elseif !s:unknown
    call s:Fail('"' . s:w . '" is known to the assembler (site ' . s:n_site . '), but the syntax shows it as ' . s:cls)
  endif
endfor
let s:expected = sort(copy(s:table))
if sort(s:marked) != s:expected
  call s:Fail('marked as statements: ' . join(sort(s:marked), ', ') . '; the table: ' . join(s:expected, ', '))
endif

call delete(s:work, 'rf')
let s:summary = (empty(s:failures) ? 'PASS' : 'FAIL') . ': ' . len(s:cases) . ' cases, '
      \ . len(s:words) . ' words of the drift check, ' . len(s:failures) . ' failures'
call writefile(s:failures + [s:summary], $ORVIK_RESULT)
if empty(s:failures)
  qall!
endif
cquit!
