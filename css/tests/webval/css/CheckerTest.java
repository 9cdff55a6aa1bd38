package webval.css;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import org.junit.jupiter.api.Test;

class CheckerTest {
  private static List<String> findings(String css) {
    return Sheets.findings(css);
  }

  @Test
  void commonMistakesAreCaughtWithWhatWouldBeRight() {
    String[][] cases = {
      {".a { width: 10 px; }", "1:13:E: width: \"10 px\": a unit must follow its number without a space"},
      {".a { color: bleu; }", "1:13:E: color: unknown value \"bleu\"; did you mean \"blue\"?"},
      {".a { display: flexx; }", "1:15:E: display: unknown value \"flexx\"; did you mean \"flex\"?"},
      {".a { margin: 1px 2px 3px 4px 5px; }",
       "1:30:E: margin: too many values: \"5px\" and what follows are not part of a valid margin"},
      {".a { colr: red; }", "1:6:E: unknown property \"colr\"; did you mean \"color\"?"},
      {".a { font-weight: bolder2; }", "1:19:E: font-weight: unknown value \"bolder2\"; did you mean \"bolder\"?"},
      {".a { width: -5px; }", "1:13:E: width: negative value \"-5px\" is not allowed"},
      // Where the data gives no range and the property's own definition does.
      {".a { line-height: -1; }", "1:19:E: line-height: negative value \"-1\" is not allowed"},
      {".a { flex: -1 1 auto; }", "1:12:E: flex: negative value \"-1\" is not allowed"},
      {".a { column-count: 0; }", "1:20:E: column-count: \"0\" is out of range [1,∞]"},
      {".a { border: -1px solid red; }", "1:14:E: border: negative value \"-1px\" is not allowed"},
      {".a { gap: 1px -1px; }", "1:15:E: gap: negative value \"-1px\" is not allowed"},
      {".a { box-shadow: 0 0 -2px red; }", "1:22:E: box-shadow: negative value \"-2px\" is not allowed"},
      {".a { transition-duration: .2s, -1s; }", "1:32:E: transition-duration: negative value \"-1s\" is not allowed"},
      {".a { animation: x 1s -1; }", "1:22:E: animation: negative value \"-1\" is not allowed"},
      {".a { filter: blur(-2px); }", "1:19:E: filter: negative value \"-2px\" is not allowed"},
      {".a { grid-template-columns: repeat(2, -10px); }",
       "1:39:E: grid-template-columns: negative value \"-10px\" is not allowed"},
      {".a { tab-size: -4; }", "1:16:E: tab-size: negative value \"-4\" is not allowed"},
      {".a { contain-intrinsic-size: auto -1px; }",
       "1:35:E: contain-intrinsic-size: negative value \"-1px\" is not allowed"},
      {"circle { r: -1px; }", "1:13:E: r: negative value \"-1px\" is not allowed"},
      {".a { grid-column: 0 / 2; }", "1:19:E: grid-column: \"0\" is out of range [1,∞]"},
      {".a { grid-row: span 0; }", "1:21:E: grid-row: \"0\" is out of range [1,∞]"},
      {".a { animation: x 1s steps(0); }", "1:28:E: animation: \"0\" is out of range [1,∞]"},
      // A registration a browser ignores.
      {"@property --a { syntax: '<lenght>'; inherits: false; initial-value: 1px; }",
       "1:25:E: @property: bad syntax \"<lenght>\": no type <lenght> (did you mean <length>?); the rule is ignored"},
      {"@property --a { syntax: 'inherit | none'; inherits: false; initial-value: none; }",
       "1:25:E: @property: bad syntax \"inherit | none\": \"inherit\" is a CSS-wide keyword, which no syntax may name; "
           + "the rule is ignored"},
      {"@property --a { syntax: '<length>'; inherits: false; }",
       "1:1:E: @property needs an initial-value descriptor unless its syntax is \"*\", or it is ignored"},
      {"@property --a { syntax: '<color>'; initial-value: red; }",
       "1:1:E: @property needs an inherits descriptor, or it is ignored"},
      {"@property --a { syntax: '<integer>+'; inherits: true; initial-value: 1 2.5; }",
       "1:72:E: initial-value: \"2.5\" must be a whole number"},
      {"@property --a { syntax: '<length>'; inherits: true; initial-value: calc(10px + 2vw); }",
       "1:80:E: initial-value: \"2vw\" depends on where it is used, which a registered property's initial value "
           + "may not; the rule is ignored"},
      {".a { color: #ggg; }", "1:13:E: color: bad hex color \"#ggg\": it takes 3, 4, 6 or 8 hex digits (0-9, a-f)"},
      {".a { opacity: 2x; }", "1:15:E: opacity: \"2x\" is not valid here; expected <number> or <percentage>"},
      {".a { z-index: 1.5; }", "1:15:E: z-index: \"1.5\" must be a whole number"},
      {".a { width: 10pz; }", "1:13:E: width: unknown unit \"pz\" in \"10pz\"; did you mean \"px\"?"},
      {".a { color: rgab(0, 0, 0, 1); }", "1:13:E: color: unknown function \"rgab()\"; did you mean \"rgba()\"?"},
      {"@meida screen { }", "1:1:E: unknown at-rule \"@meida\"; did you mean \"@media\"?"},
      {"a:hovr { }", "1:2:E: unknown pseudo-class \":hovr\"; did you mean \":hover\"?"},
      {".2col { }\na.3d, b { }\n.x .5 { }",
       "1:1:E: \".2col\" is not a valid class selector: a class name cannot start with a digit\n"
           + "2:2:E: \".3d\" is not a valid class selector: a class name cannot start with a digit\n"
           + "3:4:E: \".5\" is not a valid class selector: a class name cannot start with a digit"},
      {"a::befor { }", "1:2:E: unknown pseudo-element \"::befor\"; did you mean \"::before\"?"},
      {"a::before::after { }\np::first-line::selection { }\nli::after::marker, ::part(x)::before, ::slotted(*)::after, "
           + "::column::scroll-marker, ::-webkit-scrollbar-track::-webkit-scrollbar-thumb { }",
       "1:10:E: \"::after\" cannot follow \"::before\" in one selector\n"
           + "2:14:E: \"::selection\" cannot follow \"::first-line\" in one selector"},
      // A bad part of :is() or :where() leaves the rule standing: W there, E elsewhere.
      {":is(.a, :hovr) a:hovr { }",
       "1:9:W: unknown pseudo-class \":hovr\"; did you mean \":hover\"?\n"
           + "1:17:E: unknown pseudo-class \":hovr\"; did you mean \":hover\"?"},
      {":where(*, ::before) { }\n:has(input::file-selector-button) { }\n::slotted(b::after) { }",
       "1:11:W: a pseudo-element (\"::before\") cannot stand inside \":where()\"\n"
           + "2:11:E: a pseudo-element (\"::file-selector-button\") cannot stand inside \":has()\"\n"
           + "3:12:E: a pseudo-element (\"::after\") cannot stand inside \"::slotted()\""},
      {".a { color: red\n  background: blue; }", "2:3:E: color: missing \";\" before \"background\""},
      {".a { width: calc(100%-10px); }",
       "1:22:E: width: expected an operator; \"+\" and \"-\" need a space on both sides"},
      {".a { transition: opacity .3s eas; }", "1:30:E: transition: unknown value \"eas\"; did you mean \"ease\"?"},
      // A keyword of another property, where the one meant is not near in spelling.
      {".a { text-align: Middle; }", "1:18:E: text-align: unknown value \"Middle\"; did you mean \"center\"?"},
      {".a { cursor: hand; }", "1:14:E: cursor: unknown value \"hand\"; did you mean \"pointer\"?"},
      {".a { float: center; }", "1:13:E: float: unknown value \"center\""},
      {"@media (widht >= 600px) { }", "1:9:E: unknown media feature \"widht\"; did you mean \"width\"?"},
      {"@media screen and (max-width 600px) { }", "1:20:E: expected \":\" after \"max-width\""},
      {"@media (hover hover) { }\n@media (width 30em) { }",
       "1:9:E: expected \":\" after \"hover\"\n2:9:E: expected \":\" after \"width\""},
      {"@media , print { }\n@media screen,, print { }\n@media screen, { }",
       "1:8:E: an empty media query in the list of @media\n2:15:E: an empty media query in the list of @media\n"
           + "3:14:E: an empty media query in the list of @media"},
      {"@media (max-width) { }\n@media (100px < width > 200px) { }\n@media (1px = width = 2px) { }\n"
           + "@media (100px width) { }\n@media (width < = 1px) { }\n@media (1px < 2px < width) { }\n"
           + "@media (1px < width < 2px < 3px) { }\n@media (width <) { }\n"
           + "@media (1px<width<=2px), (2px >= width > 1px), (width = 1px), (1px = width), (min-width: 1px) { }",
       "1:9:E: \"max-width\" needs a value: write (max-width: ...)\n"
           + "2:17:E: the two comparisons around \"width\" must point the same way: a < width < b, or a > width > b\n"
           + "3:15:E: the two comparisons around \"width\" must point the same way: a < width < b, or a > width > b\n"
           + "4:9:E: expected a comparison such as \">=\" between \"width\" and its value\n"
           + "5:17:E: unexpected \"=\" in a media feature\n"
           + "6:21:E: with two comparisons, \"width\" stands between them: a < width < b\n"
           + "7:27:E: a media feature takes at most two comparisons, around its name\n"
           + "8:16:E: a value is missing after the comparison"},
      {"@counter-style none { system: cyclic; symbols: a; }\n@counter-style Disc { system: cyclic; symbols: a; }\n"
           + "@counter-style a b { system: cyclic; symbols: a; }\n@property x { syntax: '*'; inherits: false; }\n"
           + "@property --x y { syntax: '*'; inherits: false; }\n@counter-style --ok, @counter-style thumbs { }",
       "1:16:E: @counter-style: \"none\" cannot be defined anew, or the rule is ignored\n"
           + "2:16:E: @counter-style: \"Disc\" cannot be defined anew, or the rule is ignored\n"
           + "3:18:E: @counter-style needs a name, such as thumbs, and only that, or it is ignored\n"
           + "4:11:E: @property needs a custom property name, such as --x: \"x\" does not start with \"--\"\n"
           + "5:15:E: @property needs a custom property name, such as --x, and only that, or it is ignored\n"
           + "6:20:E: @counter-style needs a name, such as thumbs, and only that, or it is ignored"},
      {".a { @font-face { font-family: x; src: url(x); } @keyframes k { } @page { } @property --p { } }\n"
           + ".b { @media print { color: red; } @supports (gap: 0) { } @container (width > 1px) { } @layer l { } "
           + "@scope (.c) { } @starting-style { opacity: 0; } }",
       "1:6:E: @font-face cannot stand inside a style rule, or it is ignored; only @media, @supports, @container, "
           + "@layer, @scope and @starting-style can\n"
           + "1:50:E: @keyframes cannot stand inside a style rule, or it is ignored; only @media, @supports, @container, "
           + "@layer, @scope and @starting-style can\n"
           + "1:67:E: @page cannot stand inside a style rule, or it is ignored; only @media, @supports, @container, "
           + "@layer, @scope and @starting-style can\n"
           + "1:77:E: @property cannot stand inside a style rule, or it is ignored; only @media, @supports, @container, "
           + "@layer, @scope and @starting-style can"},
      // A NUL is a U+FFFD, a character of a name.
      {"a\u0000b { color: red }\nc { col\u0000r: red }", "2:5:E: unknown property \"col\uFFFDr\"; did you mean \"color\"?"},
      {".a { color: var(x); }\n.b { margin: 0 var(); }\n.c { color: var(--x red); }\n.d { color: var(--x, var(y)); }\n"
           + ".e { color: var(--x) red; width: var(--w,); color: VAR(--y, blue) !important; }",
       "1:13:E: color: var() needs a custom property name, such as var(--gap)\n"
           + "2:16:E: margin: var() needs a custom property name, such as var(--gap)\n"
           + "3:21:E: color: only \",\" and a fallback may follow the name in var()\n"
           + "4:22:E: color: var() needs a custom property name, such as var(--gap)"},
      {".a { width: calc(1px + ); height: calc(2px -); }",
       "1:22:E: width: a value is missing after \"+\"\n1:44:E: height: a value is missing after \"-\""},
      {"a:has(:has(b)) { }\n::slotted(a b) { }\n:host(.a > .b) { }\n::slotted(a, b) { }\n::part(a, b) { }\n"
           + ":host(.dark) ::slotted(span.x), :host-context(body.rtl), ::part(label icon), a:has(> b:not(:has-slotted)) { }",
       "1:7:E: \":has()\" cannot stand inside \":has()\"\n"
           + "2:13:E: \"::slotted()\" takes one compound selector, such as span.note, without combinators\n"
           + "3:10:E: \":host()\" takes one compound selector, such as span.note, without combinators\n"
           + "4:12:E: \"::slotted()\" takes one compound selector, such as span.note, not a list\n"
           + "5:9:E: \"::part()\" takes names of parts, with spaces between them, not \",\""},
      {"@media screan { }", "1:8:W: unknown media type \"screan\"; did you mean \"screen\"? (it matches nothing)"},
      {"@font-face { font-display: swapp; }",
       "1:28:E: font-display: unknown value \"swapp\"; did you mean \"swap\"?"},
      {"@font-face { font-family: X; }\n@font-face { src: url(x.woff); font-display: swap; }\n@font-face { }",
       "1:1:E: @font-face needs a src descriptor, or it is ignored\n"
           + "2:1:E: @font-face needs a font-family descriptor, or it is ignored"},
      {"@font-face { font-famly: x; }",
       "1:14:E: unknown descriptor \"font-famly\" in @font-face; did you mean \"font-family\"?"},
      {"[data-x=1.5] { }\ninput[value ^= #a] { }",
       "1:9:E: the value \"1.5\" must be quoted: [data-x=\"1.5\"]\n2:16:E: the value \"#a\" must be quoted: [value^=\"#a\"]"},
      {"li:nth-child(2n+) { }", "1:14:E: \"2n+\" is not an An+B formula (such as 2n+1, odd or even)"},
      {"li:nth-child(2 n) { }\nli:nth-child(+ n) { }\nli:nth-child(3 + 1) { }",
       "1:14:E: \"2 n\" is not an An+B formula (such as 2n+1, odd or even)\n"
           + "2:14:E: \"+ n\" is not an An+B formula (such as 2n+1, odd or even)\n"
           + "3:14:E: \"3 + 1\" is not an An+B formula (such as 2n+1, odd or even)"},
      {"a::before.b { }\np::first-line[title] { }\na::after#x, a::after:hover { }\na.b::before:hover { }\n"
           + "a:before.b { }\na:after::before { }\na:first-letter:hover, a.b:after { }\n"
           + "a::before:not(:hover).c { }\na:is(.x:after).d { }",
       "1:10:E: \".b\" cannot follow \"::before\": write it before the pseudo-element\n"
           + "2:14:E: \"[title]\" cannot follow \"::first-line\": write it before the pseudo-element\n"
           + "3:9:E: \"#x\" cannot follow \"::after\": write it before the pseudo-element\n"
           + "5:9:E: \".b\" cannot follow \":before\": write it before the pseudo-element\n"
           + "6:8:E: \"::before\" cannot follow \":after\" in one selector\n"
           + "8:22:E: \".c\" cannot follow \"::before\": write it before the pseudo-element"},
      {".a { -webkit-colr: red; }", "1:6:W: unknown vendor-prefixed property \"-webkit-colr\""},
      {"a::-webkit-unknown-part { }", "1:2:W: unknown vendor-prefixed pseudo-element \"::-webkit-unknown-part\""},
      {".a { color: red; } }", "1:20:E: unexpected \"}\""},
      {".a { color red; }", "1:6:E: expected \":\" after \"color\""},
      {".a { line-height: 1,5; margin: 0,75em; width: 1,5em; }",
       "1:19:E: line-height: \"1,5\": a decimal point is written \".\", not \",\"\n"
           + "1:32:E: margin: \"0,75em\": a decimal point is written \".\", not \",\"\n"
           + "1:47:E: width: \"1,5em\": a decimal point is written \".\", not \",\""},
      {"@font-face { font-family: X; src: url(x.woff); font-weight: 100,200,300; }",
       "1:64:E: font-weight: \",\" is not valid here; expected <number>, normal or bold"},
      {".a { color: red !important !important; }", "1:17:E: color: \"!important\" is written twice"},
      {"@keyframes k { from { opacity: 0 !important; } }\n@font-face { font-family: X ! important; }",
       "1:34:E: opacity: \"!important\" is not allowed in a keyframe; the declaration is dropped\n"
           + "2:29:E: font-family: \"!important\" is not allowed on a descriptor; @font-face drops the declaration"},
      {"@import url(a.css);\n.a {}\n@import url(b.css);",
       "3:1:E: @import must come before all other rules (but @charset and @layer), or it is ignored"},
      {"@import url(a.css) supports();\n@import url(b.css) supports( );\n@import url(c.css) supports(display: grid);",
       "1:20:E: supports() needs a condition or a declaration\n2:20:E: supports() needs a condition or a declaration"},
      {".a { width: }", "1:6:E: width: the value is missing"},
      {".a { font: 12px; }",
       "1:16:E: font: the value is incomplete; expected \"/\", <string>, <custom-ident>, \"generic()\", serif or sans-serif"},
      {"@keyframes k { 110% { } }",
       "1:16:E: a keyframe selector is from, to or a percentage from 0% to 100%, not \"110%\""},
      {"a, , b { }", "1:4:E: an empty selector in a selector list"},
      {"color: red;", "1:1:E: a declaration (\"color:\") cannot stand here, outside a style rule"},
      {"a:start { }", "1:2:E: unknown pseudo-class \":start\""},
      {"col.x || td { }\ncol||td, :is(col || th) { }",
       "1:7:W: \"||\", the column combinator, is only in a draft of CSS; browsers may not support it yet"},
      {".a { background-image: linear-gradient(top, #fff, #000); }",
       "1:40:E: background-image: unknown value \"top\"; did you mean \"to\"?"},
      {"/* a comment left open\n.a { color: red; }\n/* the next one */\n.b { }",
       "1:1:W: this comment holds another \"/*\": was it meant to end before it?"},
      {"@custom-media narrow (width < 40em);", "1:15:E: @custom-media needs a name that starts with \"--\""},
      {".a { cursor: url(a.png) pointer; }", "1:25:E: cursor: unknown value \"pointer\""},
      {".a { content: counter(n, symbols(cycle '*')); }", "1:34:E: content: unknown value \"cycle\"; did you mean \"cyclic\"?"},
      {".a { word-wrap: anywhere-else; }", "1:17:E: word-wrap: unknown value \"anywhere-else\""},
      {".a { filter: blur(red); }", "1:19:E: filter: unknown value \"red\""},
      {".a { clip-path: shape(from 0 0, jump to 1px 1px); }", "1:33:E: clip-path: unknown value \"jump\""},
      {"@font-face { font-family: X; src: url(x.woff2) format(woff3); }",
       "1:55:E: src: unknown value \"woff3\"; did you mean \"woff2\"?"},
      {".a { width: calc-size(auto, siz + 1px); }", "1:29:E: width: unknown value \"siz\"; did you mean \"size\"?"},
      {"@media (min-width: 600) { }", "1:20:E: min-width: \"600\" needs a unit, such as 600px"},
      {"@media (400px <= width <= 70) { }", "1:27:E: width: \"70\" needs a unit, such as 70px"},
      {"@media (orientation: landscpe) { }", "1:22:E: orientation: unknown value \"landscpe\"; did you mean \"landscape\"?"},
      {"@media (prefers-contrast: high) { }",
       "1:27:E: prefers-contrast: unknown value \"high\"; it takes no-preference, more, less, custom"},
      {"@media (min-aspect-ratio: 16/x) { }", "1:30:E: min-aspect-ratio: a ratio is two numbers, such as 16/9"},
      {"@media (min-resolution: 2) { }", "1:25:E: min-resolution: \"2\" is not valid here; expected <resolution>"},
      {"@container (inline-size > 10pz) { }", "1:27:E: inline-size: unknown unit \"pz\" in \"10pz\"; did you mean \"px\"?"},
      {".a { background-clip: padding; }", "1:23:E: background-clip: unknown value \"padding\""},
      {".a { color: rgb(from red q g b); }", "1:26:E: color: unknown value \"q\""},
      {".a { color: oklch(from red l c); }", "1:31:E: color: the value is incomplete; expected a channel"},
      {".a { color: lab(from bleu l a b); }", "1:22:E: color: unknown value \"bleu\"; did you mean \"blue\"?"},
      {".a { color: lab(from red calc(l + x) a b); }", "1:35:E: color: \"x\" is not a number, a quantity or a constant"},
      {".a { -webkit-mask-box-image: url(m.svg) 10 strech; }", "1:44:E: -webkit-mask-box-image: unknown value \"strech\"; did you mean \"stretch\"?"},
      {".a { -moz-force-broken-image-icon: 2; }", "1:36:E: -moz-force-broken-image-icon: \"2\" is not valid here; expected 0 or 1"},
      {".a { font-size: 2em\nh2 { color: red; } }", "2:1:E: missing \";\" or \"}\" before \"h2\": the declaration \"font-size:\" runs into this rule"},
      {".a { color:red\n  h2 { } }", "2:3:E: missing \";\" or \"}\" before \"h2\": the declaration \"color:\" runs into this rule"},
      {".a { object-position: 10px 20px 30px; }", "1:33:E: object-position: too many values: \"30px\" and what follows are not part of a valid object-position"},
      // A value is checked against each property's own grammar, and a fault repeated is reported each time.
      {".a { width: auto; color: auto; }", "1:26:E: color: unknown value \"auto\""},
      {".a { color: bleu; } .b { color: bleu; }",
       "1:13:E: color: unknown value \"bleu\"; did you mean \"blue\"?\n1:33:E: color: unknown value \"bleu\"; did you mean \"blue\"?"},
      {".a { }\n\n  { color: blue; } .c { & { } {} }",
       "3:3:E: a selector is missing\n3:31:E: a selector is missing"},
      {".a { margin-right: calc(-1 * 0); }", "1:20:E: margin-right: \"calc(-1 * 0)\" gives a number, which is not valid here"},
      {".a { transition-delay: calc(1px + 2px); }", "1:24:E: transition-delay: \"calc(1px + 2px)\" gives a length, which is not valid here"},
      {".a { color: red !importnt; width: var(--w) ! imprtant; margin: 0 !foo; color: red !ie; }",
       "1:17:E: color: \"!importnt\" is not a priority; did you mean \"!important\"?\n"
           + "1:44:E: width: \"!imprtant\" is not a priority; did you mean \"!important\"?\n"
           + "1:66:E: margin: \"!foo\" is not a priority; only \"!important\" may follow a value"},
      {".a { perspective: 1000; }", "1:19:E: perspective: \"1000\" is not valid here; expected <length> or none"},
      {".a { -webkti-transition: none; -js-display: flex; #zoom: 1; -ms-writing-mode: bt-lr; } "
           + ".b { #main:hover { color: red; } } @-ms-viewport { max-zoom: 1; }",
       "1:6:E: unknown property \"-webkti-transition\"; did you mean \"-webkit-transition\"?\n"
           + "1:32:W: unknown vendor-prefixed property \"-js-display\""},
      {"@font-face { font-family: X; src: url(x.woff); -webkit-font-smoothing: antialiased; font-dispaly: swap; }",
       "1:48:W: unknown vendor-prefixed descriptor \"-webkit-font-smoothing\" in @font-face\n"
           + "1:85:E: unknown descriptor \"font-dispaly\" in @font-face; did you mean \"font-display\"?"},
      {"@media (not(hover)) { } @media (hover) and (or(color)) { } .a { line-height: calc(1s + 2s); height: 3px\\0/ x; }",
       "1:9:W: \"not(\" is a function, never true: write \"not (\" with a space\n"
           + "1:45:W: \"or(\" is a function, never true: write \"or (\" with a space\n"
           + "1:78:E: line-height: \"calc(1s + 2s)\" gives a time, which is not valid here\n"
           + "1:101:E: height: unknown unit \"px\ufffd\" in \"3px\\0\"; did you mean \"px\"?"},
      {".a { clip-path: ellipse(10%); }", "1:28:E: clip-path: the value is incomplete; expected <length-percentage>, closest-corner, closest-side, farthest-corner or farthest-side"},
      {"@layer a;\n@import \"a.css\";\n@namespace svg url(x);\n@import \"b.css\";\n.a { }\n@namespace z url(z);",
       "4:1:E: @import must come before all other rules (but @charset and @layer), or it is ignored\n"
           + "6:1:E: @namespace must come before all other rules (but @charset, @import and @layer), or it is ignored"},
      {"a:is() { } b:not() { } c:window-inactive { } ::selection:window-inactive { }",
       "1:3:W: \"is()\" is empty: it matches nothing\n1:14:E: \"not()\" needs a selector\n"
           + "1:25:E: unknown pseudo-class \":window-inactive\""},
      {"@function --f(--x) { reslt: var(--x); color: red; .a { } } @function rem($px) { } "
           + "@function --g() foo { } .a { opacity: progress(5px, 0%); }",
       "1:22:E: unknown descriptor \"reslt\" in @function; only \"result\" and custom properties stand here; did you mean \"result\"?\n"
           + "1:39:E: unknown descriptor \"color\" in @function; only \"result\" and custom properties stand here\n"
           + "1:51:E: a rule cannot stand inside @function, but @media, @supports and @container\n"
           + "1:70:E: @function needs a name and its parameters: --name( ... )\n"
           + "1:99:E: unexpected \"foo\" after the parameters of @function; only \"returns\" and a type may follow\n"
           + "1:137:E: opacity: progress() takes three arguments: value, start, end"},
    };
    for (String[] c : cases) assertEquals(c[1], Sheets.joined(c[0]), c[0]);
  }

