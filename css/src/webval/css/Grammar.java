package webval.css;

import java.util.ArrayList;
import java.util.List;

/**
 * The value definition notation ({@code <length> | auto}, {@code [ a || b ]#{1,4}} ...) read
 * into a tree of terms that the matcher walks.
 */
final class Grammar {
  static final int KEYWORD = 1;
  /** {@code <name>}, {@code <name [min,max]>} or {@code <'property'>}. */
  static final int TYPE = 2;
  static final int PROPERTY = 3;
  /** A character to match literally: ',' '/' ':' '+' ... */
  static final int LITERAL = 4;
  /** {@code name( ... )}. */
  static final int FUNCTION = 5;
  /** {@code ( ... )}: a parenthesised block in the value. */
  static final int PARENS = 6;
  static final int SEQUENCE = 7;
  /** {@code a && b}: all, any order. */
  static final int ALL = 8;
  /** {@code a || b}: one or more, any order. */
  static final int ANY = 9;
  /** {@code a | b}: exactly one. */
  static final int ONE = 10;
  static final int REPEAT = 11;
  /** {@code '[' ... ']'}: a bracketed block in the value. */
  static final int BRACKETS = 12;
  /** {@code 0}: a number written as itself, which matches that number; its value is {@code min}. */
  static final int NUMBER = 13;

  /** One term of a grammar. */
  static final class Term {
    final int kind;
    final String name;
    final List<Term> children;
    double min = Double.NEGATIVE_INFINITY;
    double max = Double.POSITIVE_INFINITY;
    boolean ranged;
    int repeatMin;
    int repeatMax;
    boolean commas;
    /** A group with '!': it must match something. */
    boolean nonEmpty;
    /**
     * For a type or property reference: what it refers to, once looked up. Written before
     * {@code looked}, and both volatile: checkers on several threads share the terms.
     */
    volatile Term resolved;
    volatile boolean looked;
    /**
     * For a choice of keywords only, the keywords in lower case; made when first asked for, as
     * most terms of a grammar are never tried. Several checkers may make it at once: they make
     * the same set.
     */
    private volatile java.util.Set<String> keywords;

    java.util.Set<String> keywords() {
      java.util.Set<String> known = keywords;
      if (known == null) keywords = known = keywordsOf(this);
      return known == NOT_KEYWORDS ? null : known;
    }
    final int id;
    /** How a failure names what this term wanted: made once, on the first failure. */
    private String label;

    String label() {
      if (label == null) {
        if (kind == LITERAL) label = "\"" + name + "\"";
        else if (kind == FUNCTION) label = "\"" + name + "()\"";
        else label = "<" + name + ">";
      }
      return label;
    }

    Term(int kind, String name, List<Term> children) {
      this.kind = kind;
      this.name = name;
      this.children = children;
      this.id = NEXT_ID.getAndIncrement();
    }
  }

  // Terms are made inside Data's lock, and for an @property syntax by any checking thread: a
  // warm checker checks many sheets at once.
  private static final java.util.concurrent.atomic.AtomicInteger NEXT_ID =
      new java.util.concurrent.atomic.AtomicInteger();

  private final String text;
  /** The text as an array: a grammar is read before the JIT has run, where charAt costs a call. */
  private final char[] chars;
  private final int length;
  private int pos;
  /** The compact form being read back, or null when text is read. */
  private final byte[] code;

  private Grammar(String text) {
    this.text = text;
    this.chars = text.toCharArray();
    this.length = chars.length;
    this.code = null;
  }

  private Grammar(byte[] code) {
    this.text = null;
    this.chars = null;
    this.length = code.length;
    this.code = code;
  }

  /** Reads a grammar; throws IllegalArgumentException on notation it does not know. */
  static Term parse(String text) {
    Grammar g = new Grammar(text);
    Term term = g.parseOne();
    g.skipSpace();
    if (g.pos < text.length())
      throw new IllegalArgumentException("unexpected '" + text.charAt(g.pos) + "' in " + text);
    return term;
  }

  private void skipSpace() {
    while (pos < length && chars[pos] <= ' ') pos++;
  }

  /** After white space: whether c and, if d is not 0, d come next. */
  private boolean peek(char c, char d) {
    skipSpace();
    return pos < length && chars[pos] == c && (d == 0 || (pos + 1 < length && chars[pos + 1] == d));
  }

  // Precedence, loosest first: |, ||, &&, juxtaposition.
  private Term parseOne() {
    List<Term> parts = new ArrayList<Term>();
    parts.add(parseAny());
    while (peek('|', (char) 0) && !peek('|', '|')) {
      pos++;
      parts.add(parseAny());
    }
    if (parts.size() == 1) return parts.get(0);
    return one(parts);
  }

