# Sourced by the editor tests, with $webval and $examples set: a scratch
# folder (removed at exit, the current folder from here on) holding the
# invalid examples, one in a folder and under a name with blanks, and
# findings.txt, webval's output for all of them. With XHTML_ABSOLUTE=1 the
# XHTML document is named by its absolute path, as VS Code's ${file} names it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/my pages"
cp "$examples/invalid.html" "$examples/invalid.css" "$examples/invalid5.html" "$work/"
cp "$examples/invalid.xhtml" "$work/my pages/invalid page.xhtml"
cd "$work"
xhtml="my pages/invalid page.xhtml"
[ "${XHTML_ABSOLUTE:-0}" = 1 ] && xhtml="$work/$xhtml"
{
  "$webval" html invalid.html
  "$webval" xhtml "$xhtml"
  "$webval" css invalid.css
  "$webval" html invalid5.html
} > findings.txt
