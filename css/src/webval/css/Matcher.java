package webval.css;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;

/**
 * Matches component values against a grammar. Each term yields every place where a match of it
 * can end, so alternatives and repetitions backtrack without limit; results are kept per term
 * and place. When nothing matches, the furthest place any term failed at tells what was wrong.
 */
final class Matcher {
  /** The significant values of one list (a declaration's value, or a function's inside). */
  static final class Items {
    final Syntax.Value[] values;
    /** Offset of the end of the list: the closing parenthesis, or the end of the value. */
    final int end;
    final int id;

    Items(Syntax.Value[] values, int end, int id) {
      this.values = values;
      this.end = end;
      this.id = id;
    }

    int size() {
      return values.length;
    }
  }

  private static final int[] NONE = new int[0];

  /** The channel keywords of each colour function, for relative colours ("rgb(from red r g b)"). */
  private static final Map<String, Set<String>> CHANNELS = new HashMap<String, Set<String>>();

  static {
    String[][] table = {
      {"rgb", "r g b"}, {"rgba", "r g b"}, {"hsl", "h s l"}, {"hsla", "h s l"}, {"hwb", "h w b"},
      {"lab", "l a b"}, {"oklab", "l a b"}, {"lch", "l c h"}, {"oklch", "l c h"}, {"color", "r g b x y z"},
    };
    for (String[] row : table) {
      Set<String> names = new HashSet<String>(Arrays.asList((row[1] + " alpha").split(" ")));
      CHANNELS.put(row[0], names);
    }
  }

  private final Data data;
  private final Source source;
  private final Memo memo = new Memo();
  private final Map<Syntax.Value, Items> inside = new HashMap<Syntax.Value, Items>();
  private int nextItemsId;
  private int depth;

  // What is known about the furthest failure.
  int failAt = -1;
  Syntax.Value failItem;
  /** Keywords wanted at the failure: single ones, and whole choices of keywords (their terms). */
  private final List<Object> expectedKeywords = new ArrayList<Object>();
  final Set<String> expectedTypes = new LinkedHashSet<String>();
  String failMessage;

  Matcher(Data data, Source source) {
    this.data = data;
    this.source = source;
  }

  /** The values that count, white space left out. */
  Items items(List<Syntax.Value> values, int end) {
    List<Syntax.Value> kept = new ArrayList<Syntax.Value>(values.size());
    for (Syntax.Value v : values) if (v.type() != Token.WHITESPACE) kept.add(v);
    return new Items(kept.toArray(new Syntax.Value[0]), end, nextItemsId++);
  }

  private Items inside(Syntax.Value block) {
    Items it = inside.get(block);
    if (it == null) {
      it = items(block.children, block.closed ? block.end - 1 : block.end);
      inside.put(block, it);
    }
    return it;
  }

  /** True when all of {@code items} match {@code term}. */
  boolean matchesAll(Grammar.Term term, Items items) {
    return contains(match(term, items, 0), items.size());
  }

  /** Every place where a match of {@code term} from {@code pos} can end. */
  int[] match(Grammar.Term term, Items items, int pos) {
    long key = ((long) term.id << 40) ^ ((long) items.id << 20) ^ pos;
    // Unique keys only: a long-lived checker's terms may number more than the key has room for.
    boolean memoized = pos < (1 << 20) && items.id < (1 << 20) && term.id < (1 << 23);
    if (memoized) {
      int[] known = memo.get(key);
      if (known != null) return known;
    }
    // A grammar that refers to itself without consuming anything would never end.
    if (depth > 200) return NONE;
    depth++;
    int[] result = matchTerm(term, items, pos);
    depth--;
    if (term.nonEmpty) result = without(result, pos);
    if (memoized) memo.put(key, result);
    return result;
  }

