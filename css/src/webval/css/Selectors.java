package webval.css;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/** Checks selectors: their shape, and that every pseudo-class and pseudo-element is known. */
final class Selectors {
  // Pseudo-elements that may also be written with one colon, as in CSS 2.
  private static final Set<String> LEGACY_ELEMENTS = new HashSet<String>();
  // The states of WebKit's scroll bar parts, which stand only after one of those parts:
  // "::-webkit-scrollbar-button:horizontal:decrement"; ":window-inactive" also after "::selection".
  private static final Set<String> SCROLLBAR_STATES = new HashSet<String>();

  static {
    for (String s : new String[] {"before", "after", "first-line", "first-letter"}) LEGACY_ELEMENTS.add(s);
    for (String s : new String[] {"horizontal", "vertical", "decrement", "increment", "start", "end",
        "double-button", "single-button", "no-button", "corner-present", "window-inactive"}) {
      SCROLLBAR_STATES.add(s);
    }
  }

  private final Data data;
  private final Source source;
  private final Findings findings;
  private List<Syntax.Value> v;
  private int pos;
  private boolean failed;
  /** The last pseudo-element in the compound being read, such as "before", or null. */
  private String lastElement;
  private boolean lastFunction;
  /** "::", or ":" for a pseudo-element of CSS 2 written as it was then (":before"). */
  private String lastPrefix = "::";
  /** How many :has() the selector being read stands in. */
  private int hasDepth;
  /** Set inside ::slotted(), :host() and :host-context(), which take one compound selector. */
  private String compoundOnly;
  /** How many :is() or :where() the selector being read stands in. */
  private int forgiving;
  /** The pseudo-class or pseudo-element whose selectors are being read, such as ":is()", or null. */
  private String inside;
  /** The compound being read has a WebKit scroll bar part in it. */
  private boolean scrollbarPart;
  private int emptyAt;

  /**
   * The namespace prefixes the sheet's @namespace rules declare; shared with the helpers' checkers,
   * which read it only once the rules that may declare one are behind.
   */
  private final Set<String> namespaces;

  /** Whether the prefix at {@code x} ("svg" of "svg|a") is declared; else reported. */
  private boolean declared(Syntax.Value x) {
    if (x.type() != Token.IDENT || namespaces.contains(x.token.value)) return true;
    error(x.token.start, "the namespace prefix \"" + x.token.value
        + "\" is not declared by an @namespace rule");
    return false;
  }

  Selectors(Data data, Source source, Findings findings, Set<String> namespaces) {
    this.namespaces = namespaces;
    this.data = data;
    this.source = source;
    this.findings = findings;
  }

  /**
   * A rule's selector list; relative selectors ("> a") are allowed in nested rules. {@code
   * emptyAt} is where to say so if there is no selector at all.
   */
  void checkList(List<Syntax.Value> prelude, boolean relative, int emptyAt) {
    List<Syntax.Value> saved = v;
    int savedPos = pos;
    boolean savedFailed = failed;
    int savedEmptyAt = this.emptyAt;
    v = prelude;
    pos = 0;
    failed = false;
    this.emptyAt = emptyAt;
    selectorList(relative, true);
    v = saved;
    pos = savedPos;
    failed = savedFailed;
    this.emptyAt = savedEmptyAt;
  }

  private Syntax.Value peek() {
    return pos < v.size() ? v.get(pos) : null;
  }

  private void skipSpace() {
    while (pos < v.size() && v.get(pos).type() == Token.WHITESPACE) pos++;
  }

  private void error(int offset, String message) {
    if (failed) return;
    failed = true;
    // A bad part of :is(a, b) or :where(a, b) leaves the rest matching, so the rule still applies.
    if (forgiving > 0) findings.warning(offset, message);
    else findings.error(offset, message);
  }

  private void warning(int offset, String message) {
    findings.warning(offset, message);
  }

  private int endOffset() {
    return v.isEmpty() ? emptyAt : v.get(v.size() - 1).end;
  }

