package webval.css;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/** The preludes of at-rules: media queries, @supports and @container conditions, @import, @layer ... */
final class Conditions {
  private static final Set<String> MEDIA_TYPES = new HashSet<String>(Arrays.asList(
      "all", "print", "screen", "speech",
      // Kept by browsers but matching nothing any more.
      "tty", "tv", "projection", "handheld", "braille", "embossed", "aural",
      // Kindle's readers, at which e-book sheets aim their own rules.
      "amzn-kf8", "amzn-mobi"));

  /** Media features compared by size, which also take min- and max- prefixes. */
  private static final Set<String> RANGE_FEATURES = new HashSet<String>(Arrays.asList(
      "width", "height", "aspect-ratio", "resolution", "color", "color-index", "monochrome",
      "device-width", "device-height", "device-aspect-ratio", "horizontal-viewport-segments",
      "vertical-viewport-segments", "-webkit-device-pixel-ratio", "-moz-device-pixel-ratio",
      "device-pixel-ratio", "-o-device-pixel-ratio", "-webkit-transform-3d",
      // The 3D transforms draft's own feature, written beside its prefixed form.
      "transform-3d"));
  private static final Set<String> DISCRETE_FEATURES = new HashSet<String>(Arrays.asList(
      "orientation", "scan", "grid", "update", "overflow-block", "overflow-inline", "color-gamut",
      "pointer", "hover", "any-pointer", "any-hover", "prefers-reduced-motion",
      "prefers-reduced-transparency", "prefers-contrast", "prefers-color-scheme", "prefers-reduced-data",
      "forced-colors", "inverted-colors", "scripting", "display-mode", "dynamic-range",
      "video-dynamic-range", "environment-blending", "device-posture", "-ms-high-contrast",
      "-moz-touch-enabled", "-webkit-transform-2d", "-webkit-animation", "-webkit-transition",
      "-moz-windows-theme", "-moz-platform"));
  /** What each feature's value is: a kind of quantity, or the keywords it takes. */
  private static final java.util.Map<String, String> FEATURE_VALUES = new java.util.HashMap<String, String>();

  static {
    String[][] table = {
      {"<length>", "width height device-width device-height inline-size block-size"},
      {"<ratio>", "aspect-ratio device-aspect-ratio"},
      {"<resolution>", "resolution"},
      {"<integer>", "color color-index monochrome grid horizontal-viewport-segments vertical-viewport-segments"},
      {"<number-or-ratio>", "-webkit-device-pixel-ratio -moz-device-pixel-ratio device-pixel-ratio -o-device-pixel-ratio"},
      {"portrait landscape", "orientation"},
      {"interlace progressive", "scan"},
      {"none slow fast", "update"},
      {"none scroll paged", "overflow-block"},
      {"none scroll", "overflow-inline"},
      {"srgb p3 rec2020", "color-gamut"},
      {"none coarse fine", "pointer any-pointer"},
      {"none hover", "hover any-hover"},
      {"no-preference reduce", "prefers-reduced-motion prefers-reduced-transparency prefers-reduced-data"},
      {"no-preference more less custom", "prefers-contrast"},
      {"light dark", "prefers-color-scheme"},
      {"none active", "forced-colors"},
      {"none inverted", "inverted-colors"},
      {"none initial-only enabled", "scripting"},
      {"fullscreen standalone minimal-ui browser picture-in-picture window-controls-overlay", "display-mode"},
      {"standard high", "dynamic-range video-dynamic-range"},
    };
    for (String[] row : table) for (String f : row[1].split(" ")) FEATURE_VALUES.put(f, row[0]);
  }

  private static final Set<String> CONTAINER_FEATURES = new HashSet<String>(Arrays.asList(
      "width", "height", "inline-size", "block-size", "aspect-ratio", "orientation"));

  private final Findings findings;
  private boolean failed;

  Conditions(Findings findings) {
    this.findings = findings;
  }

  private void error(int at, String message) {
    if (failed) return;
    failed = true;
    findings.error(at, message);
  }

  private static List<Syntax.Value> significant(List<Syntax.Value> values) {
    return Values.significant(values);
  }

  private static int end(List<Syntax.Value> values, Token fallback) {
    return values.isEmpty() ? fallback.end : values.get(values.size() - 1).end;
  }