  @Test
  void todaysCssAndYesterdaysGiveNoFinding() throws IOException {
    for (String name : new String[] {"modern.css", "legacy.css"}) {
      assertEquals(Collections.emptyList(), Sheets.findings(Files.readAllBytes(sheet(name))), name);
    }
  }

  @Test
  void validValuesThatNeedCare() {
    String[] valid = {
      ".a { --x: ; --y: {a:b}; --z: 1px !important; }",
      ".a { width: var(--w, 10px); color: env(safe-area-inset-top) red; }",
      ".a { margin: inherit; padding: revert-layer; color: INITIAL; }",
      ".a { position: -webkit-sticky; display: -webkit-box; width: -moz-calc(100% - 1px); }",
      ".a { *zoom: 1; _height: 1px; width: 100px\\9; filter: alpha(opacity=50); "
          + "-ms-filter: \"progid:DXImageTransform.Microsoft.Alpha(Opacity=50)\"; }",
      ".a { background: url(a.png) no-repeat 0 0 / 10px 10px, #fff; clip: rect(0 0 0 0); }",
      ".a { grid-template-areas: \"a b\" \"c d\"; grid-area: 1 / 2 / 3 / 4; grid-template-columns: [full-start] 1fr [full-end]; }",
      ".a { font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", Roboto; }",
      "@media only screen and (-webkit-min-device-pixel-ratio: 2), (min-resolution: 192dpi) { }",
      "@media (400px <= width <= 700px) { } @media not all and (monochrome) { }",
      "li:nth-child( 2n + 1 ), li:nth-child(-n+ 3), li:nth-child(+n), li:nth-last-child(2n -1 of .a), li:nth-child(n- 1) { }",
      "@media not (pointer: coarse) { } @media (not (hover)) and (color) { } @media not ((hover: hover) or (pointer: fine)) { }",
      "::-webkit-scrollbar-button:horizontal:decrement:hover, ::-webkit-scrollbar-thumb:window-inactive { }",
      ".a { background-image: -webkit-linear-gradient(top, #fff 0%, #000 100%); "
          + "background-image: -o-linear-gradient(45deg, red, blue); "
          + "background: -moz-linear-gradient(center top, rgba(0,0,0,.5), transparent 50%); "
          + "background: -webkit-radial-gradient(center, ellipse cover, #fff 0%, #000 100%); "
          + "background-image: -webkit-gradient(linear, left top, left bottom, from(#fff), color-stop(0.5, red), to(#000)); "
          + "background-image: -webkit-gradient(radial, 50% 50%, 0, 50% 50%, 10, from(#fff), to(#000)); }",
      "@custom-media --narrow (width < 40em); @custom-media --never false; @media (--narrow) and (hover) { }",
      ".a { width: 7ch\\0; height: 1px\\0/; filter: FlipH; text-decoration-skip: ink edges; writing-mode: tb-rl; }",
      "/*\n  /*rtl:begin:ignore*/\n.a { left: 0; }",
      ".a { -moz-appearance: textarea; -ms-user-select: all; -ms-grid-row: 1; -ms-grid-column-span: 2; "
          + "-ms-grid-row-align: center; position: -ms-device-fixed; filter: dropshadow(color=#fff, offx=0, offy=1); }",
      ".a { height: -webkit-fill-available; max-width: -moz-available; width: stretch; "
          + "-webkit-column-break-inside: avoid; vertical-align: -webkit-baseline-middle; }",
      ".a { cursor: url(a.png), pointer; cursor: url(a.cur) 2 3, url(b.png), auto; }",
      ".a { outline: 5px auto -webkit-focus-ring-color; -webkit-padding-start: 0; -moz-margin-end: 1em; }",
      "@supports not (display: grid) { } @supports (display: flex) or (display: -webkit-box) { }",
      "@layer a.b, c; @layer { .x { } }",
      "@namespace svg url(http://www.w3.org/2000/svg); a[href^='http'], a[target=_blank i], [data-x], svg|a, *|* { }",
      ".a { & > .b { } > .c { } + .d { } ~ .e { } .f & { } }",
      ":root:has(:checked) .a:is(:hover, :focus-within)::after { content: \"\\201C\"; }",
      "@page :left { margin-left: 3cm; @top-center { content: \"x\"; } }",
      ".a { transform: translate(-50%, -50%) rotate(.5turn); transition: all 0s; }",
      ".a { color: rgb(255 0 0 / calc(1 / 2)); width: calc((100% - 2rem) / 3); }",
      ".a { content: counter(n, symbols(cyclic '*' '+')); list-style: symbols(numeric '0' '1'); }",
      ".a { word-wrap: anywhere; -moz-border-radius-topleft: 4px 2px; "
          + "display: -moz-inline-stack; filter: mask(); } :-moz-handler-blocked { }",
      "@media amzn-kf8 { } @media amzn-mobi and (min-width: 1px) { }",
      ".a { color: oklch(from rgba(33, 93, 176, .75) l c h/0); background: rgb(from red r g calc(b / 2) / 50%); "
          + "border-color: hsl(from #fff calc(h + 30deg) s l); outline-color: color(from red srgb r g b / alpha); "
          + "box-shadow: 0 0 0 1px lch(from blue calc(l * .5) c none); }",
      "select, ::picker(select) { appearance: base-select; scrollbar-face-color: #fff; "
          + "-webkit-background-clip: padding; -moz-background-origin: content, border; }",
      ".a { clip-path: shape(from 0 0, line to 100% 0, hline by -10px, vline to bottom, "
          + "curve by -5% 5% with -3% 0%/-5% 2%, smooth to 0 100%, arc by 0% 92% of 46% 46% large cw, close); "
          + "offset-path: shape(evenodd from 10px 10px, move by 1px 2px, line by 3px 4px); }",
      ".a { font: -apple-system-body; height: intrinsic; min-width: min-intrinsic; } "
          + "@media screen\\0 { } @media screen\\9 { } ::-webkit-datetime-edit-meridiem-field { }",
      "@font-face { font-family: Inter; src: url(a.woff2); font-named-instance: 'Regular'; } "
          + ".a:-webkit-drag { overflow: overlay; overflow-y: overlay; }",
      "@font-face { font-family: X; src: url(x.woff2) format(\"woff2\") tech(variations, color-COLRv1), "
          + "url(x.woff) format(woff), local(X); }",
      ".a { width: calc-size(auto, size + 20px); height: calc-size(fit-content, (size + 1px) / 2); "
          + "color: contrast-color(red); width: if(media(width > 600px): 100px; else: 50px); } .a::scroll-button(right) { }",
      "@media (min-width: 0\\0) and (max-width: calc(60em - 1px)), (-o-min-device-pixel-ratio: 3/2), "
          + "(-webkit-min-device-pixel-ratio: 1.5), (min-aspect-ratio: 16 / 9), (min-resolution: 2dppx), (color), "
          + "(min-color: 8), (400px <= width < 60em), (prefers-contrast: more), (display-mode: standalone) { }",
      ".a { -webkit-mask-box-image: url(m.svg) 50% 56% 46% 42%; -webkit-mask-box-image: url(m.svg) 10 fill / 2px round; "
          + "-webkit-mask-box-image-repeat: stretch space; -moz-force-broken-image-icon: 1; text-justify: distribute; pointer-events: bounding-box; }",
      ".a { clip-path: circle(18.75% at 50% 50%); shape-outside: circle(50%); clip-path: ellipse(closest-side farthest-side); "
          + "nav:is(.left, .right) > a > .badge,\n  nav:is(.top) :is(li, div:has(> menu)) > a { inset: 0; } "
          + "a:hover\n  > b, p::before\n  b { } "
          + "-webkit-perspective: 1000; .b::column::scroll-marker { } "
          + "object-position: right 10px top; background: radial-gradient(at right 10px top, red, blue); color: -webkit-link; "
          + "clip-path: ellipse(25% 40% at 50% 50%); clip-path: ellipse(at top); clip-path: circle(closest-side at 10px 20px) border-box; }",
      ".a { line-height: calc(12px - 50%); vertical-align: calc(1em + 10%); text-underline-offset: calc(2px + 5%); "
          + "margin-top: -9px\\0/IE9; top: -2px\\0/IE8+9; padding-bottom: constant(safe-area-inset-bottom); "
          + "padding-top: calc(10px + constant(safe-area-inset-top)); bottom: max(0px, constant(safe-area-inset-bottom)); }",
      "@media screen\\0\nand (max-width: 599px) { .a { color: red; } } p { mso-line-height-rule: exactly; mso-hide: all; "
          + "image-rendering: high-quality; -ms-touch-action: double-tap-zoom; -ms-touch-action: pan-y pinch-zoom double-tap-zoom; font: -webkit-small-control; "
          + "-webkit-text-security: disc; -webkit-locale: \"en\"; } "
          + "input:-webkit-autofill-and-obscured, input:-webkit-autofill-strong-password-viewable { color: red; }",
      "@function --double(--x <length>: 1px) returns <length> { --t: 2; result: calc(var(--x) * var(--t)); "
          + "@media (width > 40em) { @supports (display: grid) { result: 0px; } } } "
          + ".a { width: --double(10px); margin: --gap() auto; height: calc(--double(1px) + 2px); "
          + "opacity: progress(50px, 0px, 100px); scale: calc(progress(1s, 0s, 2s) * 2); } ::search-text { color: red; }",
      // What may be zero or negative where its neighbours may not: a shadow's spread, a transition's delay.
      ".a { box-shadow: 0 0 2px -1px red, inset -1px -1px #000, 0 0 0 1px rgba(0,0,0,.1); text-shadow: -1px 0 0 red; "
          + "transition: opacity .3s ease -1s, transform 1s; tab-size: 2.5; -moz-tab-size: 4; line-height: 0; "
          + "flex: 0 0 auto; column-count: 1; orphans: 1; margin: -2px; width: calc(-10px); "
          + "grid-row: 1 / -1; grid-column: -2 a / span 2; grid-area: auto / span b; "
          + "transition: opacity 1s steps(4, end), color 1s steps(1); }",
      "@property --a { syntax: '*'; inherits: false; } @property --b { syntax: '<length> | auto'; inherits: false; "
          + "initial-value: auto; } @property --c { syntax: \"<color>#\"; inherits: true; initial-value: red, blue; } "
          + "@property --d { syntax: '<transform-list>'; inherits: false; initial-value: rotate(1deg) scale(2); } "
          + "@property --e { syntax: 'big|small'; inherits: false; initial-value: big; } "
          + "@property --f { syntax: '<length-percentage>'; inherits: false; initial-value: calc(1in + 50%); } "
          + "@property --g { syntax: '*'; inherits: false; initial-value: 1em; }",
    };
    for (String css : valid) assertEquals("", Sheets.joined(css), css);
  }

  /**
   * An+B formulas and unicode ranges, whose tokens are not their text: "-n" is one token, "- n"
   * two; "U+1?-2" tokenizes in three pieces.
   */
  @Test
  void formulasAndRangesAreReadAsBrowsersReadThem() {
    String[] formulas = {"odd", "EVEN", "3", "+3", "-3", "n", "N", "+n", "-n", "-N", "\\6e", "2n", "+2n"};
    String[] more = {"2n+1", "2n +1", "2n + 1", "2n+ 1", "2n - 1", "2n -1", "-2n-1", "-n+3", "-n+ 3", "n-1", "n- 1",
      "n -1", "n - 1", "-n- 1", "-n-1", "+n-1", "+n- 1", "+n + 1", "0n+0", " 2n+1 ", "+5", "3N-2", "2n/**/+1"};
    StringBuilder sheet = new StringBuilder();
    for (String[] list : new String[][] {formulas, more}) {
      for (String f : list) sheet.append("li:nth-child(").append(f).append(") { }\n");
    }
    sheet.append("li:nth-last-child(2n -1 of .a) { }\n");
    assertEquals("", Sheets.joined(sheet.toString()), sheet.toString());

    String[] notFormulas = {"- n", "- 2n", "+ n", "+ 2n", "+ 1n", "1 n", "2 n", "2n+-1", "2n + + 1", "n--1", "3n-+1",
      "n- +1", "-n- -1", "+-n", "--n", "+odd", "1.5n", "2n+1.5", "3.0", "2-n", "n +-1", "odds", "n-1 2", "2n + 1 3"};
    for (String f : notFormulas) {
      String css = "li:nth-child(" + f + ") { }";
      assertEquals("1:14:E: \"" + f + "\" is not an An+B formula (such as 2n+1, odd or even)", Sheets.joined(css), css);
    }

    String face = "@font-face { font-family: a; src: local(a); unicode-range: ";
    String[] ranges = {"U+0-7F", "u+4??", "U+??????", "U+10????", "U+0025-00FF", "U+0-10FFFF", "U+10FFFF", "U+1e1",
      "U+1e-2f", "U+0-1, U+AB", "u+a-b", "U+0000-0000"};
    for (String r : ranges) assertEquals("", Sheets.joined(face + r + "; }"), r);
    String[][] badRanges = {
      {"U+1?-2", ""}, {"U+1?2", ""}, {"U+0??????", ""}, {"U+", ""}, {"U+12-", ""}, {"U+12-1234567", ""},
      {"U+110000", ": past U+10FFFF"}, {"U+0-110000", ": past U+10FFFF"}, {"U+2-1", ": it ends before it starts"},
      {"U+FF-1F", ": it ends before it starts"}, {"U+1e-2", ": it ends before it starts"}, {"U+11????", ": it starts past U+10FFFF"},
    };
    for (String[] r : badRanges) {
      assertEquals("1:60:E: unicode-range: bad unicode range \"" + r[0] + "\"" + r[1], Sheets.joined(face + r[0] + "; }"), r[0]);
    }
  }

  // ---- real sheets from Debian packages, each valid and in production use

  /** Real sheets from Debian packages, one path a line; the warm checkers' tests take them too. */
  private static List<String> realSheets() throws IOException {
    List<String> paths = new ArrayList<String>();
    for (String line : Files.readAllLines(sheet("real-sheets.txt"))) {
      if (!line.isEmpty() && !line.startsWith("#")) paths.add(line);
    }
    return paths;
  }

  /** Whole directories of real sheets: every one of them, as the package ships it. */
  private static final String[] REAL_SHEET_DIRECTORIES = {
    "/usr/share/javascript/highlight.js/styles",
    "/usr/share/javascript/codemirror",
    "/usr/share/javascript/jquery-datatables/css",
  };

  /** What real sheets get wrong, which browsers drop: the only findings expected of them. */
  private static List<String> realMistakes(String path) {
    if (path.endsWith("/sphinx_rtd_theme/static/css/theme.css")) {
      return Arrays.asList("4:60752:E: unknown property \"outline-none\"",
          "4:89362:E: padding-left: too many values: \"-4px\" and what follows are not part of a valid padding-left");
    }
    if (path.endsWith("/codemirror/theme/solarized.css")) {
      // Properties of a colour-management draft that no browser took up.
      return Arrays.asList("32:3:E: unknown property \"color-profile\"", "33:3:E: unknown property \"rendering-intent\"");
    }
    return new ArrayList<String>();
  }

  @Test
  void realSheetsGiveNoFalseFinding() throws IOException {
    List<String> paths = realSheets();
    for (String dir : REAL_SHEET_DIRECTORIES) {
      List<String> found = new ArrayList<String>();
      try (java.util.stream.Stream<Path> walk = Files.walk(Paths.get(dir))) {
        walk.filter(Files::isRegularFile).map(Object::toString).filter(n -> n.endsWith(".css")).sorted()
            .forEach(found::add);
      }
      assertTrue(found.size() >= 3, "too few sheets under " + dir + ": " + found.size());
      paths.addAll(found);
    }
    List<String> failures = new ArrayList<String>();
    for (String path : paths) {
      List<String> found = Sheets.findings(Files.readAllBytes(Paths.get(path)));
      if (!found.equals(realMistakes(path))) failures.add(path + ":\n  " + String.join("\n  ", found));
    }
    assertEquals("", String.join("\n", failures));
  }

  /** Each kind of mistake, planted on its own line in a real sheet, is found on that line. */
  @Test
  void mistakesPlantedInARealSheetAreFoundOnTheirLine() throws IOException {
    List<String> lines = Files.readAllLines(Paths.get("/usr/share/javascript/normalize.css/normalize.css"));
    int at = lines.size() / 2;
    while (!lines.get(at - 1).trim().equals("}")) at++;
    String[][] plants = {
      {"misspelt property", ".p { colour: red; }"},
      {"misspelt keyword", ".p { display: blok; }"},
      {"space before a unit", ".p { margin-top: 12 px; }"},
      {"unknown unit", ".p { width: 3pxx; }"},
      {"negative value", ".p { padding: -1em; }"},
      {"bad hex colour", ".p { color: #12345; }"},
      {"too many values", ".p { border-radius: 1px 2px 3px 4px 5px; }"},
      {"fraction for an integer", ".p { order: 1.5; }"},
      {"unknown function", ".p { transform: rotat(45deg); }"},
      {"missing semicolon", ".p { color: red background: blue; }"},
      {"unknown at-rule", "@supprts (display: grid) { }"},
      {"unknown pseudo-class", ".p:frist-child { }"},
      {"unclosed block", ".p { color: red;"},
      {"unclosed string", ".p { content: \"open; }"},
      {"unclosed comment", "/* .p { color: red; }"},
    };
    for (String[] plant : plants) {
      List<String> planted = new ArrayList<String>(lines);
      planted.add(at, plant[1]);
      String text = String.join("\n", planted) + "\n";
      List<String> found = Sheets.findings(text);
      int line = at + 1;
      boolean onLine = false;
      for (String f : found) onLine |= f.startsWith(line + ":");
      assertTrue(onLine, plant[0] + ": expected a finding on line " + line + ", got " + found);
    }
  }

  // ---- bad input: a clear finding, never a crash

  @Test
  void badInputGivesFindingsNotCrashes() {
    assertTimeoutPreemptively(Duration.ofSeconds(30), () -> {
      byte[] garbage = new byte[65536];
      new java.util.Random(7).nextBytes(garbage);
      assertTrue(!Sheets.findings(garbage).isEmpty(), "binary garbage");

      List<String> nul = Sheets.findings("a { color: r\u0000ed; }\u0000");
      assertTrue(!nul.isEmpty(), "NUL bytes");

      byte[] badUtf8 = ".a { content: \"x\"; }\n.b { colr: red; \u00ff }".getBytes(StandardCharsets.ISO_8859_1);
      List<String> bad = Sheets.findings(badUtf8);
      assertEquals("2:17:W: bytes that are not valid UTF-8; read as U+FFFD", bad.get(1));
      assertEquals("2:6:E: unknown property \"colr\"; did you mean \"color\"?", bad.get(0));

      assertTrue(Sheets.joined(".a { background: url(a.png; }").startsWith("1:18:E: unclosed url("));
      String[][] unclosed = {
        {".a { content: \"abc", "1:15:E: unclosed string: no closing \" before the end of the sheet"},
        {".a { /* color: red; }", "1:6:E: unclosed comment: \"/*\" has no \"*/\""},
        {".a { color: red;\n.b { color: blue; }\n", "1:4:E: unclosed block: this \"{\" has no \"}\""},
        // A '[' or '(' left open runs to the end of the sheet; it, not the blocks whose "}" or "{"
        // it took, is what is open, and what it took is not missing a second time.
        {".a { image-renderin[: x; color: red; }\n.b { color: blue; }\n",
         "1:6:E: expected \":\" after \"image-renderin\"\n1:20:E: unclosed \"[\": no \"]\" before the end of the sheet"},
        {".a { width: calc(1px + (2px; }\n.b { content: attr(x); }\n",
         "1:24:E: unclosed \"(\": no \")\" before the end of the sheet"},
        {"a:not(.b { color: red }\np { color: blue }\n", "1:3:E: unclosed \"not(\": no \")\" before the end of the sheet"},
        {"@media (min-width: 600px { a { color: red } }\n", "1:8:E: unclosed \"(\": no \")\" before the end of the sheet"},
        {"@media screen;a b c", "1:1:E: @media needs a block { ... }\n1:15:E: a selector with no \"{\" before the end of the sheet"},
        {".a { f(: x; color: red; }\n",
         "1:6:E: unexpected \"f(\": expected a property name\n1:6:E: unclosed \"f(\": no \")\" before the end of the sheet"},
      };
      for (String[] c : unclosed) assertEquals(c[1], Sheets.joined(c[0]), c[0]);
    });
  }

  /**
   * Pieces of real sheets with a few bytes changed, dropped or put in, each a likely slip (a
   * bracket, a quote, a colon ...): every one gives findings or none, never a throw or a hang.
   */
  @Test
  void mangledRealSheetsNeverThrowOrHang() throws IOException {
    List<byte[]> sources = realSources();
    java.util.Random random = new java.util.Random(20261220);
    assertTimeoutPreemptively(Duration.ofSeconds(60), () -> {
      for (int round = 0; round < 3000; round++) {
        byte[] bytes = mangled(random, sources);
        try {
          Checker.check(bytes);
        } catch (IOException | RuntimeException e) {
          throw new AssertionError("round " + round + ": " + new String(bytes, StandardCharsets.UTF_8), e);
        }
      }
    });
  }

  private static final byte[] SLIPS = "{}()[];:,\"'/*\\@#!.-+%&>~|=<\n 0aZ".getBytes(StandardCharsets.US_ASCII);

  /** A piece of one of {@code sources} with a few characters changed, put in or taken out. */
  private static byte[] mangled(java.util.Random random, List<byte[]> sources) {
    byte[] from = sources.get(random.nextInt(sources.size()));
    int start = random.nextInt(Math.max(1, from.length - 2000));
    byte[] bytes = Arrays.copyOfRange(from, start, Math.min(from.length, start + 1 + random.nextInt(2000)));
    for (int change = 1 + random.nextInt(8); change > 0 && bytes.length > 1; change--) {
      int at = random.nextInt(bytes.length);
      byte slip = SLIPS[random.nextInt(SLIPS.length)];
      switch (random.nextInt(3)) {
        case 0:
          bytes[at] = slip;
          break;
        case 1: {
          byte[] longer = new byte[bytes.length + 1];
          System.arraycopy(bytes, 0, longer, 0, at);
          longer[at] = slip;
          System.arraycopy(bytes, at, longer, at + 1, bytes.length - at);
          bytes = longer;
          break;
        }
        default: {
          byte[] shorter = new byte[bytes.length - 1];
          System.arraycopy(bytes, 0, shorter, 0, at);
          System.arraycopy(bytes, at + 1, shorter, at, bytes.length - at - 1);
          bytes = shorter;
        }
      }
    }
    return bytes;
  }

  private static List<byte[]> realSources() throws IOException {
    List<byte[]> sources = new ArrayList<byte[]>();
    for (String path : new String[] {"/usr/share/javascript/bootstrap5/css/bootstrap.css",
        "/usr/share/javascript/jquery-ui/themes/base/jquery-ui.css"}) {
      sources.add(Files.readAllBytes(Paths.get(path)));
    }
    sources.add(Files.readAllBytes(sheet("modern.css")));
    sources.add(Files.readAllBytes(sheet("legacy.css")));
    return sources;
  }

  @Test
  void helperThreadsGiveTheReportOfOneThread() throws IOException {
    List<byte[]> sources = realSources();
    java.util.Random random = new java.util.Random(7);
    for (int round = 0; round < 3; round++) {
      java.io.ByteArrayOutputStream sheet = new java.io.ByteArrayOutputStream();
      // Rules before the first style rule are checked in order, on the parser's thread.
      sheet.write("@charset \"utf-8\";\n@import url(a.css);\n".getBytes(StandardCharsets.US_ASCII));
      while (sheet.size() < 300 << 10) {
        byte[] piece = mangled(random, sources);
        sheet.write(piece, 0, piece.length);
        // Whatever the piece left open, a comment, a string or a block, ends here.
        byte[] close = "\n*/)]}}\n@import url(late.css);\n".getBytes(StandardCharsets.US_ASCII);
        sheet.write(close, 0, close.length);
      }
      byte[] bytes = sheet.toByteArray();
      List<String> alone = lines(Checker.check(bytes, 0));
      assertTrue(alone.size() > 500, "too few findings to compare: " + alone.size());
      for (int helpers : new int[] {1, 4}) assertEquals(alone, lines(Checker.check(bytes, helpers)), "helpers: " + helpers);
    }
  }

  /** The prefixes declared at the top hold for the rules the helpers take, far below. */
  @Test
  void namespacePrefixesHoldOnEveryThread() throws IOException {
    StringBuilder sheet = new StringBuilder("@namespace svg url(http://www.w3.org/2000/svg);\n@namespace x url(x);\n");
    for (int i = 0; sheet.length() < 200 << 10; i++) {
      sheet.append(".r").append(i).append(" svg|circle, [x|href], *|a, |b { fill: red; }\n");
    }
    sheet.append("math|mi { color: red; }\nSVG|a { color: red; }\n");
    byte[] bytes = sheet.toString().getBytes(StandardCharsets.UTF_8);
    int last = sheet.toString().split("\n", -1).length - 1;
    String undeclared = ":1:E: the namespace prefix \"%s\" is not declared by an @namespace rule";
    List<String> expected = Arrays.asList(":" + (last - 1) + String.format(undeclared, "math"),
        ":" + last + String.format(undeclared, "SVG"));
    for (int helpers : new int[] {0, 1, 4}) assertEquals(expected, lines(Checker.check(bytes, helpers)), "helpers: " + helpers);
  }

  private static List<String> lines(List<Finding> found) {
    List<String> out = new ArrayList<String>(found.size());
    for (Finding f : found) out.add(f.afterPath());
    return out;
  }

  @Test
  void deepNestingIsOneFindingNotAStackOverflow() {
    StringBuilder b = new StringBuilder();
    for (int i = 0; i < 100000; i++) b.append(".a{");
    List<String> found = findings(b.toString());
    assertTrue(found.size() <= 3, found.toString());
    assertTrue(String.join("\n", found).contains("nested more than"), found.toString());

    b.setLength(0);
    b.append(".a { width: ");
    for (int i = 0; i < 100000; i++) b.append("calc(");
    assertTrue(String.join("\n", findings(b.toString())).contains("nested more than"));
  }

  @Test
  void aTenMegabyteLineAndAHundredThousandFindings() {
    assertTimeoutPreemptively(Duration.ofSeconds(60), () -> {
      StringBuilder line = new StringBuilder();
      while (line.length() < 10 << 20) line.append(".a{color:red;margin:0 auto}");
      assertEquals(Collections.emptyList(), findings(line.toString()));

      StringBuilder many = new StringBuilder();
      for (int i = 0; i < 100000; i++) many.append(".a { colr: red; }\n");
      List<String> found = findings(many.toString());
      assertEquals(100000, found.size());
      assertEquals("100000:6:E: unknown property \"colr\"; did you mean \"color\"?", found.get(99999));
    });
  }

  static Path sheet(String name) {
    String dir = System.getProperty("webval.sheets", "css/tests/sheets");
    return Paths.get(dir, name);
  }
}
