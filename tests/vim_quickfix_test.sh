#!/usr/bin/env bash
# Vim, with our compiler file, reads webval's findings for all three document
# types into its quickfix list: file, line, column, type and message.
# Usage: vim_quickfix_test.sh WEBVAL EXAMPLES_DIR CONTRIB_DIR
set -euo pipefail
webval=$1 examples=$2 contrib=$3
vim=$(command -v vim.nox || command -v vim.tiny || command -v vim || true)
[ -n "$vim" ] || { echo "no vim found" >&2; exit 1; }

source "$(dirname "$0")/editor_findings.sh"

"$vim" -Nu NONE -i NONE -es \
  -c "set rtp^=$contrib/vim" -c 'compiler webval' -c 'cgetfile findings.txt' \
  -c "call writefile(map(getqflist(), {_, e -> printf('%s|%d|%d|%s|%s', bufname(e.bufnr), e.lnum, e.col, e.type, e.text)}), 'quickfix.txt')" \
  -c 'qa!'

cat > expected.txt <<'END'
invalid.html|8|16|E|element "BLINK" undefined
invalid.html|9|29|E|there is no attribute "TARGET"
invalid.html|10|7|E|element "CENTER" undefined
invalid.html|11|5|E|end tag for element "DIV" which is not open
my pages/invalid page.xhtml|9|39|E|end tag for "b" omitted, but OMITTAG NO was specified
my pages/invalid page.xhtml|9|20||start tag was here
my pages/invalid page.xhtml|10|24|E|required attribute "alt" not specified
my pages/invalid page.xhtml|11|7|E|element "CENTER" undefined
invalid.css|2|24|E|unknown property "colr"; did you mean "color"?
invalid.css|3|8|W|unknown media type "screan"; did you mean "screen"? (it matches nothing)
invalid.css|4|4|E|unclosed block: this "{" has no "}"
invalid.css|5|1|E|missing ";" or "}" before "h2": the declaration "font-size:" runs into this rule
invalid.css|6|12|E|color: bad hex color "#12345": it takes 3, 4, 6 or 8 hex digits (0-9, a-f)
invalid5.html|8|1|W|Section lacks heading. Consider using “h2”-“h6” elements to add identifying headings to all sections, or else use a “div” element instead for any cases where no heading is needed.
invalid5.html|9|4|E|The “blink” element is a completely-unknown element that is not allowed anywhere in any HTML content.
invalid5.html|9|4|E|The “blink” element is obsolete. Use CSS instead.
invalid5.html|10|1|E|An “img” element must have an “alt” attribute, except under certain conditions. For details, consult guidance on providing text alternatives for images.
invalid5.html|11|1|I|Trailing slash on void elements has no effect and interacts badly with unquoted attribute values.
invalid5.html|12|1|E|Bad value “x” for attribute “tabindex” on element “p”: Expected a minus sign or a digit but saw “x” instead.
END
if diff -u expected.txt quickfix.txt; then
  echo "quickfix list as expected: $(wc -l < expected.txt) entries"
else
  echo "webval printed:" >&2
  cat findings.txt >&2
  exit 1
fi