  private static List<List<Syntax.Value>> splitCommas(List<Syntax.Value> values) {
    List<List<Syntax.Value>> parts = new ArrayList<List<Syntax.Value>>();
    List<Syntax.Value> current = new ArrayList<Syntax.Value>();
    for (Syntax.Value v : values) {
      if (v.type() == Token.COMMA) {
        parts.add(current);
        current = new ArrayList<Syntax.Value>();
      } else if (v.type() != Token.WHITESPACE) {
        current.add(v);
      }
    }
    parts.add(current);
    return parts;
  }

  // ---- media queries

  void mediaQueryList(List<Syntax.Value> prelude, Token at) {
    failed = false;
    List<Syntax.Value> all = significant(prelude);
    if (all.isEmpty()) return;
    List<Token> commas = new ArrayList<Token>();
    for (Syntax.Value v : prelude) if (v.type() == Token.COMMA) commas.add(v.token);
    List<List<Syntax.Value>> queries = splitCommas(prelude);
    for (int i = 0; i < queries.size(); i++) {
      List<Syntax.Value> query = queries.get(i);
      if (query.isEmpty()) {
        // At the comma that ends it, or at the last one when the list ends with a comma.
        Token comma = commas.get(Math.min(i, commas.size() - 1));
        error(comma.start, "an empty media query in the list of @" + at.value);
        return;
      }
      mediaQuery(query);
      if (failed) return;
    }
  }

  private void mediaQuery(List<Syntax.Value> q) {
    Syntax.Value first = q.get(0);
    // "not (hover)" is a negated condition; "not print" a negated media type.
    boolean negatedCondition = first.token.isIdent("not") && (q.size() == 1 || q.get(1).type() != Token.IDENT);
    if (first.type() == Token.IDENT && !negatedCondition) {
      int i = 0;
      if (first.token.isIdent("only") || (first.token.isIdent("not") && q.size() > 1 && q.get(1).type() == Token.IDENT)) i++;
      if (i < q.size() && q.get(i).type() == Token.IDENT) {
        Syntax.Value type = q.get(i);
        String name = type.token.value.toLowerCase(Locale.ROOT);
        if (name.equals("and") || name.equals("or") || name.equals("not") || name.equals("only")) {
          error(type.token.start, "\"" + type.token.value + "\" cannot stand here in a media query");
          return;
        }
        // "\0screen", "screen\0" and "screen\9": the hacks that only IE 6 to 10 read, and every
        // other browser drops on purpose. The escape takes the white space after it, and with it
        // may take what follows: "screen\0 and (...)" reads as the one name "screen\uFFFDand".
        char last = name.charAt(name.length() - 1);
        if (name.indexOf('\uFFFD') >= 0 || last == '\t') return;
        if (!MEDIA_TYPES.contains(name)) {
          String meant = Suggest.closest(name, MEDIA_TYPES);
          findings.warning(type.token.start, "unknown media type \"" + type.token.value + "\""
              + (meant != null ? "; did you mean \"" + meant + "\"?" : "") + " (it matches nothing)");
        }
        i++;
        if (i == q.size()) return;
        if (!q.get(i).token.isIdent("and")) {
          error(q.get(i).token.start, "expected \"and\" after the media type, not " + Values.describe(q.get(i)));
          return;
        }
        condition(q.subList(i + 1, q.size()), false, q.get(i).end, RANGE_FEATURES, DISCRETE_FEATURES, "media");
        return;
      }
    }
    condition(q, true, first.token.start, RANGE_FEATURES, DISCRETE_FEATURES, "media");
  }

  /** not X | X [and X]* | X [or X]*, where X is a parenthesised feature, condition or function. */
  private void condition(List<Syntax.Value> c, boolean orAllowed, int at, Set<String> range,
                         Set<String> discrete, String what) {
    if (c.isEmpty()) {
      error(at, "a condition is missing");
      return;
    }
    int i = 0;
    if (c.get(0).token.isIdent("not")) {
      if (c.size() != 2) {
        error(c.size() < 2 ? c.get(0).end : c.get(2).token.start,
            c.size() < 2 ? "\"not\" with no condition after it" : "after \"not (...)\", use parentheses to combine more");
        return;
      }
      inParens(c.get(1), range, discrete, what);
      return;
    }
    String joiner = null;
    for (;;) {
      inParens(c.get(i), range, discrete, what);
      if (failed) return;
      i++;
      if (i == c.size()) return;
      joiner = joinWord(c, i, joiner, orAllowed);
      if (joiner == null) return;
      i++;
    }
  }