  private void selectorList(boolean relative, boolean top) {
    skipSpace();
    if (peek() == null) {
      error(endOffset(), "a selector is missing");
      return;
    }
    for (;;) {
      skipSpace();
      Syntax.Value first = peek();
      if (first == null || first.type() == Token.COMMA) {
        error(first != null ? first.token.start : endOffset(), "an empty selector in a selector list");
        return;
      }
      complex(relative);
      if (failed) return;
      skipSpace();
      Syntax.Value next = peek();
      if (next == null) return;
      if (next.type() == Token.COMMA && compoundOnly != null) {
        error(next.token.start, "\"" + compoundOnly + "\" takes one compound selector, such as span.note, not a list");
        return;
      }
      if (next.type() == Token.COMMA) {
        pos++;
        continue;
      }
      error(next.token.start, "unexpected " + Values.describe(next) + " in a selector");
      return;
    }
  }

  private static boolean isCombinator(Syntax.Value x) {
    return x != null && (x.token.isDelim('>') || x.token.isDelim('+') || x.token.isDelim('~'));
  }

  private void complex(boolean relative) {
    skipSpace();
    if (isCombinator(peek())) {
      if (!relative) {
        error(peek().token.start, "a selector cannot start with \"" + (char) peek().token.flag + "\" here");
        return;
      }
      pos++;
      skipSpace();
    }
    if (!compound()) return;
    if (compoundOnly != null) {
      int at = pos;
      while (at < v.size() && v.get(at).type() == Token.WHITESPACE) at++;
      if (at < v.size() && v.get(at).type() != Token.COMMA) {
        error(v.get(at).token.start, "\"" + compoundOnly + "\" takes one compound selector, such as span.note, "
            + "without combinators");
        return;
      }
    }
    for (;;) {
      int before = pos;
      boolean space = false;
      while (pos < v.size() && v.get(pos).type() == Token.WHITESPACE) {
        pos++;
        space = true;
      }
      Syntax.Value next = peek();
      if (next == null || next.type() == Token.COMMA) {
        pos = before;
        return;
      }
      // The column combinator: in the grammar, but no browser reads it, and they drop its selector.
      boolean column = next.token.isDelim('|') && pos + 1 < v.size() && v.get(pos + 1).token.isDelim('|');
      if (isCombinator(next) || column) {
        if (column) {
          findings.warningOnce(next.token.start,
              "\"||\", the column combinator, is only in a draft of CSS; browsers may not support it yet");
        }
        pos += column ? 2 : 1;
        skipSpace();
        if (peek() == null || peek().type() == Token.COMMA) {
          error(next.token.start, "a combinator with no selector after it");
          return;
        }
      } else if (!space) {
        error(next.token.start, "unexpected " + Values.describe(next) + " in a selector");
        return;
      }
      if (!compound()) return;
    }
  }