  private int[] matchTerm(Grammar.Term term, Items items, int pos) {
    switch (term.kind) {
      case Grammar.KEYWORD:
        if (pos < items.size() && items.values[pos].type() == Token.IDENT
            && items.values[pos].token.value.equalsIgnoreCase(term.name)) {
          return one(pos + 1);
        }
        fail(items, pos, term.name, null, null);
        return NONE;
      case Grammar.NUMBER:
        if (pos < items.size() && items.values[pos].type() == Token.NUMBER && items.values[pos].token.integer
            && items.values[pos].token.number == term.min) {
          return one(pos + 1);
        }
        // Named among the keywords wanted: "expected 0 or 1".
        fail(items, pos, term.name, null, null);
        return NONE;
      case Grammar.LITERAL:
        if (pos < items.size() && isLiteral(items.values[pos].token, term.name.charAt(0))) return one(pos + 1);
        fail(items, pos, null, term.label(), null);
        return NONE;
      case Grammar.TYPE:
        return matchType(term, items, pos);
      case Grammar.PROPERTY: {
        if (!term.looked) {
          term.resolved = data.property(term.name);
          term.looked = true;
        }
        if (term.resolved == null) return NONE;
        return match(term.resolved, items, pos);
      }
      case Grammar.FUNCTION:
        if (pos < items.size() && items.values[pos].isFunction(term.name)) {
          Items in = inside(items.values[pos]);
          Set<String> channels = CHANNELS.get(items.values[pos].token.lower());
          if (channels != null && in.size() > 0 && in.values[0].token.isIdent("from")) {
            return relativeColor(items.values[pos].token.lower(), channels, in) ? one(pos + 1) : NONE;
          }
          if (term.children.isEmpty()) {
            if (in.size() == 0) return one(pos + 1);
            fail(in, 0, null, null, null);
            return NONE;
          }
          if (matchesAll(term.children.get(0), in)) return one(pos + 1);
          tooMany(term.children.get(0), in);
          return NONE;
        }
        fail(items, pos, null, term.label(), null);
        return NONE;
      case Grammar.PARENS:
      case Grammar.BRACKETS: {
        int open = term.kind == Grammar.PARENS ? Token.LEFT_PAREN : Token.LEFT_BRACKET;
        if (pos < items.size() && items.values[pos].isBlock(open)) {
          Items in = inside(items.values[pos]);
          if (term.children.isEmpty() ? in.size() == 0 : matchesAll(term.children.get(0), in)) return one(pos + 1);
          if (!term.children.isEmpty()) tooMany(term.children.get(0), in);
          return NONE;
        }
        fail(items, pos, null, term.kind == Grammar.PARENS ? "\"(\"" : "\"[\"", null);
        return NONE;
      }
      case Grammar.SEQUENCE:
        return matchSequence(term, items, pos);
      case Grammar.ONE: {
        Set<String> keywords = term.keywords();
        if (keywords != null) {
          // A choice of keywords only: one look-up, not one try for each.
          Syntax.Value v = pos < items.size() ? items.values[pos] : null;
          if (v != null && v.type() == Token.IDENT && keywords.contains(v.token.lower())) return one(pos + 1);
          fail(items, pos, term, null, null);
          return NONE;
        }
        int[] all = NONE;
        for (Grammar.Term child : term.children) all = union(all, match(child, items, pos));
        return all;
      }
      case Grammar.ANY:
      case Grammar.ALL:
        return matchUnordered(term, items, pos);
      case Grammar.REPEAT:
        return matchRepeat(term, items, pos);
      default:
        return NONE;
    }
  }