  private static Term one(List<Term> parts) {
    parts = lengthOrPercentage(parts);
    return parts.size() == 1 ? parts.get(0) : new Term(ONE, null, parts);
  }

  private static final java.util.Set<String> NOT_KEYWORDS = new java.util.HashSet<String>();

  /** A choice of keywords alone gets their set, which the matcher looks a word up in. */
  private static java.util.Set<String> keywordsOf(Term t) {
    if (t.kind != ONE) return NOT_KEYWORDS;
    java.util.Set<String> keywords = new java.util.HashSet<String>();
    for (Term p : t.children) {
      if (p.kind != KEYWORD || p.nonEmpty) return NOT_KEYWORDS;
      keywords.add(p.name.toLowerCase(java.util.Locale.ROOT));
    }
    return keywords;
  }

  /**
   * "<length> | <percentage>" (line-height, vertical-align) is a length-percentage: math may mix
   * the two, "calc(12px - 50%)", which neither takes alone. The pair, with the same range, becomes
   * one term where the first of them stood.
   */
  private static List<Term> lengthOrPercentage(List<Term> parts) {
    int length = -1;
    int percentage = -1;
    for (int i = 0; i < parts.size(); i++) {
      Term p = parts.get(i);
      if (p.kind != TYPE || p.nonEmpty) continue;
      if (p.name.equals("length")) length = i;
      else if (p.name.equals("percentage")) percentage = i;
    }
    if (length < 0 || percentage < 0) return parts;
    Term a = parts.get(length);
    Term b = parts.get(percentage);
    if (a.ranged != b.ranged || a.min != b.min || a.max != b.max) return parts;
    Term both = new Term(TYPE, "length-percentage", null);
    both.ranged = a.ranged;
    both.min = a.min;
    both.max = a.max;
    List<Term> merged = new ArrayList<Term>(parts);
    merged.set(Math.min(length, percentage), both);
    merged.remove(Math.max(length, percentage));
    return merged;
  }

  // ---- the compact form the build stores: a term is its kind, its flags, then what they say it
  // holds (a name, bounds, a repeat's range, children), every character Latin-1. Reading it back
  // makes the tree that parse makes, at a fraction of the cost, before the JIT has run.

  private static final int HAS_NAME = 1;
  private static final int NON_EMPTY = 2;
  private static final int RANGED = 4;
  private static final int COMMAS = 8;
  private static final int HAS_CHILDREN = 16;
  private static final int BOUNDED = 32;
  /** A repeat's upper count that stands for no limit. */
  private static final int UNLIMITED = 0xFF;

  /** The compact form of {@code term}; throws IllegalArgumentException for what it cannot hold. */
  static String encode(Term term) {
    StringBuilder out = new StringBuilder();
    encode(term, out);
    return out.toString();
  }

  private static void encode(Term t, StringBuilder out) {
    boolean bounded = t.kind == NUMBER || t.min != Double.NEGATIVE_INFINITY || t.max != Double.POSITIVE_INFINITY;
    int flags = (t.name != null ? HAS_NAME : 0) | (t.nonEmpty ? NON_EMPTY : 0) | (t.ranged ? RANGED : 0)
        | (t.commas ? COMMAS : 0) | (t.children != null ? HAS_CHILDREN : 0) | (bounded ? BOUNDED : 0);
    out.append((char) t.kind).append((char) flags);
    if (t.name != null) small(out, t.name);
    if (bounded) {
      small(out, boundText(t.min));
      small(out, boundText(t.max));
    }
    if (t.kind == REPEAT) {
      if (t.repeatMin >= UNLIMITED || (t.repeatMax >= UNLIMITED && t.repeatMax != Integer.MAX_VALUE))
        throw new IllegalArgumentException("repeat count out of range");
      out.append((char) t.repeatMin).append((char) (t.repeatMax == Integer.MAX_VALUE ? UNLIMITED : t.repeatMax));
    }
    if (t.children != null) {
      if (t.children.size() >= 0x100) throw new IllegalArgumentException("too many alternatives");
      out.append((char) t.children.size());
      for (Term c : t.children) encode(c, out);
    }
  }

  /** A bound as the text reader reads it back: "inf", "-inf" or the number. */
  private static String boundText(double d) {
    if (d == Double.POSITIVE_INFINITY) return "inf";
    if (d == Double.NEGATIVE_INFINITY) return "-inf";
    return d == Math.rint(d) && Math.abs(d) < 1e15 ? Long.toString((long) d) : Double.toString(d);
  }