  /** One compound selector; false when nothing of one was there (reported). */
  private boolean compound() {
    int start = pos;
    scrollbarPart = false;
    lastElement = null;
    lastPrefix = "::";
    Syntax.Value x = peek();
    // Type or universal selector, with an optional namespace prefix.
    if (x != null && (x.type() == Token.IDENT || x.token.isDelim('*') || x.token.isDelim('|'))) {
      if (x.token.isDelim('|')) {
        pos++;
      } else {
        pos++;
        Syntax.Value bar = peek();
        if (bar != null && bar.token.isDelim('|') && pos + 1 < v.size()
            && (v.get(pos + 1).type() == Token.IDENT || v.get(pos + 1).token.isDelim('*'))) {
          if (!declared(x)) return false;
          pos++;
        } else {
          x = null;
        }
      }
      if (x != null) {
        Syntax.Value name = peek();
        if (name == null || !(name.type() == Token.IDENT || name.token.isDelim('*'))) {
          error(x.token.start, "a namespace prefix with no element name after it");
          return false;
        }
        pos++;
      }
    }
    for (;;) {
      Syntax.Value s = peek();
      if (s == null) break;
      if (lastElement != null && (s.type() == Token.HASH || s.token.isDelim('.') || s.isBlock(Token.LEFT_BRACKET)
          || (s.token.isNumeric() && source.chars[s.token.start] == '.'))) {
        // An id, class or attribute belongs before the pseudo-element, which only pseudo-classes follow.
        String what = s.isBlock(Token.LEFT_BRACKET) ? source.slice(s.token.start, s.end)
            : s.token.isDelim('.') && pos + 1 < v.size() ? source.slice(s.token.start, v.get(pos + 1).end)
            : source.slice(s.token.start, s.end);
        error(s.token.start, "\"" + what + "\" cannot follow \"" + lastPrefix + lastElement + (lastFunction ? "()" : "")
            + "\": write it before the pseudo-element");
        return false;
      }
      if (s.type() == Token.HASH) {
        if (s.token.flag == 0) {
          error(s.token.start, "\"#" + s.token.value + "\" is not a valid id selector: an id cannot start with a digit");
          return false;
        }
        pos++;
      } else if (s.token.isDelim('.')) {
        Syntax.Value name = pos + 1 < v.size() ? v.get(pos + 1) : null;
        if (name == null || name.type() != Token.IDENT) {
          error(s.token.start, "a \".\" with no class name after it");
          return false;
        }
        pos += 2;
      } else if (s.token.isNumeric() && source.chars[s.token.start] == '.') {
        // ".2col" reads as the number .2 with the unit "col", never as a class.
        error(s.token.start, "\"" + source.slice(s.token.start, s.token.end)
            + "\" is not a valid class selector: a class name cannot start with a digit");
        return false;
      } else if (s.token.isDelim('&')) {
        pos++;
      } else if (s.isBlock(Token.LEFT_BRACKET)) {
        attribute(s);
        if (failed) return false;
        pos++;
      } else if (s.type() == Token.COLON) {
        if (!pseudo()) return false;
      } else {
        break;
      }
    }
    if (pos == start) {
      Syntax.Value bad = peek();
      error(bad != null ? bad.token.start : endOffset(),
          bad != null ? "unexpected " + Values.describe(bad) + " in a selector" : "a selector is missing");
      return false;
    }
    return true;
  }

  private void attribute(Syntax.Value block) {
    List<Syntax.Value> in = Values.significant(block.children);
    int i = 0;
    if (in.isEmpty()) {
      error(block.token.start, "an empty attribute selector \"[]\"");
      return;
    }
    // [ns|name], [*|name], [|name]
    if (in.size() > i + 1 && in.get(i + 1).token.isDelim('|') && !(in.size() > i + 2 && in.get(i + 2).token.isDelim('='))) {
      if (!declared(in.get(i))) return;
      i += 2;
    } else if (in.get(i).token.isDelim('|')) {
      i++;
    }
    if (i >= in.size() || in.get(i).type() != Token.IDENT) {
      error(i < in.size() ? in.get(i).token.start : block.token.start, "an attribute selector needs an attribute name");
      return;
    }
    int name = i;
    i++;
    if (i == in.size()) return;
    Syntax.Value op = in.get(i);
    if (op.token.isDelim('=')) {
      i++;
    } else if (op.type() == Token.DELIM && "~|^$*".indexOf(op.token.flag) >= 0 && i + 1 < in.size()
        && in.get(i + 1).token.isDelim('=') && in.get(i + 1).token.start == op.token.end) {
      i += 2;
    } else {
      error(op.token.start, "unexpected " + Values.describe(op) + " in an attribute selector; expected =, ~=, |=, ^=, $= or *=");
      return;
    }
    if (i >= in.size()) {
      error(block.end - 1, "an attribute selector needs a value after its operator");
      return;
    }
    Syntax.Value value = in.get(i);
    if (value.type() != Token.IDENT && value.type() != Token.STRING) {
      // [width=100], [data-id=#a]: only a name may stand unquoted.
      String text = source.slice(value.token.start, value.end);
      String operator = source.slice(op.token.start, in.get(i - 1).end);
      error(value.token.start, "the value " + Values.describe(value) + " must be quoted: [" + in.get(name).token.value
          + operator + "\"" + text + "\"]");
      return;
    }
    i++;
    if (i < in.size() && in.get(i).type() == Token.IDENT
        && (in.get(i).token.value.equalsIgnoreCase("i") || in.get(i).token.value.equalsIgnoreCase("s"))) {
      i++;
    }
    if (i < in.size()) error(in.get(i).token.start, "unexpected " + Values.describe(in.get(i)) + " in an attribute selector");
  }