  /**
   * Terms one after another. A ',' of the grammar is written exactly when something was matched
   * before it since the last ','; one that opens or ends its group ("[ , <x> ]?", "[ <url> , ]*")
   * is always written, as it stands between the group and what is outside it. A value may not end
   * with a ',' that nothing follows.
   */
  private int[] matchSequence(Grammar.Term term, Items items, int pos) {
    List<Grammar.Term> children = term.children;
    int[] current = one(pos);
    // Places where nothing has been matched since the start or since the last ','.
    int[] emptyBefore = one(pos);
    // Places just past a ',' of the value where nothing has been matched since: a value may not
    // end with the comma.
    int[] afterComma = NONE;
    int[] finals = NONE;
    for (int k = 0; k < children.size(); k++) {
      Grammar.Term child = children.get(k);
      if (child.kind == Grammar.LITERAL && child.name.equals(",")) {
        boolean closing = k == children.size() - 1;
        boolean opening = k == 0;
        int[] next = NONE;
        int[] skipped = NONE;
        for (int p : current) {
          if (!opening && contains(emptyBefore, p)) {
            skipped = union(skipped, one(p));
          } else if (p < items.size() && items.values[p].type() == Token.COMMA) {
            next = union(next, one(p + 1));
          } else {
            fail(items, p, null, "\",\"", null);
          }
          if (!closing && !contains(emptyBefore, p) && restMayBeEmpty(children, k + 1, items, p)) {
            finals = union(finals, one(p));
          }
        }
        afterComma = closing ? NONE : next;
        current = union(next, skipped);
        emptyBefore = current;
      } else {
        int[] next = NONE;
        int[] empty = NONE;
        for (int p : current) {
          int[] ends = match(child, items, p);
          next = union(next, ends);
          if (contains(ends, p) && contains(emptyBefore, p)) empty = union(empty, one(p));
        }
        int[] stillAfterComma = NONE;
        for (int p : afterComma) if (contains(empty, p)) stillAfterComma = union(stillAfterComma, one(p));
        afterComma = stillAfterComma;
        current = next;
        emptyBefore = empty;
      }
      if (current.length == 0) return finals;
    }
    for (int p : afterComma) current = without(current, p);
    return union(current, finals);
  }

  private boolean restMayBeEmpty(List<Grammar.Term> children, int from, Items items, int p) {
    for (int k = from; k < children.size(); k++) {
      Grammar.Term c = children.get(k);
      if (c.kind == Grammar.LITERAL && c.name.equals(",")) continue;
      if (!contains(match(c, items, p), p)) return false;
    }
    return true;
  }

  /** {@code a || b} and {@code a && b}: a search over which parts are used and where it stands. */
  private int[] matchUnordered(Grammar.Term term, Items items, int pos) {
    int n = term.children.size();
    int full = n >= 31 ? -1 : (1 << n) - 1;
    boolean all = term.kind == Grammar.ALL;
    Set<Long> seen = new HashSet<Long>();
    List<long[]> stack = new ArrayList<long[]>();
    stack.add(new long[] {0, pos});
    int[] ends = NONE;
    while (!stack.isEmpty()) {
      long[] state = stack.remove(stack.size() - 1);
      int mask = (int) state[0];
      int at = (int) state[1];
      if (all ? mask == full : mask != 0) ends = union(ends, one(at));
      for (int i = 0; i < n && i < 31; i++) {
        if ((mask & (1 << i)) != 0) continue;
        for (int e : match(term.children.get(i), items, at)) {
          int m = mask | (1 << i);
          if (seen.add(((long) m << 32) | e)) stack.add(new long[] {m, e});
        }
      }
    }
    return ends;
  }

  private int[] matchRepeat(Grammar.Term term, Items items, int pos) {
    Grammar.Term child = term.children.get(0);
    int[] result = term.repeatMin == 0 ? one(pos) : NONE;
    int[] current = one(pos);
    boolean[] seen = new boolean[items.size() + 2];
    for (int count = 1; count <= term.repeatMax && current.length > 0; count++) {
      int[] next = NONE;
      for (int p : current) {
        int start = p;
        if (term.commas && count > 1) {
          if (p < items.size() && items.values[p].type() == Token.COMMA) {
            start = p + 1;
          } else {
            fail(items, p, null, "\",\"", null);
            continue;
          }
        }
        next = union(next, match(child, items, start));
      }
      if (count >= term.repeatMin) {
        result = union(result, next);
        // Past the minimum, a place reached before leads nowhere new.
        int kept = 0;
        int[] fresh = new int[next.length];
        for (int p : next) {
          if (!seen[p]) {
            seen[p] = true;
            fresh[kept++] = p;
          }
        }
        current = Arrays.copyOf(fresh, kept);
      } else {
        current = next;
      }
      if (count > items.size() + 1 && count >= term.repeatMin) break;
    }
    return result;
  }

