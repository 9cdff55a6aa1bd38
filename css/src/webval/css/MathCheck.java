package webval.css;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * calc() and the other math functions: checks the expression inside and tells what kind of
 * quantity it yields (a length, a number, a length or percentage ...).
 */
final class MathCheck {
  static final Set<String> FUNCTIONS = new HashSet<String>();

  static {
    for (String f : new String[] {"calc", "min", "max", "clamp", "round", "mod", "rem", "abs", "sign",
        "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "pow", "sqrt", "hypot", "log", "exp",
        "progress", "-webkit-calc", "-moz-calc"}) {
      FUNCTIONS.add(f);
    }
  }

  /** Kinds besides the unit kinds: a plain number, a percentage, and "any" for what is unknown. */
  static final String NUMBER = "number";
  static final String PERCENTAGE = "percentage";
  static final String ANY = "any";

  /** The result: a kind, with or without a percentage mixed in, or a fault at an offset. */
  static final class Kind {
    final String base;
    final boolean percent;
    final int errorAt;
    final String error;

    Kind(String base, boolean percent) {
      this(base, percent, -1, null);
    }

    Kind(String base, boolean percent, int errorAt, String error) {
      this.base = base;
      this.percent = percent;
      this.errorAt = errorAt;
      this.error = error;
    }

    boolean failed() {
      return error != null;
    }
  }

  private MathCheck() {}

  static boolean isMath(Syntax.Value v) {
    return v.isFunction() && FUNCTIONS.contains(v.token.value.toLowerCase(Locale.ROOT));
  }

  static Kind check(Syntax.Value function) {
    return check(function, null);
  }

  /**
   * With {@code channels}, the channel keywords of a relative colour ("calc(l + 10%)" in
   * "oklch(from red calc(l + 10%) c h)"), which stand for numbers known only at run time.
   */
  static Kind check(Syntax.Value function, Set<String> channels) {
    String name = function.token.value.toLowerCase(Locale.ROOT);
    if (name.startsWith("-")) name = name.substring(name.indexOf('-', 1) + 1);
    List<List<Syntax.Value>> args = splitArguments(function.children);
    int close = function.end - 1;
    if (args == null) return fault(function.token.start, name + "(): an empty argument");
    int n = args.size();
    switch (name) {
      case "calc":
      case "abs":
      case "sign":
      case "sqrt":
      case "exp":
      case "sin":
      case "cos":
      case "tan":
      case "asin":
      case "acos":
      case "atan":
        if (n != 1) return fault(close, name + "() takes one argument");
        break;
      case "min":
      case "max":
      case "hypot":
        if (n < 1) return fault(close, name + "() needs an argument");
        break;
      case "clamp":
        if (n != 3) return fault(close, "clamp() takes three arguments: minimum, preferred, maximum");
        break;
      case "progress":
        if (n != 3) return fault(close, "progress() takes three arguments: value, start, end");
        break;
      case "mod":
      case "rem":
      case "atan2":
      case "pow":
        if (n != 2) return fault(close, name + "() takes two arguments");
        break;
      case "round":
        if (n >= 1 && args.get(0).size() == 1 && args.get(0).get(0).type() == Token.IDENT
            && isRoundingStrategy(args.get(0).get(0).token.value)) {
          args.remove(0);
          n--;
        }
        if (n < 1 || n > 2) return fault(close, "round() takes a value and an optional step");
        break;
      case "log":
        if (n < 1 || n > 2) return fault(close, "log() takes a value and an optional base");
        break;
      default:
        break;
    }
    Kind result = null;
    for (List<Syntax.Value> arg : args) {
      Kind k;
      if (name.equals("clamp") && arg.size() == 1 && arg.get(0).token.isIdent("none")) continue;
      k = sum(arg, 0, arg.size(), channels);
      if (k.failed()) return k;
      if (result == null) {
        result = k;
      } else if (!name.equals("pow") && !name.equals("atan2") && !name.equals("log")) {
        Kind joined = add(result, k);
        if (joined == null)
          return fault(arg.get(0).token.start, name + "(): its arguments are of different kinds ("
              + describe(result) + " and " + describe(k) + ")");
        result = joined;
      }
    }
    if (result == null) return new Kind(ANY, false);
    switch (name) {
      case "sign":
      case "sin":
      case "cos":
      case "tan":
      case "exp":
      case "log":
      case "pow":
      case "sqrt":
      case "progress":
        return new Kind(NUMBER, false);
      case "asin":
      case "acos":
      case "atan":
      case "atan2":
        return new Kind(Units.ANGLE, false);
      default:
        return result;
    }
  }