  /** The "and" or "or" at c[i] that joins two conditions; null, reported, when it is wrong. */
  private String joinWord(List<Syntax.Value> c, int i, String joiner, boolean orAllowed) {
    Syntax.Value word = c.get(i);
    String w = word.type() == Token.IDENT ? word.token.value.toLowerCase(Locale.ROOT) : "";
    if (!w.equals("and") && !(w.equals("or") && orAllowed)) {
      error(word.token.start, "expected \"and\"" + (orAllowed ? " or \"or\"" : "") + ", not " + Values.describe(word));
      return null;
    }
    if (joiner != null && !joiner.equals(w)) {
      error(word.token.start, "\"and\" and \"or\" cannot be mixed without parentheses");
      return null;
    }
    if (i + 1 == c.size()) {
      error(word.end, "\"" + word.token.value + "\" with no condition after it");
      return null;
    }
    return w;
  }

  private void inParens(Syntax.Value x, Set<String> range, Set<String> discrete, String what) {
    if (x.isFunction()) {
      String f = x.token.value.toLowerCase(Locale.ROOT);
      // style(), scroll-state() of @container, and functions yet unknown, which are false.
      if (f.equals("style") || f.equals("scroll-state") || what.equals("media")) return;
      return;
    }
    if (!x.isBlock(Token.LEFT_PAREN)) {
      error(x.token.start, "expected a condition in parentheses, not " + Values.describe(x));
      return;
    }
    List<Syntax.Value> in = significant(x.children);
    if (in.isEmpty()) {
      error(x.token.start, "empty parentheses in a " + what + " condition");
      return;
    }
    Syntax.Value head = in.get(0);
    if (head.isBlock(Token.LEFT_PAREN) || head.token.isIdent("not")) {
      condition(in, true, x.token.start, range, discrete, what);
      return;
    }
    // "(--narrow)": a query named by @custom-media.
    if (what.equals("media") && in.size() == 1 && head.type() == Token.IDENT && head.token.value.startsWith("--")) return;
    // "(not(hover))": without a space, "not(" is a function; browsers keep the rule, which never applies.
    String word = head.isFunction() ? head.token.lower() : "";
    if (in.size() == 1 && (word.equals("not") || word.equals("and") || word.equals("or"))) {
      findings.warning(head.token.start, "\"" + head.token.value + "(\" is a function, never true: write \""
          + head.token.value + " (\" with a space");
      return;
    }
    feature(x, in, range, discrete);
  }