  private static boolean isLiteral(Token t, char c) {
    switch (c) {
      case ',':
        return t.type == Token.COMMA;
      case ':':
        return t.type == Token.COLON;
      case ';':
        return t.type == Token.SEMICOLON;
      default:
        return t.isDelim(c);
    }
  }

  private int[] matchType(Grammar.Term term, Items items, int pos) {
    String name = term.name;
    Syntax.Value v = pos < items.size() ? items.values[pos] : null;
    switch (name) {
      case "length":
      case "length-percentage":
      case "percentage":
      case "number":
      case "integer":
      case "angle":
      case "angle-percentage":
      case "time":
      case "time-percentage":
      case "frequency":
      case "frequency-percentage":
      case "resolution":
      case "flex":
      case "dimension":
      case "x":
      case "y":
        return numeric(term, items, pos);
      case "number-token":
        return v != null && v.type() == Token.NUMBER ? one(pos + 1) : failType(items, pos, "<number>");
      case "dimension-token":
        return v != null && v.type() == Token.DIMENSION ? one(pos + 1) : failType(items, pos, "<dimension>");
      case "zero":
        return v != null && v.type() == Token.NUMBER && v.token.number == 0 ? one(pos + 1) : failType(items, pos, "0");
      case "string":
      case "string-token":
      case "syntax":
        return v != null && v.type() == Token.STRING ? one(pos + 1) : failType(items, pos, "<string>");
      case "url":
        if (v != null && (v.type() == Token.URL || ((v.isFunction("url") || v.isFunction("src"))
            && inside(v).size() >= 1 && inside(v).values[0].type() == Token.STRING))) {
          return one(pos + 1);
        }
        return failType(items, pos, "<url>");
      case "ident":
      case "ident-token":
      case "attr-name":
        return v != null && v.type() == Token.IDENT ? one(pos + 1) : failType(items, pos, "<ident>");
      case "custom-ident":
        if (v != null && v.type() == Token.IDENT && !Values.isReservedName(v.token.lower()))
          return one(pos + 1);
        return failType(items, pos, "<custom-ident>");
      case "dashed-ident":
      case "custom-property-name":
        if (v != null && v.type() == Token.IDENT && v.token.value.startsWith("--")) return one(pos + 1);
        return failType(items, pos, "<dashed-ident>");
      case "hash-token":
        return v != null && v.type() == Token.HASH ? one(pos + 1) : failType(items, pos, "<hash>");
      case "function-token":
        return v != null && v.isFunction() ? one(pos + 1) : failType(items, pos, "<function>");
      case "hex-color":
        if (v != null && v.type() == Token.HASH) {
          if (isHexColor(v.token.value)) return one(pos + 1);
          failHere(items, pos, "bad hex color \"#" + v.token.value
              + "\": it takes 3, 4, 6 or 8 hex digits (0-9, a-f)");
          return NONE;
        }
        return failType(items, pos, "<color>");
      case "declaration-value":
      case "any-value": {
        if (pos >= items.size()) return failType(items, pos, "a value");
        int[] all = new int[items.size() - pos];
        for (int i = 0; i < all.length; i++) all[i] = pos + 1 + i;
        return all;
      }
      case "urange":
      case "unicode-range-token":
        return unicodeRange(items, pos);
      case "an-plus-b":
        return v != null ? one(pos + 1) : failType(items, pos, "An+B");
      default:
        break;
    }
    // "<rgb()>" is some form of rgb( ... ) and nothing else (the build holds the tables to that):
    // another value fails it as its own function would, without reading its grammar.
    if (!term.looked && name.endsWith("()") && (v == null || !v.isFunction(name.substring(0, name.length() - 2)))) {
      fail(items, pos, null, "\"" + name + "\"", null);
      return NONE;
    }
    if (!term.looked) {
      term.resolved = data.type(name);
      term.looked = true;
    }
    if (term.resolved != null) return match(term.resolved, items, pos);
    // A type the tables do not have: accept one value rather than report what may be right.
    return v != null ? one(pos + 1) : NONE;
  }