  private boolean pseudo() {
    int colonAt = pos;
    Syntax.Value colon = peek();
    pos++;
    boolean element = false;
    if (peek() != null && peek().type() == Token.COLON) {
      element = true;
      pos++;
    }
    Syntax.Value name = peek();
    if (name == null || (name.type() != Token.IDENT && !name.isFunction())) {
      error(colon.token.start, "a \"" + (element ? "::" : ":") + "\" with no name after it");
      return false;
    }
    pos++;
    String lower = name.token.value.toLowerCase(Locale.ROOT);
    String prefix = element ? "::" : ":";
    boolean function = name.isFunction();
    String key = prefix + lower + (function ? "()" : "");
    if (element && (lower.startsWith("-webkit-scrollbar") || lower.equals("-webkit-resizer"))) scrollbarPart = true;
    boolean state = !element && !function
        && (scrollbarPart ? SCROLLBAR_STATES.contains(lower) : lower.equals("window-inactive") && selectionBefore(colonAt));
    if (!state && !known(prefix, lower, function)) {
      String written = prefix + name.token.value + (function ? "()" : "");
      boolean vendor = lower.startsWith("-");
      if (vendor) {
        warning(colon.token.start, "unknown vendor-prefixed " + kind(element) + " \"" + written + "\"");
        return true;
      }
      if (!function && known(prefix, lower, true)) {
        error(colon.token.start, "\"" + written + "\" needs arguments: " + prefix + name.token.value + "(...)");
        return false;
      }
      if (function && known(prefix, lower, false)) {
        error(colon.token.start, "\"" + prefix + name.token.value + "\" takes no arguments");
        return false;
      }
      String meant = Suggest.closest(key, candidates(prefix, function));
      error(colon.token.start, "unknown " + kind(element) + " \"" + written + "\""
          + (meant != null ? "; did you mean \"" + meant + "\"?" : ""));
      return false;
    }
    if (element && inside != null) {
      error(colon.token.start, "a pseudo-element (\"::" + name.token.value + (function ? "()" : "")
          + "\") cannot stand inside \"" + inside + "\"");
      return false;
    }
    if (element && lastElement != null && !mayFollow(lastElement, lower)) {
      error(colon.token.start, "\"::" + name.token.value + (function ? "()" : "") + "\" cannot follow \"" + lastPrefix
          + lastElement + (lastFunction ? "()" : "") + "\" in one selector");
      return false;
    }
    if (function && lower.equals("has") && hasDepth > 0) {
      error(colon.token.start, "\":has()\" cannot stand inside \":has()\"");
      return false;
    }
    if (function) arguments(lower, name);
    if (element || (!function && OLD_PSEUDO_ELEMENTS.contains(lower))) {
      lastElement = lower;
      lastFunction = function;
      lastPrefix = prefix;
    }
    return !failed;
  }

  /**
   * A pseudo-element after another: "::before::marker", "::part(x)::before", "::column::scroll-marker";
   * prefixed ones, whose rules we do not know, are let be.
   */
  private static boolean mayFollow(String previous, String next) {
    if (previous.startsWith("-") || next.startsWith("-")) return true;
    if (previous.equals("part") || previous.equals("slotted") || previous.equals("column")) return true;
    return (previous.equals("before") || previous.equals("after")) && next.equals("marker");
  }

  private static String kind(boolean element) {
    return element ? "pseudo-element" : "pseudo-class";
  }

  /** Whether "x" in "a:x" names a pseudo-class (or, after "::", a pseudo-element) that we know. */
  boolean startsPseudo(Syntax.Value x) {
    if (x.type() == Token.COLON) return true;
    if (x.type() != Token.IDENT && !x.isFunction()) return false;
    return known(":", x.token.value.toLowerCase(Locale.ROOT), x.isFunction());
  }

