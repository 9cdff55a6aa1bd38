" Vim compiler file for webval: findings of onsgmls (xhtml, html) and of
" css.zip, all in the shape FILE:LINE:COL:TYPE: MESSAGE.
" Use:  :compiler webval   then   :make   (checks the current file)
if exists("current_compiler")
  finish
endif
let current_compiler = "webval"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

" The document type follows the file's extension; html is the default.
let s:type = {'xhtml': 'xhtml', 'xht': 'xhtml', 'css': 'css'}
execute 'CompilerSet makeprg=webval\ ' .
      \ get(s:type, tolower(expand('%:e')), 'html') . '\ %:S'

" An error or a warning, then the secondary lines ("start tag was here"),
" which onsgmls writes without a type; anything else is left out.
CompilerSet errorformat=%f:%l:%c:%t:\ %m,%f:%l:%c:\ %m,%-G%.%#
