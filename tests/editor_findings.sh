# Sourced by the editor tests, with $webval and $examples set: a scratch
# folder (removed at exit, the current folder from here on) holding the
# invalid examples, one in a folder and under a name with blanks, and
# findings.txt, webval's output for all of them. With XHTML_ABSOLUTE=1 the
# XHTML document is named by its absolute path, as VS Code's ${file} names it.
# Java checkers run warm, as for a user.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The warm checkers this starts live in the scratch folder and end with it.
export XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache" WEBVAL_WARM_IDLE=120
mkdir -m 700 "$XDG_RUNTIME_DIR"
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