  private boolean known(String prefix, String lower, boolean function) {
    String key = prefix + lower + (function ? "()" : "");
    if (data.hasSelector(key)) return true;
    // ":before" for "::before", and the prefixed forms of known names.
    if (prefix.equals(":") && !function && LEGACY_ELEMENTS.contains(lower)) return true;
    String bare = Values.unprefixed(lower);
    if (bare != null) {
      return data.hasSelector(prefix + bare + (function ? "()" : ""))
          || (prefix.equals(":") && data.hasSelector("::" + bare + (function ? "()" : "")));
    }
    return false;
  }

  private List<String> candidates(String prefix, boolean function) {
    List<String> out = new ArrayList<String>();
    for (String s : data.selectorNames()) {
      if (!s.startsWith(prefix) || (prefix.equals(":") && s.startsWith("::"))) continue;
      if (s.endsWith("()") == function) out.add(s);
    }
    return out;
  }

  private void arguments(String name, Syntax.Value function) {
    List<Syntax.Value> args = function.children;
    String bare = Values.unprefixed(name);
    if (bare != null) name = bare;
    switch (name) {
      case "is":
      case "where":
      case "not":
      case "matches":
      case "any":
      case "cue":
      case "host":
      case "host-context":
      case "slotted":
        nested(args, false, function);
        break;
      case "has":
        hasDepth++;
        nested(args, true, function);
        hasDepth--;
        break;
      case "part": {
        // Names of parts, and nothing else: "::part(label icon)".
        List<Syntax.Value> in = Values.significant(args);
        if (in.isEmpty()) {
          error(function.token.start, "\"" + function.token.value + "()\" needs an argument");
          break;
        }
        for (Syntax.Value x : in) {
          if (x.type() != Token.IDENT) {
            error(x.token.start, "\"::part()\" takes names of parts, with spaces between them, not " + Values.describe(x));
            break;
          }
        }
        break;
      }
      case "nth-child":
      case "nth-last-child":
      case "nth-of-type":
      case "nth-last-of-type":
      case "nth-col":
      case "nth-last-col":
        anPlusB(args, function, name.endsWith("child"));
        break;
      case "dir": {
        List<Syntax.Value> in = Values.significant(args);
        if (in.size() != 1 || !(in.get(0).token.isIdent("ltr") || in.get(0).token.isIdent("rtl")))
          error(in.isEmpty() ? function.token.start : in.get(0).token.start, ":dir() takes ltr or rtl");
        break;
      }
      default:
        if (Values.significant(args).isEmpty())
          error(function.token.start, "\"" + function.token.value + "()\" needs an argument");
    }
  }

  /** Whether "::selection" stands straight before index {@code at} of the selector. */
  private boolean selectionBefore(int at) {
    return at >= 3 && v.get(at - 1).token.isIdent("selection") && v.get(at - 2).type() == Token.COLON
        && v.get(at - 3).type() == Token.COLON;
  }

  private void nested(List<Syntax.Value> args, boolean relative, Syntax.Value function) {
    String name = function.token.value.toLowerCase(Locale.ROOT);
    // A bad or missing part of ":is()" or ":where()" leaves the rule standing; emptiness matches nothing.
    boolean forgives = name.equals("is") || name.equals("where");
    if (Values.significant(args).isEmpty()) {
      if (forgives) {
        warning(function.token.start, "\"" + function.token.value + "()\" is empty: it matches nothing");
      } else {
        error(function.token.start, "\"" + function.token.value + "()\" needs a selector");
      }
      return;
    }
    List<Syntax.Value> saved = v;
    int savedPos = pos;
    String savedInside = inside;
    boolean savedFailed = failed;
    v = args;
    pos = 0;
    boolean ofElement = name.equals("slotted") || name.equals("cue") || name.equals("part");
    inside = (ofElement ? "::" : ":") + function.token.value + "()";
    String savedCompound = compoundOnly;
    // The compound this function stands in goes on after it, with its own pseudo-element.
    String savedElement = lastElement;
    boolean savedFunction = lastFunction;
    String savedPrefix = lastPrefix;
    compoundOnly = name.equals("slotted") || name.equals("host") || name.equals("host-context") ? inside : null;
    if (forgives) forgiving++;
    selectorList(relative, false);
    compoundOnly = savedCompound;
    lastElement = savedElement;
    lastFunction = savedFunction;
    lastPrefix = savedPrefix;
    if (forgives) {
      forgiving--;
      failed = savedFailed;
    }
    v = saved;
    pos = savedPos;
    inside = savedInside;
  }