  private void feature(Syntax.Value parens, List<Syntax.Value> in, Set<String> range, Set<String> discrete) {
    // (name), (name: value), (name op value), (value op name), (value op name op value)
    int nameAt = -1;
    for (int i = 0; i < in.size(); i++) {
      if (in.get(i).type() == Token.IDENT && !isValueIdent(in.get(i))) {
        nameAt = i;
        break;
      }
    }
    if (nameAt < 0) {
      error(parens.token.start, "a media feature needs a name, such as (width >= 600px)");
      return;
    }
    Syntax.Value name = in.get(nameAt);
    String n = name.token.value.toLowerCase(Locale.ROOT);
    boolean plain = nameAt == 0 && (in.size() == 1 || in.get(1).type() == Token.COLON);
    String base = n;
    if (plain && (n.startsWith("min-") || n.startsWith("max-"))) base = n.substring(4);
    else if (plain && (n.startsWith("-webkit-min-") || n.startsWith("-webkit-max-"))) base = "-webkit-" + n.substring(12);
    else if (plain && (n.startsWith("min--moz-") || n.startsWith("max--moz-"))) base = n.substring(4);
    else if (plain && (n.startsWith("-o-min-") || n.startsWith("-o-max-"))) base = "-o-" + n.substring(7);
    boolean isRange = range.contains(base);
    boolean isDiscrete = discrete.contains(n);
    // "(max-width 600px)": a known name and a value with nothing between them.
    if (nameAt == 0 && in.size() > 1 && in.get(1).type() != Token.COLON && !isComparison(in.get(1))) {
      String prefixless = n.startsWith("min-") || n.startsWith("max-") ? n.substring(4) : n;
      if (isRange || isDiscrete || range.contains(prefixless)) {
        error(name.token.start, "expected \":\" after \"" + name.token.value + "\"");
        return;
      }
    }
    if (!isRange && !isDiscrete) {
      if (n.startsWith("-")) {
        findings.warning(name.token.start, "unknown vendor-prefixed media feature \"" + name.token.value + "\"");
        return;
      }
      List<String> all = new ArrayList<String>(range);
      all.addAll(discrete);
      String meant = Suggest.closest(n, all);
      error(name.token.start, "unknown media feature \"" + name.token.value + "\""
          + (meant != null ? "; did you mean \"" + meant + "\"?" : ""));
      return;
    }
    if (!base.equals(n) && !isRange) {
      error(name.token.start, "\"" + name.token.value + "\": only range features take min- and max-");
      return;
    }
    if (plain) {
      if (in.size() == 1) {
        // A browser reads "(max-width)" as a fault, not as "any width".
        if (!base.equals(n)) {
          error(name.token.start, "\"" + name.token.value + "\" needs a value: write (" + name.token.value + ": ...)");
        }
        return;
      }
      if (in.size() == 2) {
        error(in.get(1).token.start, "a value is missing after \"" + name.token.value + ":\"");
        return;
      }
      if (isDiscrete && (in.size() != 3 || (in.get(2).type() != Token.IDENT && in.get(2).type() != Token.NUMBER))) {
        error(in.get(2).token.start, "\"" + name.token.value + "\" takes a keyword");
        return;
      }
      featureValue(name.token.value, base, in.subList(2, in.size()));
      return;
    }
    if (!isRange) {
      error(name.token.start, "\"" + name.token.value + "\" is not a range feature: write (" + name.token.value + ": value)");
      return;
    }
    if (n.startsWith("min-") || n.startsWith("max-")) {
      error(name.token.start, "min- and max- cannot be used with a comparison; write (" + n.substring(4) + " >= ...)");
    }
    for (Syntax.Value v : in) {
      if (v.type() == Token.COLON) {
        error(v.token.start, "a feature takes \":\" or a comparison, not both");
        return;
      }
    }
    if (!comparisonsInPlace(in, nameAt, name)) return;
    // The values on either side of the comparisons.
    int from = 0;
    for (int i = 0; i <= in.size(); i++) {
      boolean edge = i == in.size() || i == nameAt || isComparison(in.get(i));
      if (!edge) continue;
      if (i > from) featureValue(name.token.value, base, in.subList(from, i));
      if (failed) return;
      from = i + 1;
    }
  }

  /**
   * "(width >= 600px)", "(600px < width)" or "(400px <= width < 700px)": one comparison beside the
   * name, or two around it that point the same way; "<=" and ">=" written without a space.
   */
  private boolean comparisonsInPlace(List<Syntax.Value> in, int nameAt, Syntax.Value name) {
    List<String> ops = new ArrayList<String>();
    // Where each part between comparisons starts and ends, in `in`.
    List<int[]> parts = new ArrayList<int[]>();
    int from = 0;
    for (int i = 0; i <= in.size(); i++) {
      if (i < in.size() && !isComparison(in.get(i))) continue;
      if (i == from) {
        Syntax.Value at = i < in.size() ? in.get(i) : null;
        error(at != null ? at.token.start : in.get(in.size() - 1).end,
            at != null ? "unexpected \"" + (char) at.token.flag + "\" in a media feature" : "a value is missing after the comparison");
        return false;
      }
      parts.add(new int[] {from, i});
      if (i == in.size()) break;
      Syntax.Value op = in.get(i);
      String written = String.valueOf((char) op.token.flag);
      if (!written.equals("=") && i + 1 < in.size() && in.get(i + 1).token.isDelim('=')
          && in.get(i + 1).token.start == op.token.end) {
        written += "=";
        i++;
      }
      ops.add(written);
      from = i + 1;
    }
    int namePart = -1;
    for (int p = 0; p < parts.size(); p++) {
      if (parts.get(p)[0] <= nameAt && nameAt < parts.get(p)[1]) namePart = p;
    }
    int[] mine = parts.get(namePart);
    boolean alone = mine[1] - mine[0] == 1;
    boolean placed = ops.size() == 1 || namePart == 1;
    if (ops.size() > 2) {
      error(in.get(parts.get(2)[1]).token.start, "a media feature takes at most two comparisons, around its name");
      return false;
    }
    if (!alone) {
      error(in.get(mine[0] == nameAt ? nameAt + 1 : mine[0]).token.start,
          "expected a comparison such as \">=\" between \"" + name.token.value + "\" and its value");
      return false;
    }
    if (!placed) {
      error(name.token.start, "with two comparisons, \"" + name.token.value + "\" stands between them: a < "
          + name.token.value + " < b");
      return false;
    }
    if (ops.size() == 2 && (ops.get(0).charAt(0) != ops.get(1).charAt(0) || ops.get(0).equals("="))) {
      error(name.token.start, "the two comparisons around \"" + name.token.value
          + "\" must point the same way: a < " + name.token.value + " < b, or a > " + name.token.value + " > b");
      return false;
    }
    return true;
  }

