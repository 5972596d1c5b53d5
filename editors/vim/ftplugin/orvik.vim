" Vim filetype plugin
" Language:	ORVIK assembly (.mac)

if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1

" Names hold . @ # _ as well, so dc.w, @@ and _loop are one word each.
setlocal iskeyword=@,48-57,_,.,#,@-@
setlocal comments=:; commentstring=;\ %s
setlocal formatoptions-=t formatoptions+=croql

let b:undo_ftplugin = 'setlocal iskeyword< comments< commentstring< formatoptions<'

" :make assembles the file in the buffer, unless another compiler was chosen.
if !exists('b:current_compiler') && !get(g:, 'orvik_no_compiler', 0)
  compiler orvik
  let b:undo_ftplugin .= ' | setlocal makeprg< errorformat< | unlet! b:current_compiler'
endif
