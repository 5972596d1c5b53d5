" Vim compiler file
" Compiler:	orvik, the ORVIK assembler in command-line mode
"
" A failing run ends with one line FILE:LINE:COL: error: TEXT [SITE] on
" standard error (FILE:LINE: error: TEXT [SITE] where the stop has no token),
" followed by FILE:LINE:COL: note: lines that explain it. The error is the
" quickfix entry; the notes, the progress lines and the message line on
" standard output are left out of the quickfix list.

if exists('current_compiler')
  finish
endif
let current_compiler = 'orvik'

if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif

let s:cpo_save = &cpo
set cpo&vim

" g:orvik_program names the assembler when it is not orvik on PATH.
exe 'CompilerSet makeprg=' . escape(get(g:, 'orvik_program', 'orvik'), ' \|"') . '\ --\ %:S'
CompilerSet errorformat=%f:%l:%c:\ %trror:\ %m\ [%n],%f:%l:\ %trror:\ %m\ [%n],%-G%.%#

let &cpo = s:cpo_save
unlet s:cpo_save
