" ORVIK assembly sources. Stock Vim gives *.mac to asm already, so a plain
" :setfiletype would leave it there. Its asm plugin sets b:did_ftplugin with
" nothing to undo it, which would keep the ORVIK plugin from loading.
autocmd BufRead,BufNewFile *.mac
      \ if exists('b:did_ftplugin') && !exists('b:undo_ftplugin') | unlet b:did_ftplugin | endif |
      \ set filetype=orvik