  /**
   * "oklch(from var(--c) calc(l + .1) c h / 50%)": an origin colour, then each channel as a
   * channel keyword, a number, a percentage, an angle for a hue, none, or math over these.
   */
  private boolean relativeColor(String function, Set<String> channels, Items in) {
    Grammar.Term color = data.type("color");
    if (color == null) return true;
    int hue = function.startsWith("hsl") || function.equals("hwb") ? 0 : function.endsWith("lch") ? 2 : -1;
    for (int at : match(color, in, 1)) {
      if (function.equals("color")) {
        if (at >= in.size() || in.values[at].type() != Token.IDENT) {
          failType(in, at, "a colour space");
          continue;
        }
        at++;
      }
      boolean ok = true;
      for (int i = 0; i < 3 && ok; i++, at++) ok = channel(in, at, channels, i == hue);
      if (!ok) continue;
      if (at < in.size() && in.values[at].token.isDelim('/')) {
        if (!channel(in, at + 1, channels, false)) continue;
        at += 2;
      }
      if (at == in.size()) return true;
      failHere(in, at, "a relative colour has three channels and an optional \"/\" alpha");
    }
    return false;
  }

  private boolean channel(Items in, int at, Set<String> channels, boolean hue) {
    Syntax.Value v = at < in.size() ? in.values[at] : null;
    if (v == null) {
      failType(in, at, "a channel");
      return false;
    }
    Token t = v.token;
    if (t.type == Token.NUMBER || t.type == Token.PERCENTAGE) return true;
    if (hue && t.type == Token.DIMENSION && Units.ANGLE.equals(Units.kind(t.value))) return true;
    if (t.type == Token.IDENT && (channels.contains(t.lower()) || t.lower().equals("none"))) return true;
    if (MathCheck.isMath(v)) {
      MathCheck.Kind k = MathCheck.check(v, channels);
      if (!k.failed()) return true;
      failAtOffset(k.errorAt, v, k.error);
      return false;
    }
    failType(in, at, "a channel keyword, a number or a percentage");
    return false;
  }

  /** A length, or the unitless 0 that stands for one. */
  static boolean isLength(Token t) {
    return (t.type == Token.DIMENSION && Units.LENGTH.equals(Units.kind(t.value))) || (t.type == Token.NUMBER && t.number == 0);
  }

  static boolean isHexColor(String digits) {
    int n = digits.length();
    if (n != 3 && n != 4 && n != 6 && n != 8) return false;
    for (int i = 0; i < n; i++) if (Character.digit(digits.charAt(i), 16) < 0) return false;
    return true;
  }