  private static boolean isComparison(Syntax.Value v) {
    return v.token.isDelim('<') || v.token.isDelim('>') || v.token.isDelim('=');
  }

  /** A feature's value: a browser reads a query with a value it cannot take as matching nothing. */
  private void featureValue(String name, String base, List<Syntax.Value> value) {
    String wanted = FEATURE_VALUES.get(base);
    if (wanted == null) return;
    Syntax.Value first = value.get(0);
    Token t = first.token;
    if (!wanted.startsWith("<")) {
      String word = t.type == Token.IDENT ? t.value.toLowerCase(Locale.ROOT) : null;
      List<String> words = Arrays.asList(wanted.split(" "));
      if (value.size() == 1 && word != null && words.contains(word)) return;
      String meant = word != null ? Suggest.closest(word, words) : null;
      error(t.start, name + ": unknown value " + Values.describe(first)
          + (meant != null ? "; did you mean \"" + meant + "\"?" : "; it takes " + String.join(", ", words)));
      return;
    }
    // "(min-width: 0\\0)": the hack that only IE 9 reads.
    if (t.value != null && t.value.endsWith("\uFFFD")) return;
    if (t.type == Token.DIMENSION && Units.kind(t.value) == null) {
      String meant = Suggest.closest(t.value, Units.all(), 1);
      error(t.start, name + ": unknown unit \"" + t.value + "\" in " + Values.describe(first)
          + (meant != null ? "; did you mean \"" + meant + "\"?" : ""));
      return;
    }
    boolean ratio = wanted.equals("<ratio>") || wanted.equals("<number-or-ratio>");
    if (ratio && value.size() == 3 && value.get(1).token.isDelim('/')) {
      if (isNumber(value.get(0)) && isNumber(value.get(2))) return;
      error(value.get(isNumber(value.get(0)) ? 2 : 0).token.start, name + ": a ratio is two numbers, such as 16/9");
      return;
    }
    if (value.size() != 1) {
      error(value.get(1).token.start, name + ": one value, " + wanted + ", not more");
      return;
    }
    if (MathCheck.isMath(first)) {
      MathCheck.Kind k = MathCheck.check(first);
      if (k.failed()) error(k.errorAt, name + ": " + k.error);
      return;
    }
    boolean ok;
    switch (wanted) {
      case "<length>":
        ok = Matcher.isLength(t);
        if (!ok && t.type == Token.NUMBER) {
          error(t.start, name + ": \"" + number(t) + "\" needs a unit, such as " + number(t) + "px");
          return;
        }
        break;
      case "<resolution>":
        ok = (t.type == Token.DIMENSION && Units.RESOLUTION.equals(Units.kind(t.value))) || t.isIdent("infinite");
        break;
      case "<integer>":
        ok = t.type == Token.NUMBER && t.integer && t.number >= 0;
        break;
      default:  // a ratio, or a number where one will do
        ok = t.type == Token.NUMBER && t.number >= 0;
        break;
    }
    if (!ok) {
      error(t.start, name + ": " + Values.describe(first) + " is not valid here; expected "
          + wanted.replace("<number-or-ratio>", "<number>"));
    }
  }

  private static boolean isNumber(Syntax.Value v) {
    return v.type() == Token.NUMBER && v.token.number >= 0;
  }

  private static String number(Token t) {
    return t.number == Math.rint(t.number) ? String.valueOf((long) t.number) : String.valueOf(t.number);
  }

  private static boolean isValueIdent(Syntax.Value v) {
    return v.token.isIdent("infinite");
  }

  // ---- @supports