  private static void small(StringBuilder out, String s) {
    if (s.length() >= 0x100) throw new IllegalArgumentException("name too long: " + s);
    out.append((char) s.length());
    for (int i = 0; i < s.length(); i++) {
      if (s.charAt(i) > 0xFF) throw new IllegalArgumentException("not Latin-1: " + s);
      out.append(s.charAt(i));
    }
  }

  /** Reads back what encode wrote. */
  static Term decode(String code) {
    return new Grammar(code.getBytes(java.nio.charset.StandardCharsets.ISO_8859_1)).decodeTerm();
  }

  private int nextCode() {
    return code[pos++] & 0xFF;
  }

  private String codeText() {
    int n = nextCode();
    String s = new String(code, pos, n, java.nio.charset.StandardCharsets.ISO_8859_1);
    pos += n;
    return s;
  }


  private Term decodeTerm() {
    int kind = nextCode();
    int flags = nextCode();
    String name = (flags & HAS_NAME) != 0 ? codeText() : null;
    double min = Double.NEGATIVE_INFINITY;
    double max = Double.POSITIVE_INFINITY;
    if ((flags & BOUNDED) != 0) {
      min = bound(codeText());
      max = bound(codeText());
    }
    int repeatMin = 0;
    int repeatMax = 0;
    if (kind == REPEAT) {
      repeatMin = nextCode();
      repeatMax = nextCode();
      if (repeatMax == UNLIMITED) repeatMax = Integer.MAX_VALUE;
    }
    List<Term> children = null;
    if ((flags & HAS_CHILDREN) != 0) {
      int n = nextCode();
      children = new ArrayList<Term>(n);
      for (int i = 0; i < n; i++) children.add(decodeTerm());
    }
    // A choice is stored as parse made it, its length and percentage already one term.
    Term t = new Term(kind, name, children);
    t.min = min;
    t.max = max;
    t.ranged = (flags & RANGED) != 0;
    t.commas = (flags & COMMAS) != 0;
    t.nonEmpty = (flags & NON_EMPTY) != 0;
    t.repeatMin = repeatMin;
    t.repeatMax = repeatMax;
    return t;
  }

  private Term parseAny() {
    List<Term> parts = new ArrayList<Term>();
    parts.add(parseAll());
    while (peek('|', '|')) {
      pos += 2;
      parts.add(parseAll());
    }
    return parts.size() == 1 ? parts.get(0) : new Term(ANY, null, parts);
  }

  private Term parseAll() {
    List<Term> parts = new ArrayList<Term>();
    parts.add(parseSequence());
    while (peek('&', '&')) {
      pos += 2;
      parts.add(parseSequence());
    }
    return parts.size() == 1 ? parts.get(0) : new Term(ALL, null, parts);
  }

  private Term parseSequence() {
    List<Term> parts = new ArrayList<Term>();
    for (;;) {
      skipSpace();
      if (pos >= length) break;
      char c = chars[pos];
      if (c == '|' || c == '&' || c == ']' || c == ')') break;
      Term part = parseMultiplied();
      if (part.kind == LITERAL && part.name.equals("[")) {
        // '[' ... ']' stands for a [] block of the value.
        List<Term> inside = new ArrayList<Term>();
        for (;;) {
          skipSpace();
          Term t = parseMultiplied();
          if (t.kind == LITERAL && t.name.equals("]")) break;
          inside.add(t);
        }
        List<Term> one = new ArrayList<Term>(1);
        one.add(inside.size() == 1 ? inside.get(0) : new Term(SEQUENCE, null, inside));
        part = new Term(BRACKETS, null, one);
        part = parseMultipliersOnto(part);
      }
      parts.add(part);
    }
    if (parts.isEmpty()) throw new IllegalArgumentException("empty group in " + text);
    return parts.size() == 1 ? parts.get(0) : new Term(SEQUENCE, null, parts);
  }

  private Term parseMultiplied() {
    return parseMultipliersOnto(parsePrimary());
  }

  private Term parseMultipliersOnto(Term term) {
    for (;;) {
      if (pos >= length) return term;
      char c = chars[pos];
      if (c == '*') {
        pos++;
        term = repeat(term, 0, Integer.MAX_VALUE, false);
      } else if (c == '+') {
        pos++;
        term = repeat(term, 1, Integer.MAX_VALUE, false);
      } else if (c == '?') {
        pos++;
        term = repeat(term, 0, 1, false);
      } else if (c == '#') {
        pos++;
        if (pos < length && chars[pos] == '{') {
          int[] range = readRange();
          term = repeat(term, range[0], range[1], true);
        } else {
          term = repeat(term, 1, Integer.MAX_VALUE, true);
        }
      } else if (c == '{') {
        int[] range = readRange();
        term = repeat(term, range[0], range[1], false);
      } else if (c == '!') {
        pos++;
        term.nonEmpty = true;
      } else {
        return term;
      }
    }
  }

