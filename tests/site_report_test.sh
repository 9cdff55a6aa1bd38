#!/usr/bin/env bash
# webval-files --report in a real browser (Debian's chromium, headless, with no
# network): a small report renders to a screenshot with content, and pages and
# names made to inject markup into the report inject none: what they hold is
# text in the page's DOM, never an element.
# Usage: site_report_test.sh WEBVAL_FILES EXAMPLES_DIR
set -euo pipefail
files=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") examples=$(cd "$2" && pwd)
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "FAIL: no chromium"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export WEBVAL_WARM=0 HOME=$work
status=0
fail() { echo "FAIL: $*"; status=1; }

mkdir -p site
cp "$examples"/invalid.html "$examples"/invalid.xhtml "$examples"/invalid.css site/
# A finding on each line that carries markup meant for the report.
cat > 'site/<b onmouseover=alert(0)>name<i>.html' <<'PAGE'
<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN">
<html><head><title>x</title></head><body>
<p><blink>x</blink><img src=x onerror=alert(1)></p>
<p><blink>y</blink></style><script>alert(2)</script><!-- --></p>
</body></html>
PAGE
printf 'a { colr: red } /* </pre></details><script>alert(3)</script> */\n' > site/inject.css

got=0
"$files" --report report.html site > out.txt 2> err.txt || got=$?
[ "$got" = 1 ] || fail "status $got, not 1: $(cat err.txt)"
[ -s report.html ] || fail "no report written"
# The lines on standard output are those of a run without --report.
"$files" site > plain.txt 2>/dev/null || true
cmp -s out.txt plain.txt || fail "--report changed the lines printed"

# No network for the browser: a namespace of its own when the host allows it.
run_browser() {
  local pre=()
  unshare -rn true 2>/dev/null && pre=(unshare -rn)
  "${pre[@]}" "$browser" --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --user-data-dir="$work/profile" "$@" 2>/dev/null
}
run_browser --window-size=1200,1600 --screenshot="$work/report.png" "file://$work/report.html" > /dev/null || true
if [ -s report.png ] && [ "$(head -c 8 report.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] &&
   [ "$(stat -c %s report.png)" -gt 20000 ]; then
  echo "ok: a screenshot of the report, $(stat -c %s report.png) bytes"
else
  fail "no screenshot with content"
fi

run_browser --dump-dom "file://$work/report.html" > dom.html || true
grep -q 'files checked' dom.html || fail "the DOM has no summary: $(head -c 300 dom.html)"
for element in '<script' '<img' '<b ' '<i>'; do
  if grep -qi -- "$element" dom.html; then fail "the report's DOM has an element $element"; fi
done
for text in '&lt;img src=x onerror=alert(1)&gt;' '&lt;/style&gt;&lt;script&gt;alert(2)&lt;/script&gt;' \
    '&lt;/pre&gt;&lt;/details&gt;&lt;script&gt;alert(3)&lt;/script&gt;' '&lt;b onmouseover=alert(0)&gt;name&lt;i&gt;.html'; do
  grep -qF -- "$text" dom.html || fail "not shown as text: $text"
done
# Nothing the page would fetch: no element with a source or a link to anywhere but a place in
# the page itself (every '<' of the page's own text is escaped, so each one left opens a tag of
# the report's).
if grep -qiE '<(link|iframe|object|embed|base)|<[^>]*(src|action)=|<[^>]*href="[^#]' report.html; then
  fail "the report refers outside itself"
fi
[ $status = 0 ] && echo "ok: the report injects none of the pages' markup and refers to nothing outside"

# What to fix first: the files ranked by errors, then warnings; in each, errors first.
"$files" --format json site > report.json 2>/dev/null || true
worst=$(node -e '
  const j = JSON.parse(require("fs").readFileSync("report.json", "utf8"));
  const n = (f, t) => f.findings.filter((x) => x.type === t).length;
  const files = j.files.filter((f) => f.findings.length).sort((a, b) => n(b, "error") - n(a, "error") || n(b, "warning") - n(a, "warning"));
  console.log(files[0].path);')
first=$(grep -o '<details id="f[0-9]*"><summary>.*</summary>' dom.html | head -1 |
  sed 's/.*<span class="path">\(.*\)<\/span><\/summary>/\1/; s/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&amp;/\&/g')
[ "$first" = "$worst" ] || fail "the first file is \"$first\", not the one with the most errors, \"$worst\""
order_ok=$(node -e '
  const dom = require("fs").readFileSync("dom.html", "utf8");
  let ok = true;
  for (const part of dom.split("<details id=\"f").slice(1)) {
    const levels = [...part.split("</details>")[0].matchAll(/<div class="finding"><span class="badge ([EWI])">/g)].map((m) => "EWI".indexOf(m[1]));
    for (let i = 1; i < levels.length; i++) if (levels[i] < levels[i - 1]) ok = false;
  }
  console.log(ok);')
[ "$order_ok" = true ] || fail "a file's findings are not errors first"
grep -q '<a href="#by-name">' dom.html && grep -q '<h2 id="by-name">' dom.html || fail "no order by name"
if grep -q '</b>notes' dom.html; then fail "the report still says notes for information"; fi

# No line of the report runs off a phone's screen: at 420 px, nothing wider than the page.
cat > frame.html <<'FRAME'
<!DOCTYPE html><html><body style="margin:0">
<iframe id="r" src="report.html" style="width:420px;height:3000px;border:0"></iframe>
<script>
document.getElementById("r").onload = () => {
  const d = document.getElementById("r").contentDocument.documentElement;
  document.body.setAttribute("data-widths", d.scrollWidth + " " + d.clientWidth);
};
</script></body></html>
FRAME
run_browser --allow-file-access-from-files --virtual-time-budget=5000 --dump-dom "file://$work/frame.html" > frame-dom.html || true
widths=$(grep -o 'data-widths="[0-9]* [0-9]*"' frame-dom.html | grep -o '[0-9]* [0-9]*' || true)
if [ -n "$widths" ] && [ "${widths% *}" -le "${widths#* }" ]; then
  echo "ok: at 420 px the report is ${widths% *} px wide in ${widths#* } px"
else
  fail "at 420 px the report overflows or was not measured: \"$widths\""
fi
run_browser --window-size=420,1600 --screenshot="$work/narrow.png" "file://$work/report.html" > /dev/null || true
[ -s narrow.png ] || fail "no narrow screenshot"
[ $status = 0 ] && echo "ok: files ranked by errors, errors first in each, an order by name, one word per level"

# A report of a site without findings, and one that cannot be written.
mkdir clean && cp "$examples"/valid.html clean/
"$files" --report clean.html clean > /dev/null || fail "a clean site: status $?"
grep -q 'No findings' clean.html || fail "a clean site's report says nothing of it"
got=0; "$files" --report "$work/no/such/folder/r.html" clean > /dev/null 2> err.txt || got=$?
[ "$got" = 2 ] && grep -q 'cannot write the report' err.txt || fail "an unwritable report: status $got, $(cat err.txt)"
exit $status
