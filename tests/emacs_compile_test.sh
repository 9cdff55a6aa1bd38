#!/usr/bin/env bash
# Emacs, with contrib/emacs/webval.el, walks webval's findings for every
# document type with next-error: file, line, column and type of each entry,
# from a compilation buffer and from webval-compile on a visited file.
# Usage: emacs_compile_test.sh WEBVAL EXAMPLES_DIR CONTRIB_DIR TESTS_DIR
set -euo pipefail
webval=$1 examples=$2 contrib=$3 tests=$4
command -v emacs >/dev/null || { echo "no emacs found" >&2; exit 1; }

source "$tests/editor_findings.sh"
# Files for webval-compile to check, each of its own type.
cp invalid.css sheet.css
cp "my pages/invalid page.xhtml" page.xhtml
cp invalid5.html page5.html

emacs --batch -Q -l "$tests/emacs_walk.el" "$contrib/emacs/webval.el" "$webval" walked.txt >emacs.log 2>&1 \
  || { cat emacs.log >&2; exit 1; }

# Emacs goes once to each place: two findings at one place are one stop.
cat > expected.txt <<'END'
invalid.html|8|16|E
invalid.html|9|29|E
invalid.html|10|7|E
invalid.html|11|5|E
my pages/invalid page.xhtml|9|39|E
my pages/invalid page.xhtml|9|20|I
my pages/invalid page.xhtml|10|24|E
my pages/invalid page.xhtml|11|7|E
invalid.css|2|24|E
invalid.css|3|8|W
invalid.css|4|4|E
invalid.css|5|1|E
invalid.css|6|12|E
invalid5.html|8|1|W
invalid5.html|9|4|E
invalid5.html|10|1|E
invalid5.html|11|1|I
invalid5.html|12|1|E
sheet.css|2|24|E
sheet.css|3|8|W
sheet.css|4|4|E
sheet.css|5|1|E
sheet.css|6|12|E
page.xhtml|9|39|E
page.xhtml|9|20|I
page.xhtml|10|24|E
page.xhtml|11|7|E
page5.html|8|1|W
page5.html|9|4|E
page5.html|10|1|E
page5.html|11|1|I
page5.html|12|1|E
END
if diff -u expected.txt walked.txt; then
  echo "next-error walked as expected: $(wc -l < expected.txt) entries"
else
  echo "webval printed:" >&2
  cat findings.txt >&2
  exit 1
fi