  /** The numeric types, with their ranges, and the math functions that yield them. */
  private int[] numeric(Grammar.Term term, Items items, int pos) {
    String name = term.name;
    Syntax.Value v = pos < items.size() ? items.values[pos] : null;
    if (v == null) return failType(items, pos, term.label());
    Token t = v.token;
    if (MathCheck.isMath(v)) {
      MathCheck.Kind k = MathCheck.check(v);
      if (k.failed()) {
        failAtOffset(k.errorAt, v, k.error);
        return NONE;
      }
      if (accepts(name, k)) return one(pos + 1);
      // "margin: calc(-1 * 0)": sound math of the wrong kind; say what it gives.
      String text = source.slice(v.token.start, v.end);
      if (text.length() > 40) text = v.token.value + "()";
      fail(items, pos, null, term.label(), "\"" + text + "\" gives " + MathCheck.describe(k) + ", which is not valid here");
      return NONE;
    }
    boolean ok;
    switch (name) {
      case "length":
        ok = isLength(t);
        break;
      case "length-percentage":
        ok = t.type == Token.PERCENTAGE || isLength(t);
        break;
      case "percentage":
        ok = t.type == Token.PERCENTAGE;
        break;
      case "number":
      case "x":
      case "y":
        ok = t.type == Token.NUMBER;
        break;
      case "integer":
        ok = t.type == Token.NUMBER;
        if (ok && !t.integer) {
          failHere(items, pos, "\"" + text(t) + "\" must be a whole number");
          return NONE;
        }
        break;
      case "angle":
      case "angle-percentage":
        ok = (t.type == Token.DIMENSION && Units.ANGLE.equals(Units.kind(t.value)))
            || (t.type == Token.NUMBER && t.number == 0)
            || (name.equals("angle-percentage") && t.type == Token.PERCENTAGE);
        break;
      case "time":
      case "time-percentage":
        ok = (t.type == Token.DIMENSION && Units.TIME.equals(Units.kind(t.value)))
            || (name.equals("time-percentage") && t.type == Token.PERCENTAGE);
        break;
      case "frequency":
      case "frequency-percentage":
        ok = (t.type == Token.DIMENSION && Units.FREQUENCY.equals(Units.kind(t.value)))
            || (name.equals("frequency-percentage") && t.type == Token.PERCENTAGE);
        break;
      case "resolution":
        ok = t.type == Token.DIMENSION && Units.RESOLUTION.equals(Units.kind(t.value));
        break;
      case "flex":
        ok = t.type == Token.DIMENSION && Units.FLEX.equals(Units.kind(t.value));
        break;
      default:
        ok = t.type == Token.DIMENSION;
    }
    if (!ok) return failType(items, pos, term.label());
    if (term.ranged && (t.number < term.min || t.number > term.max)) {
      if (t.number < 0 && term.min >= 0) failHere(items, pos, "negative value \"" + text(t) + "\" is not allowed");
      else failHere(items, pos, "\"" + text(t) + "\" is out of range " + range(term));
      return NONE;
    }
    return one(pos + 1);
  }

  private static String range(Grammar.Term term) {
    return "[" + bound(term.min) + "," + bound(term.max) + "]";
  }

  private static String bound(double d) {
    if (Double.isInfinite(d)) return d > 0 ? "∞" : "-∞";
    return d == Math.rint(d) ? String.valueOf((long) d) : String.valueOf(d);
  }

  private static boolean accepts(String type, MathCheck.Kind k) {
    String base = k.base;
    if (base.equals(MathCheck.ANY)) return true;
    switch (type) {
      case "length":
        return base.equals(Units.LENGTH) && !k.percent;
      case "length-percentage":
        return base.equals(Units.LENGTH) || base.equals(MathCheck.PERCENTAGE);
      case "percentage":
        return base.equals(MathCheck.PERCENTAGE);
      case "number":
      case "integer":
      case "x":
      case "y":
        return base.equals(MathCheck.NUMBER) && !k.percent;
      case "angle":
        return base.equals(Units.ANGLE) && !k.percent;
      case "angle-percentage":
        return base.equals(Units.ANGLE) || base.equals(MathCheck.PERCENTAGE);
      case "time":
        return base.equals(Units.TIME) && !k.percent;
      case "time-percentage":
        return base.equals(Units.TIME) || base.equals(MathCheck.PERCENTAGE);
      case "frequency":
      case "frequency-percentage":
        return base.equals(Units.FREQUENCY) || (type.endsWith("percentage") && base.equals(MathCheck.PERCENTAGE));
      case "resolution":
        return base.equals(Units.RESOLUTION);
      case "flex":
        return base.equals(Units.FLEX);
      default:
        return true;
    }
  }