  void supportsCondition(List<Syntax.Value> prelude, Token at) {
    failed = false;
    List<Syntax.Value> c = significant(prelude);
    if (c.isEmpty()) {
      error(at.end, "@supports needs a condition");
      return;
    }
    supports(c, at.end);
  }

  private void supports(List<Syntax.Value> c, int at) {
    if (c.get(0).token.isIdent("not")) {
      if (c.size() != 2) {
        error(c.size() < 2 ? c.get(0).end : c.get(2).token.start, "\"not\" takes one condition in parentheses");
        return;
      }
      supportsInParens(c.get(1));
      return;
    }
    String joiner = null;
    for (int i = 0;; ) {
      supportsInParens(c.get(i));
      if (failed) return;
      i++;
      if (i == c.size()) return;
      joiner = joinWord(c, i, joiner, true);
      if (joiner == null) return;
      i++;
    }
  }

  private void supportsInParens(Syntax.Value x) {
    if (x.isFunction()) return;  // selector(), font-tech(), font-format(), or unknown: false
    if (!x.isBlock(Token.LEFT_PAREN)) {
      error(x.token.start, "expected a condition in parentheses, not " + Values.describe(x));
      return;
    }
    List<Syntax.Value> in = significant(x.children);
    if (in.isEmpty()) {
      error(x.token.start, "empty parentheses in @supports");
      return;
    }
    if (in.get(0).isBlock(Token.LEFT_PAREN) || in.get(0).token.isIdent("not")) {
      supports(in, x.token.start);
      return;
    }
    // A declaration to test: its shape only, since testing for what is unknown is the point.
    if (in.get(0).type() == Token.IDENT && in.size() >= 2 && in.get(1).type() == Token.COLON) return;
    if (in.get(0).isFunction()) return;
    error(in.get(0).token.start, "expected a declaration such as (display: grid) in @supports");
  }

  // ---- @container

  void containerPrelude(List<Syntax.Value> prelude, Token at) {
    failed = false;
    List<Syntax.Value> c = significant(prelude);
    int i = 0;
    if (!c.isEmpty() && c.get(0).type() == Token.IDENT && !c.get(0).token.isIdent("not")) {
      String n = c.get(0).token.value.toLowerCase(Locale.ROOT);
      if (n.equals("and") || n.equals("or") || n.equals("none")) {
        error(c.get(0).token.start, "\"" + c.get(0).token.value + "\" cannot name a container");
        return;
      }
      i++;
    }
    if (i == c.size()) {
      if (i == 0) error(at.end, "@container needs a condition");
      return;
    }
    condition(c.subList(i, c.size()), true, at.end, CONTAINER_FEATURES, new HashSet<String>(Arrays.asList("orientation")),
        "container");
  }

  // ---- @import, @namespace, @layer, @scope, @keyframes

  void importPrelude(Syntax.AtRule rule) {
    failed = false;
    List<Syntax.Value> p = significant(rule.prelude);
    if (p.isEmpty() || !(p.get(0).type() == Token.STRING || p.get(0).type() == Token.URL || p.get(0).isFunction("url"))) {
      error(p.isEmpty() ? rule.name.end : p.get(0).token.start, "@import needs a URL or a string first");
      return;
    }
    int i = 1;
    if (i < p.size() && (p.get(i).token.isIdent("layer") || p.get(i).isFunction("layer"))) {
      if (p.get(i).isFunction()) layerName(significant(p.get(i).children), p.get(i).token.start);
      i++;
    }
    if (i < p.size() && p.get(i).isFunction("supports")) {
      List<Syntax.Value> in = significant(p.get(i).children);
      // Browsers drop an @import whose supports() holds nothing.
      if (in.isEmpty()) error(p.get(i).token.start, "supports() needs a condition or a declaration");
      else if (!(in.get(0).type() == Token.IDENT && in.size() > 1 && in.get(1).type() == Token.COLON)) {
        supports(in, p.get(i).token.start);
      }
      i++;
    }
    if (failed || i == p.size()) return;
    int from = rule.prelude.indexOf(p.get(i));
    mediaQueryList(rule.prelude.subList(from, rule.prelude.size()), rule.name);
  }

