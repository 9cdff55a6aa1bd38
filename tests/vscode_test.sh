#!/usr/bin/env bash
# VS Code's problem matchers from contrib/vscode/tasks.json, run by Node on
# webval's real output for every document type, a path with blanks included.
# Usage: vscode_test.sh WEBVAL EXAMPLES_DIR CONTRIB_DIR TESTS_DIR
set -euo pipefail
webval=$1 examples=$2 contrib=$3 tests=$4
command -v node >/dev/null || { echo "no node found" >&2; exit 1; }

XHTML_ABSOLUTE=1 source "$tests/editor_findings.sh"

cat > expected.txt <<END
invalid.html|8|16|error|element "BLINK" undefined
invalid.html|9|29|error|there is no attribute "TARGET"
invalid.html|10|7|error|element "CENTER" undefined
invalid.html|11|5|error|end tag for element "DIV" which is not open
$xhtml|9|39|error|end tag for "b" omitted, but OMITTAG NO was specified
$xhtml|9|20|info|start tag was here
$xhtml|10|24|error|required attribute "alt" not specified
$xhtml|11|7|error|element "CENTER" undefined
invalid.css|2|24|error|unknown property "colr"; did you mean "color"?
invalid.css|3|8|warning|unknown media type "screan"; did you mean "screen"? (it matches nothing)
invalid.css|4|4|error|unclosed block: this "{" has no "}"
invalid.css|5|1|error|missing ";" or "}" before "h2": the declaration "font-size:" runs into this rule
invalid.css|6|12|error|color: bad hex color "#12345": it takes 3, 4, 6 or 8 hex digits (0-9, a-f)
invalid5.html|8|1|warning|Section lacks heading. Consider using “h2”-“h6” elements to add identifying headings to all sections, or else use a “div” element instead for any cases where no heading is needed.
invalid5.html|9|4|error|The “blink” element is a completely-unknown element that is not allowed anywhere in any HTML content.
invalid5.html|9|4|error|The “blink” element is obsolete. Use CSS instead.
invalid5.html|10|1|error|An “img” element must have an “alt” attribute, except under certain conditions. For details, consult guidance on providing text alternatives for images.
invalid5.html|11|1|info|Trailing slash on void elements has no effect and interacts badly with unquoted attribute values.
invalid5.html|12|1|error|Bad value “x” for attribute “tabindex” on element “p”: Expected a minus sign or a digit but saw “x” instead.
END
node "$tests/vscode_matchers_test.js" "$contrib/vscode/tasks.json" findings.txt expected.txt