  /** U+0-7F, U+4??, U+0025-00FF: read from the text, since it tokenizes in pieces. */
  private int[] unicodeRange(Items items, int pos) {
    if (pos >= items.size()) return failType(items, pos, "<unicode-range>");
    Syntax.Value first = items.values[pos];
    if (first.type() != Token.IDENT || !(first.token.value.equalsIgnoreCase("u")
        || first.token.value.regionMatches(true, 0, "u+", 0, 2) || first.token.value.equalsIgnoreCase("u"))) {
      return failType(items, pos, "<unicode-range>");
    }
    int end = pos + 1;
    while (end < items.size() && items.values[end].token.start == items.values[end - 1].end
        && items.values[end].type() != Token.COMMA) {
      end++;
    }
    String text = source.slice(first.token.start, items.values[end - 1].end);
    String fault = unicodeRangeFault(text);
    if (fault == null) return one(end);
    failHere(items, pos, "bad unicode range \"" + text + "\"" + fault);
    return NONE;
  }

  /**
   * Why {@code s} is not a unicode range as browsers read it ("U+0025-00FF", "u+4??"): "" for its
   * form, else what is wrong with its values; null when it is one. Hex digits then wildcards, six
   * at most; or up to six hex digits, then a "-" and up to six more, from a start no later than its
   * end, and no further than U+10FFFF. A plain scan, not a regular expression, which costs start-up
   * time.
   */
  static String unicodeRangeFault(String s) {
    int n = s.length();
    if (n < 3 || (s.charAt(0) != 'u' && s.charAt(0) != 'U') || s.charAt(1) != '+') return "";
    int i = 2;
    while (i < n && Tokenizer.isHex(s.charAt(i))) i++;
    int digits = i;
    while (i < n && s.charAt(i) == '?') i++;
    if (i == 2 || i - 2 > 6) return "";
    if (i > digits) {
      // A wildcard range; one that starts past the last code point holds none of them.
      if (i < n) return "";
      return digits > 2 && Long.parseLong(s.substring(2, digits), 16) << 4 * (i - digits) > MAX_CODE_POINT
          ? ": it starts past U+10FFFF" : null;
    }
    long start = Long.parseLong(s.substring(2, i), 16);
    long end = start;
    if (i < n) {
      if (s.charAt(i) != '-') return "";
      int from = ++i;
      while (i < n && Tokenizer.isHex(s.charAt(i))) i++;
      if (i == from || i - from > 6 || i < n) return "";
      end = Long.parseLong(s.substring(from, i), 16);
    }
    if (end > MAX_CODE_POINT) return ": past U+10FFFF";
    if (start > end) return ": it ends before it starts";
    return null;
  }

  private static final long MAX_CODE_POINT = 0x10FFFF;

  private String text(Token t) {
    return source.slice(t.start, t.end);
  }

  // ---- failures

  private int[] failType(Items items, int pos, String type) {
    fail(items, pos, null, type, null);
    return NONE;
  }

  private void failHere(Items items, int pos, String message) {
    fail(items, pos, null, null, message);
  }

  private void fail(Items items, int pos, Object keyword, String type, String message) {
    Syntax.Value item = pos < items.size() ? items.values[pos] : null;
    int offset = item != null ? item.token.start : items.end;
    note(offset, item, keyword, type, message);
  }

  private void failAtOffset(int offset, Syntax.Value item, String message) {
    note(offset, item, null, null, message);
  }

  private void note(int offset, Syntax.Value item, Object keyword, String type, String message) {
    if (offset < failAt) return;
    if (offset > failAt) {
      failAt = offset;
      failItem = item;
      expectedKeywords.clear();
      expectedTypes.clear();
      failMessage = null;
    }
    if (keyword != null && expectedKeywords.size() < 256) expectedKeywords.add(keyword);
    if (type != null && expectedTypes.size() < 64) expectedTypes.add(type);
    if (message != null && failMessage == null) failMessage = message;
  }

