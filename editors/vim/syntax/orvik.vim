" Vim syntax file
" Language:	ORVIK assembly (.mac)
"
" The assembler reads its source as one stream of characters: a quote opens
" a string that runs to the same quote, and "(" parentheses that run to the
" first ")", both over line ends; inside either, ";" begins no comment. Names
" hold a-z 0-9 _ . @ # and begin with no digit; case does not matter.

if exists('b:current_syntax')
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

syn case ignore
syn sync fromstart

" Terms of operands. Where two match at one place the one defined last wins,
" so the counters come after the @ names, and those after plain names.
syn match orvikSymbol      /\%([a-z0-9_.@#$%]\)\@<![a-z_.@#][a-z0-9_.@#]*/
syn match orvikRedefinable /\%([a-z0-9_.@#$%]\)\@<!@[a-z0-9_.@#]*/
syn match orvikCounter     /\%([a-z0-9_.@#$%]\)\@<!@@\=[a-z0-9_.@#]\@!/
" A number run into a name (12ab, $fg, %102) is no number.
syn match orvikDecimal     /\%([a-z0-9_.@#$%]\)\@<![0-9]\+[a-z0-9_.@#]\@!/
syn match orvikHex         /\$[0-9a-f]*[a-z0-9_.@#]\@!/
syn match orvikBinary      /%[01]*[a-z0-9_.@#]\@!/
syn match orvikOperator    /<<\|>>\|<=\|>=\|==\|!=\|&&\|||\|[-+*/\\<>&^|!~]/

syn region orvikString start=/'/ end=/'/
syn region orvikString start=/"/ end=/"/
syn match orvikParenChar contained /'[^')]*'\|"[^")]*"/
syn region orvikParens matchgroup=orvikParen start=/(/ end=/)/
      \ contains=orvikSymbol,orvikRedefinable,orvikCounter,orvikDecimal,orvikHex,orvikBinary,orvikOperator,orvikParenChar

syn match orvikComment /;.*$/ contains=orvikTodo
syn keyword orvikTodo contained TODO FIXME XXX

" The head of a statement: at the start of the line or behind a label come
" labels, then one statement name. A name followed by a colon is a label and
" one followed by = an assignment, whatever the name.
let s:head = '\%(\%(^\|:\)[ \t]*\)\@<='
let s:stmt_end = '\%([ \t;,]\|$\)\@=\%([ \t] *[:=]\)\@!'
let s:name = '[a-z_.@#][a-z0-9_.@#]*'
let s:def = '[a-z0-9_@#]*'

exe 'syn match orvikUnknown /' . s:head . s:name . '/'
exe 'syn match orvikConditional /' . s:head . '\%(if\|else\|endif\)' . s:stmt_end . '/'
exe 'syn match orvikInstruction /' . s:head . '\%(add\|nadd\|and\|nand\|or\|nor\|br\|bcc\|bne\)' . s:stmt_end . '/'
exe 'syn match orvikDirective /' . s:head . '\%(dc\.bw\|dc\.b\|dc\.w\|dc\.l\|even\|odd\|label_block\|list\|nolist\)' . s:stmt_end . '/'

exe 'syn match orvikAssigned /' . s:head . s:name . '\ze\%([ \t] *\)\=\%(= *=\|=\)/ nextgroup=orvikAssign skipwhite'
exe 'syn match orvikRedefinable /' . s:head . '@[a-z0-9_.@#]*\ze\%([ \t] *\)\=\%(= *=\|=\)/ nextgroup=orvikAssign skipwhite'
exe 'syn match orvikCounter /' . s:head . '@@\=\ze\%([ \t] *\)\==/ nextgroup=orvikAssign skipwhite'
syn match orvikAssign contained /= *=\|=/

exe 'syn match orvikLabel /' . s:head . '[a-z#]' . s:def . '\%([ \t] *\)\=:\%( *:\)\@!/'
exe 'syn match orvikGlobalLabel /' . s:head . '[a-z#]' . s:def . '\%([ \t] *\)\=: *:/'
exe 'syn match orvikDotLabel /' . s:head . '\.' . s:def . '\%([ \t] *\)\=:\%( *:\)\=/'
exe 'syn match orvikLocalLabel /' . s:head . '_' . s:def . '\%([ \t] *\)\=:\%( *:\)\=/'
exe 'syn match orvikAtLabel /' . s:head . '@' . s:def . '\%([ \t] *\)\=:\%( *:\)\=/'

hi def link orvikComment      Comment
hi def link orvikTodo         Todo
hi def link orvikString       String
hi def link orvikParenChar    String
hi def link orvikDecimal      Number
hi def link orvikHex          Number
hi def link orvikBinary       Number
hi def link orvikOperator     Operator
hi def link orvikAssign       Operator
hi def link orvikCounter      Special
hi def link orvikRedefinable  Identifier
hi def link orvikAssigned     Identifier
hi def link orvikInstruction  Statement
hi def link orvikDirective    PreProc
hi def link orvikConditional  PreCondit
hi def link orvikLabel        Label
hi def link orvikGlobalLabel  Function
hi def link orvikDotLabel     Label
hi def link orvikLocalLabel   Label
hi def link orvikAtLabel      Label
hi def link orvikParen        Delimiter
" orvikSymbol and orvikUnknown (a name the assembler does not know as a
" statement) keep the normal colour.

let b:current_syntax = 'orvik'
let &cpo = s:cpo_save
unlet s:cpo_save