  /** The pseudo-elements that may still be written with one colon, which browsers read as two. */
  private static final Set<String> OLD_PSEUDO_ELEMENTS = new HashSet<String>(
      Arrays.asList("before", "after", "first-line", "first-letter"));

  private void anPlusB(List<Syntax.Value> args, Syntax.Value function, boolean mayFilter) {
    int split = args.size();
    for (int i = 0; i < args.size(); i++) {
      if (args.get(i).token.isIdent("of")) {
        split = i;
        break;
      }
    }
    List<Syntax.Value> formula = Values.significant(args.subList(0, split));
    if (formula.isEmpty()) {
      error(function.token.start, "\"" + function.token.value + "()\" needs an An+B formula, such as 2n+1");
      return;
    }
    int start = formula.get(0).token.start;
    String written = source.slice(start, formula.get(formula.size() - 1).end);
    if (!isAnPlusB(formula, args.subList(0, split))) {
      error(start, "\"" + written + "\" is not an An+B formula (such as 2n+1, odd or even)");
      return;
    }
    if (split < args.size()) {
      if (!mayFilter) {
        error(args.get(split).token.start, "\"of <selector>\" is only allowed in :nth-child() and :nth-last-child()");
        return;
      }
      nested(args.subList(split + 1, args.size()), false, function);
    }
  }

  /**
   * Whether {@code formula} (the tokens of {@code raw}, white space left out) is an An+B formula
   * as browsers read it: on its tokens, not its text, so that "- n" (a "-" then "n") is not "-n",
   * and an escaped or upper-case "n" is an "n". White space may stand only between An and B, not
   * inside either, nor after a "+" that starts the formula.
   */
  private boolean isAnPlusB(List<Syntax.Value> formula, List<Syntax.Value> raw) {
    int count = formula.size();
    Token first = formula.get(0).token;
    if (count == 1 && (first.isIdent("odd") || first.isIdent("even"))) return true;
    if (count == 1 && first.type == Token.NUMBER) return first.integer;
    int at = 0;
    boolean plus = first.isDelim('+');
    if (plus) {
      int i = 0;
      while (raw.get(i).type() == Token.WHITESPACE) i++;
      if (count < 2 || formula.get(1).token.type != Token.IDENT || raw.get(i + 1).type() != Token.IDENT) return false;
      at = 1;
    }
    Token a = formula.get(at).token;
    String unit;
    if (a.type == Token.DIMENSION && !plus && a.integer) {
      unit = a.lower();
    } else if (a.type == Token.IDENT) {
      unit = a.lower();
      if (unit.startsWith("-")) {
        if (plus) return false;
        unit = unit.substring(1);
      }
    } else {
      return false;
    }
    if (!unit.startsWith("n")) return false;
    String rest = unit.substring(1);
    int left = count - at - 1;
    if (rest.isEmpty()) {
      if (left == 0) return true;
      Token b = formula.get(at + 1).token;
      // "n +1" or "n + 1"
      if (left == 1) return b.type == Token.NUMBER && b.integer && signed(b);
      Token number = formula.get(at + 2).token;
      return left == 2 && (b.isDelim('+') || b.isDelim('-')) && number.type == Token.NUMBER && number.integer
          && !signed(number);
    }
    if (rest.equals("-")) {
      // "n- 1"
      Token b = left == 1 ? formula.get(at + 1).token : null;
      return b != null && b.type == Token.NUMBER && b.integer && !signed(b);
    }
    // "n-1", in one token
    if (left != 0 || rest.charAt(0) != '-' || rest.length() < 2) return false;
    for (int i = 1; i < rest.length(); i++) if (rest.charAt(i) < '0' || rest.charAt(i) > '9') return false;
    return true;
  }

  /** A number written with its sign. */
  private boolean signed(Token number) {
    char c = source.chars[number.start];
    return c == '+' || c == '-';
  }

}
