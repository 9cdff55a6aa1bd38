#!/usr/bin/env bash
# The Windows zip, unzipped into a fresh folder whose name has a blank,
# validates HTML 4 and XHTML 1 documents under Wine with nothing else
# installed, and finds what the Linux build finds (CR LF aside).
# Usage: windows_zip_test.sh ZIP LINUX_WEBVAL EXAMPLES_DIR   (WINEPREFIX set)
set -euo pipefail
zip=$1 linux=$2 examples=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
install="$work/web val"
mkdir -p "$install" "$work/docs"
(cd "$install" && cmake -E tar xf "$zip")
for f in opensp/onsgmls.exe dtds/sgml.soc dtds/xml.soc webval.exe webval-lsp.exe webval-files.exe licenses/opensp.txt \
    licenses/w3c-sgml-lib.txt licenses/webval.txt licenses/webref.txt licenses/mdn-data.txt licenses/vnu.txt; do
  [ -f "$install/$f" ] || { echo "FAIL: the zip has no $f"; exit 1; }
done

cd "$work/docs"
cp "$examples"/valid.html "$examples"/invalid.html "$examples"/valid.xhtml "$examples"/invalid.xhtml .
cp /usr/share/doc/base-passwd/users-and-groups.html .
html401='<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://www.w3.org/TR/html4/strict.dtd">'
page() {  # page FILE META BODY: an HTML 4.01 page
  printf '%s\n<html><head>%s<title>Gr\xc3\xbc\xc3\x9fe \xe2\x80\x93 \xe2\x82\xac</title></head>\n<body>%s</body></html>\n' \
    "$html401" "$2" "$3" > "$1"
}
equiv='<meta http-equiv="Content-Type" content="text/html; charset=utf-8">'
page utf8.html "$equiv" '<p>&hellip; ok</p>'
page utf8-mistake.html "$equiv" '<p>日本語のテキスト… <blink>x</blink></p>'
page utf8-bare.html '' '<p>日本語 <blink>x</blink></p>'
page utf8-astral.html "$equiv" '<p>&#x1F600; 😀 &#x110000; <blink>x</blink></p>'
{ printf '\xef\xbb\xbf'; cat utf8-mistake.html; } > utf8-bom.html
printf '%s\n<html><head><meta http-equiv="Content-Type" content="text/html; charset=iso-8859-1"><title>caf\xe9</title></head>\n<body><p>\xe9t\xe9 <blink>x</blink></p></body></html>\n' "$html401" > latin1.html
printf '%s\n<html><head><title>caf\xe9</title></head>\n<body><p>\xe9t\xe9<center>x</center></p></body></html>\n' "$html401" > latin1-bare.html
printf '<html><head><title>no doctype</title></head><body><p>x</p></body></html>\n' > no-doctype.html
# XHTML 1 pages named .html: read as XML by both, a valid one with nothing to say.
cp valid.xhtml xhtml-valid.html && cp invalid.xhtml xhtml-invalid.html
# Documents that name the network: neither build reads it, and both say so in the same words.
printf '<!DOCTYPE html PUBLIC "-//Example//DTD Nothing 1.0//EN" "http://127.0.0.1:9/nothing.dtd">\n<html><head><title>x</title></head><body><p>hi</p></body></html>\n' > network-dtd.html
printf '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" [\n<!ENTITY text SYSTEM "http://webval-test.invalid/text.txt">\n]>\n<html><head><title>x</title></head><body><p>&text;</p></body></html>\n' > network-entity.html
printf '<?xml version="1.0"?>\n<!DOCTYPE html PUBLIC "-//Example//DTD Nothing 1.0//EN" "http://127.0.0.1:9/nothing.dtd">\n<html xmlns="http://www.w3.org/1999/xhtml"><head><title>x</title></head><body><p>hi</p></body></html>\n' > network-dtd.xhtml

# Documents that name files outside their folder: neither build reads them, and both say so in
# the same words; one beside the page is read by both.
printf 'SECRETMARKER\n' > "$work/secret.txt"
mkdir -p sub && printf '<!ENTITY near "<blink>near</blink>">\n' > sub/near.ent
entity_page() {  # entity_page FILE SYSTEM-ID: an HTML 4.01 page that reads the entity's text
  printf '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" [\n<!ENTITY %% e SYSTEM "%s"> %%e;\n]>\n<html><head><title>x</title></head><body><p>x</p></body></html>\n' "$2" > "$1"
}
entity_page outside-absolute.html "$work/secret.txt"
entity_page outside-relative.html "../secret.txt"
printf '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01//EN" [\n<!ENTITY %% n SYSTEM "sub/near.ent"> %%n;\n]>\n<html><head><title>x</title></head><body><p>&near;</p></body></html>\n' > inside.html

