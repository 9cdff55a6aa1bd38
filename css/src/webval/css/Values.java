package webval.css;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * What every room of the checker says alike about names and values: vendor prefixes, the
 * functions known only when the page runs, and how a token is named in a message. It stands
 * below the rooms that use it and calls none of them.
 */
final class Values {
  private Values() {}

  /** The keywords every property takes, and no name may be. */
  static final Set<String> CSS_WIDE = new HashSet<String>(
      Arrays.asList("inherit", "initial", "unset", "revert", "revert-layer"));

  /** A CSS-wide keyword, or "default": words (in lower case) that no custom name may be. */
  static boolean isReservedName(String lower) {
    return CSS_WIDE.contains(lower) || lower.equals("default");
  }

  static final String[] VENDORS = {"-webkit-", "-moz-", "-ms-", "-o-", "-khtml-", "-epub-", "-apple-"};

  /** Whether the name has the form of a vendor's, "-vendor-name", known vendor or not. */
  static boolean isPrefixed(String name) {
    int second = name.indexOf('-', 1);
    return name.length() > 1 && name.charAt(0) == '-' && name.charAt(1) != '-' && second > 1
        && second < name.length() - 1;
  }

  /** The name without its vendor prefix, or null if it has none. */
  static String unprefixed(String name) {
    String lower = name.toLowerCase(Locale.ROOT);
    for (String v : VENDORS) if (lower.startsWith(v) && lower.length() > v.length()) return lower.substring(v.length());
    return null;
  }

  /**
   * var(), env(), attr(), if() and custom functions ("--double(4px)"), known only when the page
   * runs; and constant(), the env() of Safari on iOS 11.0, which sheets still write before env().
   */
  static boolean runTime(String function) {
    return function.startsWith("--") || function.equals("var") || function.equals("env") || function.equals("attr")
        || function.equals("if") || function.equals("constant");
  }

  /** What holds a function known only when the page runs, or IE's expression(). */
  static boolean unknowable(List<Syntax.Value> values) {
    for (Syntax.Value v : values) {
      if (v.isFunction()) {
        String f = v.token.value.toLowerCase(Locale.ROOT);
        if (runTime(f) || f.equals("expression")) return true;
      }
      if (v.children != null && unknowable(v.children)) return true;
    }
    return false;
  }

  static String describe(Token t) {
    switch (t.type) {
      case Token.DELIM:
        return "\"" + new String(Character.toChars(t.flag)) + "\"";
      case Token.COLON:
        return "\":\"";
      case Token.COMMA:
        return "\",\"";
      case Token.LEFT_PAREN:
        return "\"(\"";
      case Token.RIGHT_PAREN:
        return "\")\"";
      case Token.LEFT_BRACKET:
        return "\"[\"";
      case Token.RIGHT_BRACKET:
        return "\"]\"";
      case Token.STRING:
        return "a string";
      case Token.HASH:
        return "\"#" + t.value + "\"";
      case Token.FUNCTION:
        return "\"" + t.value + "(\"";
      case Token.IDENT:
        return "\"" + t.value + "\"";
      case Token.NUMBER:
        return "\"" + number(t.number) + "\"";
      case Token.PERCENTAGE:
        return "\"" + number(t.number) + "%\"";
      case Token.DIMENSION:
        return "\"" + number(t.number) + t.value + "\"";
      case Token.AT_KEYWORD:
        return "\"@" + t.value + "\"";
      case Token.SEMICOLON:
        return "\";\"";
      case Token.RIGHT_BRACE:
        return "\"}\"";
      case Token.LEFT_BRACE:
        return "\"{\"";
      case Token.URL:
        return "url()";
      case Token.CDO:
        return "\"<!--\"";
      case Token.CDC:
        return "\"-->\"";
      default:
        return "a bad token";
    }
  }

  private static String number(double n) {
    return n == Math.rint(n) && Math.abs(n) < 1e15 ? String.valueOf((long) n) : String.valueOf(n);
  }

  static String describe(Syntax.Value x) {
    if (x.isBlock(Token.LEFT_BRACE)) return "\"{\"";
    return describe(x.token);
  }

  static List<Syntax.Value> significant(List<Syntax.Value> values) {
    List<Syntax.Value> out = new ArrayList<Syntax.Value>();
    for (Syntax.Value x : values) if (x.type() != Token.WHITESPACE) out.add(x);
    return out;
  }
}