  private static boolean isRoundingStrategy(String s) {
    s = s.toLowerCase(Locale.ROOT);
    return s.equals("nearest") || s.equals("up") || s.equals("down") || s.equals("to-zero");
  }

  private static Kind fault(int at, String message) {
    return new Kind(null, false, at, message);
  }

  static String describe(Kind k) {
    if (k.base.equals(NUMBER)) return k.percent ? "a percentage" : "a number";
    if (k.base.equals(PERCENTAGE)) return "a percentage";
    return (k.base.equals(Units.ANGLE) ? "an " : "a ") + k.base + (k.percent ? " or percentage" : "");
  }

  /** Arguments split at top-level commas, white space kept; null if one is empty. */
  private static List<List<Syntax.Value>> splitArguments(List<Syntax.Value> values) {
    List<List<Syntax.Value>> args = new ArrayList<List<Syntax.Value>>();
    List<Syntax.Value> current = new ArrayList<Syntax.Value>();
    for (Syntax.Value v : values) {
      if (v.type() == Token.COMMA) {
        if (trim(current).isEmpty()) return null;
        args.add(trim(current));
        current = new ArrayList<Syntax.Value>();
      } else {
        current.add(v);
      }
    }
    current = trim(current);
    if (current.isEmpty() && !args.isEmpty()) return null;
    if (!current.isEmpty()) args.add(current);
    return args;
  }

  private static List<Syntax.Value> trim(List<Syntax.Value> list) {
    int a = 0;
    int b = list.size();
    while (a < b && list.get(a).type() == Token.WHITESPACE) a++;
    while (b > a && list.get(b - 1).type() == Token.WHITESPACE) b--;
    return new ArrayList<Syntax.Value>(list.subList(a, b));
  }

  /** Sum of products; '+' and '-' need white space on both sides. */
  private static Kind sum(List<Syntax.Value> v, int from, int to, Set<String> channels) {
    List<Syntax.Value> items = new ArrayList<Syntax.Value>();
    List<Boolean> spaced = new ArrayList<Boolean>();
    boolean space = false;
    for (int i = from; i < to; i++) {
      if (v.get(i).type() == Token.WHITESPACE) {
        space = true;
        continue;
      }
      items.add(v.get(i));
      spaced.add(space);
      space = false;
    }
    if (items.isEmpty()) return fault(from < v.size() ? v.get(from).token.start : 0, "an empty expression");
    Kind total = null;
    int i = 0;
    char op = '+';
    for (;;) {
      // One product: operands joined by '*' and '/'.
      Kind product = null;
      char mul = '*';
      for (;;) {
        if (i >= items.size()) {
          return fault(items.get(items.size() - 1).end, "an operator with nothing after it");
        }
        Syntax.Value item = items.get(i);
        Kind operand = operand(item, channels);
        if (operand.failed()) return operand;
        if (product == null) {
          product = operand;
        } else if (mul == '*') {
          product = multiply(product, operand);
        } else {
          product = divide(product, operand);
        }
        if (product == null) return fault(item.token.start, "a product of two quantities with units");
        i++;
        if (i < items.size() && (items.get(i).token.isDelim('*') || items.get(i).token.isDelim('/'))) {
          mul = (char) items.get(i).token.flag;
          i++;
          continue;
        }
        break;
      }
      if (total == null) {
        total = product;
      } else {
        Kind joined = add(total, product);
        if (joined == null)
          return fault(items.get(i - 1).token.start, "cannot " + (op == '+' ? "add " : "subtract ")
              + describe(product) + (op == '+' ? " to " : " from ") + describe(total));
        total = joined;
      }
      if (i >= items.size()) return total;
      Syntax.Value next = items.get(i);
      if (next.token.isDelim('+') || next.token.isDelim('-')) {
        if (i + 1 >= items.size()) {
          return fault(next.token.start, "a value is missing after \"" + (char) next.token.flag + "\"");
        }
        boolean after = i + 1 < spaced.size() && spaced.get(i + 1);
        if (!spaced.get(i) || !after)
          return fault(next.token.start, "\"" + (char) next.token.flag + "\" needs a space on both sides in "
              + "a math function");
        op = (char) next.token.flag;
        i++;
        continue;
      }
      if (next.token.isNumeric()) {
        // "100%-10px" or "100% -10px": a signed number where an operator was meant.
        return fault(next.token.start, "expected an operator; \"+\" and \"-\" need a space on both sides");
      }
      return fault(next.token.start, "expected an operator here");
    }
  }