status=0
for doc in *.html *.xhtml; do
  type=html; [ "${doc##*.}" = xhtml ] && type=xhtml
  "$linux" $type "$doc" > linux.out
  wine "$install/webval.exe" $type "$doc" | tr -d '\r' > windows.out
  case $doc in network-*) grep -q ':E: this DTD or entity is on the network' linux.out || { echo "FAIL: $doc: no network finding"; status=1; } ;; esac
  case $doc in outside-*) grep -q ':E: this DTD or entity is a file outside the document' windows.out || { echo "FAIL: $doc: no finding of a file outside"; status=1; } ;; esac
  case $doc in inside.html) grep -q 'element "BLINK" undefined' windows.out || { echo "FAIL: $doc: its entity was not read"; status=1; } ;; esac
  if grep -q SECRETMARKER linux.out windows.out; then echo "FAIL: $doc: a file outside was read"; status=1; fi
  if cmp -s linux.out windows.out; then
    echo "ok: $doc, $(wc -l < linux.out) findings as on Linux"
  else
    echo "FAIL: $doc differs:"; diff linux.out windows.out || true; status=1
  fi
done

# webval-files.exe: the files in the order given, a folder walked, one exit status; json and sarif.
mkdir -p site/sub && cp "$examples"/invalid.html "$examples"/valid.html site/ && cp "$examples"/invalid.xhtml site/sub/
files_status() {  # files_status ARGS...: webval-files.exe's exit status; its output in files.out
  local got=0
  wine "$install/webval-files.exe" "$@" 2>/dev/null | tr -d '\r' > files.out || got=${PIPESTATUS[0]}
  echo "$got"
}
{ wine "$install/webval.exe" html 'site\invalid.html'; wine "$install/webval.exe" xhtml 'site\sub\invalid.xhtml'; } \
  | tr -d '\r' > expected.out
