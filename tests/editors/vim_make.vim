" Vim's :make with the compiler plugin on real failing runs: for each case of
" diagnostic_cases.txt the source is opened from a scratch directory (the
" file type plugin chooses the compiler), :make runs the assembler found on
" PATH, and the quickfix list must hold exactly the one diagnostic, with the
" file, line, text and site of the native message line and the column of the
" case. Run by run.sh: vim -es
" with ORVIK naming the assembler and ORVIK_RESULT the file for the outcome.

set nocompatible nomore
let s:here = expand('<sfile>:p:h')
let s:root = fnamemodify(s:here, ':h:h')
exe 'set runtimepath^=' . fnameescape(s:root . '/editors/vim')
filetype plugin on
syntax on

let s:failures = []
function! s:Check(ok, text) abort
  if !a:ok
    call add(s:failures, a:text)
  endif
endfunction

let s:work = tempname()
call mkdir(s:work . '/bin', 'p')
call writefile([], s:work . '/mem.org')
" The assembler as a user has it: orvik on PATH.
call system('ln -s ' . shellescape($ORVIK) . ' ' . shellescape(s:work . '/bin/orvik'))
let $PATH = s:work . '/bin:' . $PATH
exe 'cd ' . fnameescape(s:work)

let s:cases = []
for s:raw in readfile(s:here . '/diagnostic_cases.txt')
  let s:m = matchlist(s:raw, '^\(\w\+\)\%( \(.*\)\)\=$')
  if s:raw ==# '' || s:raw =~# '^#' || empty(s:m)
    continue
  elseif s:m[1] ==# 'case'
    let s:c = {'path': s:m[2], 'lines': []}
  elseif s:m[1] ==# 'src'
    call add(s:c.lines, s:m[2])
  elseif s:m[1] ==# 'end'
    call add(s:cases, s:c)
  else
    let s:c[s:m[1]] = s:m[2]
  endif
endfor

for s:c in s:cases
  let s:where = '"' . s:c.path . '"'
  call mkdir(fnamemodify(s:c.path, ':h'), 'p')
  call writefile(s:c.lines, s:c.path)
  silent! bwipeout!
  exe 'silent edit ' . fnameescape(s:c.path)
  call s:Check(&filetype ==# 'orvik' && get(b:, 'current_compiler', '') ==# 'orvik',
        \ s:where . ': file type "' . &filetype . '" with compiler "' . get(b:, 'current_compiler', '') . '"')
  call setqflist([])
  silent make!
  let s:qf = getqflist()
  " The native run: its message line "SITE : TEXT in Zeile LINE".
  let s:out = system('orvik -- ' . shellescape(s:c.path) . ' 2>/dev/null')
  let s:native = matchlist(s:out, '\(\d\+\) : \([^\n]*\) in Zeile \(\d\+\)\n*$')
  if s:c.site ==# '0'
    call s:Check(empty(s:qf), s:where . ': a successful run gives an empty list, not ' . string(s:qf))
    continue
  endif
  call s:Check(!empty(s:native), s:where . ': no message line in ' . s:out)
  if len(s:qf) != 1 || empty(s:native)
    call s:Check(0, s:where . ': one entry expected, got ' . string(s:qf))
    continue
  endif
  let s:e = s:qf[0]
  call s:Check(s:e.valid, s:where . ': the entry is valid')
  call s:Check(fnamemodify(bufname(s:e.bufnr), ':p') ==# fnamemodify(s:c.path, ':p'),
        \ s:where . ': file "' . bufname(s:e.bufnr) . '"')
  call s:Check(s:e.lnum == str2nr(s:c.line) && s:e.lnum == str2nr(s:native[3]), s:where . ': line ' . s:e.lnum)
  call s:Check(s:e.col == str2nr(s:c.col), s:where . ': column ' . s:e.col . ', not ' . s:c.col)
  call s:Check(s:e.text ==# s:native[2], s:where . ': text "' . s:e.text . '", not "' . s:native[2] . '"')
  call s:Check(s:e.nr == str2nr(s:c.site) && s:e.nr == str2nr(s:native[1]), s:where . ': site ' . s:e.nr)
  call s:Check(s:e.type ==# 'e', s:where . ': type "' . s:e.type . '"')
endfor

cd /
call delete(s:work, 'rf')
let s:summary = (empty(s:failures) ? 'PASS' : 'FAIL') . ': ' . len(s:cases) . ' runs, ' . len(s:failures) . ' failures'
call writefile(s:failures + [s:summary], $ORVIK_RESULT)
if empty(s:failures)
  qall!
endif
cquit!