  private static Kind operand(Syntax.Value item, Set<String> channels) {
    Token t = item.token;
    switch (t.type) {
      case Token.NUMBER:
        return new Kind(NUMBER, false);
      case Token.PERCENTAGE:
        return new Kind(PERCENTAGE, true);
      case Token.DIMENSION:
        String kind = Units.kind(t.value);
        if (kind == null) return fault(t.start, "unknown unit \"" + t.value + "\"");
        return new Kind(kind, false);
      case Token.IDENT:
        String c = t.value.toLowerCase(Locale.ROOT);
        if (c.equals("e") || c.equals("pi") || c.equals("infinity") || c.equals("-infinity") || c.equals("nan"))
          return new Kind(NUMBER, false);
        if (channels != null && channels.contains(c)) return new Kind(ANY, false);
        return fault(t.start, "\"" + t.value + "\" is not a number, a quantity or a constant");
      case Token.LEFT_PAREN:
        if (item.children != null) return sum(item.children, 0, item.children.size(), channels);
        break;
      case Token.FUNCTION:
        if (isMath(item)) return check(item, channels);
        String f = t.value.toLowerCase(Locale.ROOT);
        // Unknown until the page runs, or a quantity taken from elsewhere.
        if (Values.runTime(f) || f.endsWith("anchor") || f.equals("anchor-size") || f.startsWith("sibling-")) {
          return new Kind(ANY, false);
        }
        return fault(t.start, "\"" + t.value + "()\" cannot stand in a math function");
      default:
        break;
    }
    return fault(t.start, "unexpected " + Values.describe(t) + " in a math function");
  }

  private static Kind add(Kind a, Kind b) {
    if (a.base.equals(ANY)) return b;
    if (b.base.equals(ANY)) return a;
    boolean percent = a.percent || b.percent;
    if (a.base.equals(PERCENTAGE)) return b.base.equals(NUMBER) ? null : new Kind(b.base, percent);
    if (b.base.equals(PERCENTAGE)) return a.base.equals(NUMBER) ? null : new Kind(a.base, percent);
    if (a.base.equals(b.base)) return new Kind(a.base, percent);
    return null;
  }

  private static Kind multiply(Kind a, Kind b) {
    if (a.base.equals(ANY) || b.base.equals(ANY)) return new Kind(ANY, false);
    if (a.base.equals(NUMBER) && !a.percent) return b;
    if (b.base.equals(NUMBER) && !b.percent) return a;
    return null;
  }

  private static Kind divide(Kind a, Kind b) {
    if (a.base.equals(ANY) || b.base.equals(ANY)) return new Kind(ANY, false);
    if (b.base.equals(NUMBER) && !b.percent) return a;
    if (a.base.equals(b.base)) return new Kind(NUMBER, false);
    return null;
  }
}