got=$(files_status 'site\valid.html' 'site\invalid.html' 'site\sub\invalid.xhtml')
if [ "$got" = 1 ] && cmp -s expected.out files.out; then echo "ok: webval-files.exe, status 1, reports in order"
else echo "FAIL: webval-files.exe: status $got"; diff expected.out files.out || true; status=1; fi
got=$(files_status 'site\valid.html')
[ "$got" = 0 ] && echo "ok: webval-files.exe on a valid page, status 0" || { echo "FAIL: valid page: $got"; status=1; }
got=$(files_status site)
if [ "$got" = 1 ] && [ "$(grep -c ':E: ' files.out)" = 7 ]; then echo "ok: webval-files.exe walks a folder"
else echo "FAIL: webval-files.exe on a folder: status $got"; cat files.out; status=1; fi
got=$(files_status)
[ "$got" = 2 ] && echo "ok: webval-files.exe with no file, status 2" || { echo "FAIL: no file: $got"; status=1; }
# The same seven errors, as JSON and as SARIF, columns and all.
got=$(files_status --format json site); cp files.out files.json
got2=$(files_status --format sarif site); cp files.out files.sarif
counts=$(node -e '
  const fs = require("fs");
  const j = JSON.parse(fs.readFileSync("files.json", "utf8")), s = JSON.parse(fs.readFileSync("files.sarif", "utf8"));
  const first = j.files.find((f) => f.findings.length).findings[0];
  console.log(j.summary.errors, s.runs[0].results.filter((r) => r.level === "error").length, first.line + ":" + first.column);')
if [ "$got" = 1 ] && [ "$got2" = 1 ] && [ "$counts" = "7 7 8:16" ]; then echo "ok: webval-files.exe --format json and sarif"
else echo "FAIL: webval-files.exe json/sarif: status $got $got2, counts $counts"; status=1; fi

# One file named three times, eight checks at a time: three equal reports, every run.
single=$(wine "$install/webval.exe" html 'site\invalid.html' | tr -d '\r')
same=0
for run in $(seq 1 20); do
  files_status -j 8 'site\invalid.html' 'site\invalid.html' 'site\invalid.html' >/dev/null
  [ "$(cat files.out)" = "$(printf '%s\n%s\n%s' "$single" "$single" "$single")" ] && same=$((same + 1))
done
if [ "$same" = 20 ]; then echo "ok: webval-files.exe -j 8, a file named three times: three equal reports in 20 runs of 20"
else echo "FAIL: webval-files.exe -j 8, a file named three times: $same runs of 20 right"; status=1; fi

# Names that are awkward on Windows, through every format: each file checked (or, if not, said
# so and counted), never passed over in silence.
mkdir awkward
for name in 'cafÃ©.html' 'æ¥æ¬èª.html' 'ð.html' 'a b.html' '100%.html' 'x#y.html' \
    'semi;colon.html' "it's.html" 'amp&er.html' '[brackets].html'; do
  cp "$examples"/invalid.html "awkward/$(printf '%b' "$name")"
done
got=$(files_status awkward); cp files.out awkward.gnu
got_json=$(files_status --format json awkward); cp files.out awkward.json
got_sarif=$(files_status --format sarif awkward); cp files.out awkward.sarif
verdict=$(node -e '
  const fs = require("fs");
  const names = fs.readdirSync("awkward");
  const j = JSON.parse(fs.readFileSync("awkward.json", "utf8")), s = JSON.parse(fs.readFileSync("awkward.sarif", "utf8"));
  const gnu = fs.readFileSync("awkward.gnu", "utf8");
  const bad = [];
  const base = (p) => p.split(/[\\/]/).pop();
  for (const n of names) {
    const file = j.files.find((f) => base(f.path) === n);
    const unchecked = (j.unchecked || []).some((u) => base(u.path || u) === n);
    const results = s.runs[0].results.filter((r) => base(decodeURIComponent(r.locations[0].physicalLocation.artifactLocation.uri)) === n);
    const lines = gnu.split("\n").filter((l) => l.includes(n + ":"));
    if (!(file && file.findings.length >= 4 && results.length >= 4 && lines.length >= 4) && !unchecked) bad.push(n);
  }
  const ok = j.summary.unchecked === 0 && s.runs[0].invocations[0].executionSuccessful === true;
  console.log(bad.length === 0 && ok ? "ok" : "bad: " + bad.join(" ") + " unchecked " + j.summary.unchecked);')
if [ "$got" = 1 ] && [ "$got_json" = 1 ] && [ "$got_sarif" = 1 ] && [ "$verdict" = ok ]; then
  echo "ok: webval-files.exe, ten awkward names, each checked in gnu, json and sarif"
else
  echo "FAIL: webval-files.exe, awkward names: status $got $got_json $got_sarif, $verdict"; status=1
fi

# The rules of the findings: the same ids as on Linux.
got=$(files_status --list-rules site)
"$(dirname "$linux")/webval-files" --list-rules site > linux-rules.out || true
if [ "$got" = 1 ] && [ -s files.out ] && cmp -s linux-rules.out files.out; then echo "ok: webval-files.exe --list-rules, the ids of Linux"
else echo "FAIL: webval-files.exe --list-rules: status $got"; diff linux-rules.out files.out || true; status=1; fi

# webval-lsp.exe: an HTML 4 page and an XHTML 1 page get their diagnostics; a sheet, with no
# Java here, the one clear message.
frames() {  # the session's messages, framed, from Node
  node -e '
    const fs = require("fs");
    const say = (m) => { const b = Buffer.from(JSON.stringify(m)); process.stdout.write("Content-Length: " + b.length + "\r\n\r\n"); process.stdout.write(b); };
    const [step] = process.argv.slice(1);
    if (step === "open") {
      say({ jsonrpc: "2.0", id: 1, method: "initialize", params: { capabilities: {} } });
      say({ jsonrpc: "2.0", method: "initialized", params: {} });
      for (const [f, lang] of [["invalid.html", "html"], ["invalid.xhtml", "xhtml"], ["missing-java.css", "css"]])
        say({ jsonrpc: "2.0", method: "textDocument/didOpen", params: { textDocument: { uri: "file:///w/" + f, languageId: lang, version: 1,
          text: f.endsWith(".css") ? "a { colr: red }\n" : fs.readFileSync(f, "utf8") } } });
    } else {
      say({ jsonrpc: "2.0", id: 2, method: "shutdown" });
      say({ jsonrpc: "2.0", method: "exit" });
    }' "$1"
}
lsp_status=0
{ frames open; sleep 20; frames end; } | wine "$install/webval-lsp.exe" > lsp.out 2>/dev/null || lsp_status=$?
if [ "$lsp_status" = 0 ] && grep -q 'element \\"BLINK\\" undefined' lsp.out && grep -q 'required attribute \\"alt\\" not specified' lsp.out \
   && grep -q 'cannot check HTML5 pages or style sheets: they need a Java runtime' lsp.out; then
  echo "ok: webval-lsp.exe, HTML 4 and XHTML 1 diagnostics, the sheet's clear message"
else
  echo "FAIL: webval-lsp.exe: status $lsp_status"; cat lsp.out; echo; status=1
fi

# Bad calls and a broken install give the messages they give on Linux.
mkdir folder
for doc in folder missing.html; do
  expected=$(printf 'Cannot open input file: %s\nUsage: webval.exe <xhtml|html|css> <input file>' "$doc")
  got=$(wine "$install/webval.exe" html "$doc" | tr -d '\r')
  [ "$got" = "$expected" ] && echo "ok: $doc refused" || { echo "FAIL: $doc: $got"; status=1; }
done
broken="$work/no dtds"
cp -r "$install" "$broken" && rm -rf "$broken/dtds"
# Its output is what is checked; a status of Wine's own is shown, not left to end the script unsaid.
got=$(wine "$broken/webval.exe" html invalid.html | tr -d '\r') || echo "note: without dtds, Wine ended with status $?"
if grep -q 'onsgmls:E: cannot open ".*no dtds\\dtds\\sgml.soc" (No such file or directory)' <<<"$got" \
   && grep -q '^invalid.html:[0-9]*:[0-9]*:E: ' <<<"$got"; then
  echo "ok: a missing dtds folder is named, findings follow"
else
  echo "FAIL: without dtds:"; echo "$got"; status=1
fi
exit $status