  /** The keywords wanted at the failure, in the grammar's order, each once. */
  Set<String> expectedKeywords() {
    Set<String> out = new LinkedHashSet<String>();
    for (Object k : expectedKeywords) {
      if (k instanceof String) {
        out.add((String) k);
      } else {
        for (Grammar.Term c : ((Grammar.Term) k).children) out.add(c.name);
      }
    }
    return out;
  }

  /** Inside a function or block that matched in part: what follows the longest match is too much. */
  private void tooMany(Grammar.Term term, Items in) {
    int[] ends = match(term, in, 0);
    if (ends.length == 0) return;
    int longest = ends[ends.length - 1];
    if (longest < in.size()) fail(in, longest, null, null, null);
  }

  /** Forgets the last value: its failure and what was matched. */
  void resetFailure() {
    memo.clear();
    inside.clear();
    failAt = -1;
    failItem = null;
    expectedKeywords.clear();
    expectedTypes.clear();
    failMessage = null;
  }

  /**
   * Results by term and place: open addressing over a long key, cleared by a new generation
   * rather than by touching every slot.
   */
  private static final class Memo {
    private long[] keys = new long[256];
    private int[][] values = new int[256][];
    private int[] stamps = new int[256];
    private int generation = 1;
    private int size;

    private int slot(long key, int mask) {
      long h = key * 0x9E3779B97F4A7C15L;
      return (int) (h >>> 40) & mask;
    }

    int[] get(long key) {
      int mask = keys.length - 1;
      for (int i = slot(key, mask);; i = (i + 1) & mask) {
        if (stamps[i] != generation) return null;
        if (keys[i] == key) return values[i];
      }
    }

    void put(long key, int[] value) {
      if (size * 2 >= keys.length) grow();
      int mask = keys.length - 1;
      int i = slot(key, mask);
      while (stamps[i] == generation && keys[i] != key) i = (i + 1) & mask;
      if (stamps[i] != generation) size++;
      stamps[i] = generation;
      keys[i] = key;
      values[i] = value;
    }

    private void grow() {
      long[] oldKeys = keys;
      int[][] oldValues = values;
      int[] oldStamps = stamps;
      int oldGeneration = generation;
      keys = new long[oldKeys.length * 2];
      values = new int[oldKeys.length * 2][];
      stamps = new int[oldKeys.length * 2];
      generation = 1;
      size = 0;
      for (int i = 0; i < oldKeys.length; i++)
        if (oldStamps[i] == oldGeneration) put(oldKeys[i], oldValues[i]);
    }

    void clear() {
      if (size == 0) return;
      size = 0;
      if (++generation == Integer.MAX_VALUE) {
        java.util.Arrays.fill(stamps, 0);
        generation = 1;
      }
    }
  }

  // ---- sorted sets of places

  private static int[] one(int p) {
    return new int[] {p};
  }

  static boolean contains(int[] set, int p) {
    for (int x : set) if (x == p) return true;
    return false;
  }

  private static int[] without(int[] set, int p) {
    if (!contains(set, p)) return set;
    int[] out = new int[set.length - 1];
    int k = 0;
    for (int x : set) if (x != p) out[k++] = x;
    return out;
  }

  private static int[] union(int[] a, int[] b) {
    if (a.length == 0) return b;
    if (b.length == 0) return a;
    int[] out = new int[a.length + b.length];
    int i = 0;
    int j = 0;
    int k = 0;
    while (i < a.length || j < b.length) {
      int x;
      if (j >= b.length || (i < a.length && a[i] < b[j])) x = a[i++];
      else if (i >= a.length || b[j] < a[i]) x = b[j++];
      else {
        x = a[i++];
        j++;
      }
      out[k++] = x;
    }
    return k == out.length ? out : Arrays.copyOf(out, k);
  }
}