  /** @custom-media --name QUERY-LIST | true | false; */
  void customMediaPrelude(Syntax.AtRule rule) {
    failed = false;
    List<Syntax.Value> p = significant(rule.prelude);
    if (p.isEmpty() || p.get(0).type() != Token.IDENT || !p.get(0).token.value.startsWith("--")) {
      error(p.isEmpty() ? rule.name.end : p.get(0).token.start, "@custom-media needs a name that starts with \"--\"");
      return;
    }
    if (p.size() == 1) {
      error(p.get(0).end, "@custom-media needs a media query list, true or false after its name");
      return;
    }
    if (p.size() == 2 && (p.get(1).token.isIdent("true") || p.get(1).token.isIdent("false"))) return;
    int from = rule.prelude.indexOf(p.get(1));
    mediaQueryList(rule.prelude.subList(from, rule.prelude.size()), rule.name);
  }

  /** The prefix the rule declares, or null when it declares none (a default namespace, or a fault). */
  String namespacePrelude(Syntax.AtRule rule) {
    failed = false;
    List<Syntax.Value> p = significant(rule.prelude);
    int i = p.size() == 2 && p.get(0).type() == Token.IDENT ? 1 : 0;
    if (p.size() != i + 1 || !(p.get(i).type() == Token.STRING || p.get(i).type() == Token.URL || p.get(i).isFunction("url"))) {
      error(p.isEmpty() ? rule.name.end : p.get(0).token.start, "@namespace takes an optional prefix and a URL or string");
      return null;
    }
    return i == 1 ? p.get(0).token.value : null;
  }

  void layerPrelude(Syntax.AtRule rule) {
    failed = false;
    List<List<Syntax.Value>> names = splitCommas(rule.prelude);
    if (names.size() == 1 && names.get(0).isEmpty()) {
      if (rule.block == null) error(rule.name.end, "@layer needs a name or a block");
      return;
    }
    if (rule.block != null && names.size() > 1) {
      error(rule.name.start, "@layer with a block takes one name");
      return;
    }
    for (List<Syntax.Value> name : names) {
      layerName(name, rule.name.end);
      if (failed) return;
    }
  }

  private void layerName(List<Syntax.Value> name, int at) {
    if (name.isEmpty()) {
      error(at, "a layer name is missing");
      return;
    }
    boolean ident = true;
    for (int i = 0; i < name.size(); i++) {
      Syntax.Value v = name.get(i);
      boolean ok = ident ? v.type() == Token.IDENT && (i == 0 || v.token.start == name.get(i - 1).end)
          : v.token.isDelim('.') && v.token.start == name.get(i - 1).end;
      if (!ok) {
        error(v.token.start, "a layer name is identifiers joined by \".\", such as base.reset");
        return;
      }
      ident = !ident;
    }
    if (ident) error(name.get(name.size() - 1).token.start, "a layer name cannot end with \".\"");
  }

  void scopePrelude(List<Syntax.Value> prelude, Selectors selectors) {
    failed = false;
    List<Syntax.Value> p = significant(prelude);
    int i = 0;
    if (i < p.size() && p.get(i).isBlock(Token.LEFT_PAREN)) {
      selectors.checkList(p.get(i).children, false, p.get(i).token.end);
      i++;
    }
    if (i < p.size() && p.get(i).token.isIdent("to")) {
      i++;
      if (i < p.size() && p.get(i).isBlock(Token.LEFT_PAREN)) {
        selectors.checkList(p.get(i).children, false, p.get(i).token.end);
        i++;
      } else {
        error(i < p.size() ? p.get(i).token.start : p.get(i - 1).end, "\"to\" needs a selector in parentheses");
        return;
      }
    }
    if (i < p.size()) error(p.get(i).token.start, "@scope takes (start) and \"to (end)\" selectors in parentheses");
  }

  void keyframesName(Syntax.AtRule rule) {
    failed = false;
    List<Syntax.Value> p = significant(rule.prelude);
    if (p.size() != 1 || !(p.get(0).type() == Token.IDENT || p.get(0).type() == Token.STRING)) {
      error(p.isEmpty() ? rule.name.end : p.get(0).token.start, "@" + rule.name.value + " takes one name");
      return;
    }
    Token t = p.get(0).token;
    if (t.type == Token.IDENT && (t.isIdent("none") || t.isIdent("initial") || t.isIdent("inherit")
        || t.isIdent("unset") || t.isIdent("default"))) {
      error(t.start, "\"" + t.value + "\" cannot name keyframes");
    }
  }
}