  private static Term repeat(Term term, int min, int max, boolean commas) {
    List<Term> one = new ArrayList<Term>(1);
    one.add(term);
    Term r = new Term(REPEAT, null, one);
    r.repeatMin = min;
    r.repeatMax = max;
    r.commas = commas;
    return r;
  }

  private int[] readRange() {
    int close = text.indexOf('}', pos);
    String inside = text.substring(pos + 1, close).trim();
    pos = close + 1;
    int comma = inside.indexOf(',');
    if (comma < 0) {
      int n = Integer.parseInt(inside);
      return new int[] {n, n};
    }
    int min = Integer.parseInt(inside.substring(0, comma).trim());
    String upper = inside.substring(comma + 1).trim();
    return new int[] {min, upper.isEmpty() ? Integer.MAX_VALUE : Integer.parseInt(upper)};
  }

  private Term parsePrimary() {
    skipSpace();
    char c = chars[pos];
    if (c == '[') {
      pos++;
      Term inner = parseOne();
      expect(']');
      // A group of its own, so that a multiplier or '!' after it applies to the whole.
      List<Term> one = new ArrayList<Term>(1);
      one.add(inner);
      return new Term(SEQUENCE, null, one);
    }
    if (c == '<') return parseType();
    if (c == '\'') {
      int close = text.indexOf('\'', pos + 1);
      String literal = text.substring(pos + 1, close);
      pos = close + 1;
      if (literal.length() == 1) return new Term(LITERAL, literal, null);
      return new Term(KEYWORD, literal, null);
    }
    if (c == '(') {
      pos++;
      List<Term> inner = new ArrayList<Term>(1);
      skipSpace();
      if (text.charAt(pos) != ')') inner.add(parseOne());
      expect(')');
      return new Term(PARENS, null, inner);
    }
    if (isNameChar(c) || c == '@') {
      int start = pos;
      while (pos < length && (isNameChar(chars[pos]) || chars[pos] == '@')) pos++;
      String name = text.substring(start, pos);
      if (pos < length && chars[pos] == '(') {
        pos++;
        List<Term> inner = new ArrayList<Term>(1);
        skipSpace();
        if (text.charAt(pos) != ')') inner.add(parseOne());
        expect(')');
        return new Term(FUNCTION, name, inner);
      }
      if (isNumber(name)) {
        Term number = new Term(NUMBER, name, null);
        number.min = Double.parseDouble(name);
        return number;
      }
      return new Term(KEYWORD, name, null);
    }
    pos++;
    return new Term(LITERAL, String.valueOf(c), null);
  }

  private static boolean isNumber(String name) {
    for (int i = 0; i < name.length(); i++) if (name.charAt(i) < '0' || name.charAt(i) > '9') return false;
    return true;
  }

  private static boolean isNameChar(char c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    return Character.isLetterOrDigit(c);
  }

  private Term parseType() {
    int close = text.indexOf('>', pos);
    String inside = text.substring(pos + 1, close).trim();
    pos = close + 1;
    if (inside.startsWith("'")) return new Term(PROPERTY, inside.substring(1, inside.length() - 1), null);
    int bracket = inside.indexOf('[');
    if (bracket < 0) return new Term(TYPE, inside, null);
    Term t = new Term(TYPE, inside.substring(0, bracket).trim(), null);
    String range = inside.substring(bracket + 1, inside.indexOf(']')).trim();
    int comma = range.indexOf(',');
    t.min = bound(range.substring(0, comma));
    t.max = bound(range.substring(comma + 1));
    t.ranged = true;
    return t;
  }

  private static double bound(String s) {
    s = s.trim();
    if (s.equals("∞") || s.equals("+∞") || s.equals("inf")) return Double.POSITIVE_INFINITY;
    if (s.equals("-∞") || s.equals("−∞") || s.equals("-inf")) return Double.NEGATIVE_INFINITY;
    // A bound may carry a unit ([0,1px]); the number is what counts.
    int end = 0;
    while (end < s.length() && ("+-.0123456789eE".indexOf(s.charAt(end)) >= 0)) end++;
    String number = s.substring(0, end);
    // Whole numbers, all the data holds, without the slow decimal reader.
    try {
      return Long.parseLong(number);
    } catch (NumberFormatException e) {
      return Double.parseDouble(number);
    }
  }

  private void expect(char c) {
    skipSpace();
    if (pos >= length || chars[pos] != c)
      throw new IllegalArgumentException("expected '" + c + "' in " + text);
    pos++;
  }
}
