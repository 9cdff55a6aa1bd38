package webval.css;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * The rules that the CSS modules state in prose beside a grammar ("none cannot be combined
 * with counter names", "the first time is the duration"), each a small check of a value that
 * already matched its grammar, found by the property it is for or the function it is about.
 * A rule says what is wrong and where, or nothing.
 */
final class Rules {
  /** What a rule found: where, and the message, which names the rule. */
  static final class Fault {
    final int at;
    final String message;

    Fault(int at, String message) {
      this.at = at;
      this.message = message;
    }
  }

  /** The generic families, which an unquoted family name may not hold. */
  private static final Set<String> GENERIC = words("serif", "sans-serif", "monospace", "cursive", "fantasy",
      "system-ui", "math", "emoji", "fangsong", "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded");
  private static final Set<String> FONT_SIZES = words("xx-small", "x-small", "small", "medium", "large", "x-large",
      "xx-large", "xxx-large", "larger", "smaller", "math");
  private static final Set<String> NOT_FEATURES = words("none", "all", "will-change");
  private static final Set<String> AUTO = words("auto");
  /** The filter functions whose amount cannot be negative. */
  private static final Set<String> NON_NEGATIVE_FILTERS = words("brightness", "contrast", "grayscale", "invert",
      "opacity", "saturate", "sepia");
  private static final Set<String> RADIAL_EXTENTS = words("closest-corner", "closest-side", "farthest-corner",
      "farthest-side");
  private static final Set<String> NOT_CONTAINER_NAMES = words("and", "or", "not");

  private static Set<String> words(String... w) {
    return new HashSet<String>(Arrays.asList(w));
  }

  private Rules() {}

  /**
   * The first fault of a value that matched the grammar of {@code property} (in lower case and
   * without a vendor prefix), or null; messages name it as {@code label}.
   */
  static Fault check(String property, String label, List<Syntax.Value> value) {
    List<Syntax.Value> items = Values.significant(value);
    Fault f = ofProperty(property, label, items);
    return f != null ? f : functions(label, items);
  }

  // A switch, not a table of lambdas: those cost start-up time on every run.
  private static Fault ofProperty(String property, String p, List<Syntax.Value> items) {
    switch (property) {
      case "counter-reset":
      case "counter-increment":
      case "counter-set":
        return alone(p, items, "none", "counter names");
      case "grid-row":
      case "grid-column":
      case "grid-area":
      case "grid-row-start":
      case "grid-row-end":
      case "grid-column-start":
      case "grid-column-end":
        return gridPlacement(p, items);
      case "will-change": {
        Fault f = alone(p, items, "auto", "other features");
        return f != null ? f : excluded(p, items, NOT_FEATURES, "a feature that can change");
      }
      case "transition-property":
        return alone(p, items, "none", "other properties");
      case "transition":
        return transitions(p, items);
      case "animation":
        return firstTimeNotNegative(p, items, "an animation");
      case "view-transition-name":
        return excluded(p, items, AUTO, "a view transition name");
      case "view-transition-class":
        return alone(p, items, "none", "class names");
      case "font-family":
        return families(p, items, 0);
      case "font":
        return font(p, items);
      case "text-shadow":
        return textShadow(p, items);
      case "grid-template-areas":
        return areas(p, items);
      case "font-feature-settings":
      case "font-variation-settings":
        return featureTags(p, items);
      case "container-name":
        return containerNames(p, items);
      case "container":
        return containerNames(p, split(items, '/').get(0));
      case "color-scheme":
        return colorScheme(p, items);
      case "grid-template-columns":
      case "grid-template-rows":
      case "grid-template":
      case "grid":
        return lineNames(p, items);
      default:
        return null;
    }
  }

  // ---- rules of functions, wherever they stand

  /**
   * The rules of functions, at any depth: steps( n, jump-none ) joins both ends, so it needs two
   * steps at least; alphabetic and numeric symbols() need two symbols to count with; filter
   * amounts; the sizes of radial gradients; what color-mix() mixes.
   */
  private static Fault functions(String property, List<Syntax.Value> items) {
    for (Syntax.Value v : items) {
      if (v.children == null) continue;
      if (v.isFunction("steps")) {
        List<Syntax.Value> in = Values.significant(v.children);
        if (in.size() == 3 && in.get(0).type() == Token.NUMBER && in.get(2).token.isIdent("jump-none")
            && in.get(0).token.number < 2) {
          return new Fault(in.get(0).token.start, property + ": steps() with jump-none needs at least 2 steps");
        }
      }
      String name = v.isFunction() ? v.token.lower() : "";
      if (NON_NEGATIVE_FILTERS.contains(name)) {
        for (Syntax.Value x : Values.significant(v.children)) {
          if (x.token.isNumeric() && x.token.number < 0) {
            return new Fault(x.token.start, property + ": " + name + "() takes no negative amount");
          }
        }
      }
      if (name.equals("radial-gradient") || name.equals("repeating-radial-gradient")) {
        Fault r = radialSize(property, Values.significant(v.children));
        if (r != null) return r;
      }
      if (v.isFunction("symbols")) {
        List<Syntax.Value> in = Values.significant(v.children);
        if (!in.isEmpty() && (in.get(0).token.isIdent("alphabetic") || in.get(0).token.isIdent("numeric")) && in.size() < 3) {
          return new Fault(in.get(0).token.start, property + ": symbols() of the " + in.get(0).token.lower()
              + " type needs at least two symbols");
        }
      }
      if (v.isFunction("color-mix")) {
        Fault f = mixPercentages(property, Values.significant(v.children));
        if (f != null) return f;
      }
      Fault inner = functions(property, Values.significant(v.children));
      if (inner != null) return inner;
    }
    return null;
  }

  // ---- rules of properties

  /** "counter-reset: none a": the keyword stands only alone. */
  private static Fault alone(String property, List<Syntax.Value> items, String keyword, String others) {
    if (items.size() < 2) return null;
    for (Syntax.Value v : items) {
      if (v.type() == Token.IDENT && v.token.value.equalsIgnoreCase(keyword)) {
        return new Fault(v.token.start, property + ": \"" + keyword + "\" cannot be combined with " + others);
      }
    }
    return null;
  }

  /** A keyword that a name of the property's own may not be, nor any CSS-wide keyword in a list. */
  private static Fault excluded(String property, List<Syntax.Value> items, Set<String> words, String what) {
    for (Syntax.Value v : items) {
      if (v.type() != Token.IDENT) continue;
      String w = v.token.lower();
      if (words.contains(w) || (items.size() > 1 && Values.isReservedName(w))) {
        return new Fault(v.token.start, property + ": \"" + v.token.value + "\" is not " + what);
      }
    }
    return null;
  }

  /**
   * "grid-row: span", "span -1", "8 auto": a line is auto alone, or a number and a name, or span
   * with a count above zero or a name; neither "span" nor "auto" is a line's name.
   */
  private static Fault gridPlacement(String property, List<Syntax.Value> items) {
    for (List<Syntax.Value> line : split(items, '/')) {
      int spans = 0;
      Syntax.Value number = null;
      Syntax.Value auto = null;
      for (Syntax.Value v : line) {
        if (v.token.isIdent("span")) spans++;
        else if (v.token.isIdent("auto")) auto = v;
        else if (v.type() == Token.NUMBER) number = v;
      }
      if (line.isEmpty()) continue;
      Syntax.Value first = line.get(0);
      if (auto != null && line.size() > 1) {
        return new Fault(auto.token.start, property + ": \"auto\" stands alone; it is not the name of a line");
      }
      if (spans > 1) return new Fault(first.token.start, property + ": \"span\" is written once; it is not the name of a line");
      if (spans == 1 && line.size() == 1) {
        return new Fault(first.token.start, property + ": \"span\" needs a count above 0 or a line name");
      }
      if (spans == 1 && number != null && number.token.number < 1) {
        return new Fault(number.token.start, property + ": a span counts at least 1 line");
      }
    }
    return null;
  }

  /** "transition: opacity 1s, none": none only in a single transition; its first time is its duration. */
  private static Fault transitions(String property, List<Syntax.Value> items) {
    List<List<Syntax.Value>> parts = split(items, ',');
    if (parts.size() > 1) {
      for (List<Syntax.Value> part : parts) {
        for (Syntax.Value v : part) {
          if (v.token.isIdent("none")) {
            return new Fault(v.token.start, property + ": \"none\" stands only in a single transition, not in a list");
          }
        }
      }
    }
    return firstTimeNotNegative(property, items, "a transition");
  }

  /** The first time of each item of the list is its duration, which cannot be negative. */
  private static Fault firstTimeNotNegative(String property, List<Syntax.Value> items, String what) {
    for (List<Syntax.Value> part : split(items, ',')) {
      for (Syntax.Value v : part) {
        if (v.type() != Token.DIMENSION || !Units.TIME.equals(Units.kind(v.token.value))) continue;
        if (v.token.number < 0) {
          return new Fault(v.token.start, property + ": the first time of " + what + " is its duration, which cannot be negative");
        }
        break;
      }
    }
    return null;
  }

  /** The font shorthand: its family list follows the size and the line height. */
  private static Fault font(String property, List<Syntax.Value> items) {
    for (int i = 0; i < items.size(); i++) {
      if (!isFontSize(items.get(i))) continue;
      int from = i + 1;
      if (from < items.size() && items.get(from).token.isDelim('/')) from += 2;
      // "xx-small serif oblique": a generic family then more words, which belong before the size.
      List<Syntax.Value> last = from < items.size() ? items.subList(from, items.size()) : items.subList(0, 0);
      for (int j = 0; j + 1 < last.size(); j++) {
        Syntax.Value generic = last.get(j);
        Syntax.Value next = last.get(j + 1);
        if (generic.type() == Token.IDENT && GENERIC.contains(generic.token.lower()) && next.type() == Token.IDENT) {
          return new Fault(next.token.start, property + ": \"" + next.token.value
              + "\" follows the family; style, variant, weight and width stand before the size");
        }
      }
      return families(property, items, from);
    }
    return null;
  }

  private static boolean isFontSize(Syntax.Value v) {
    Token t = v.token;
    if (t.type == Token.PERCENTAGE) return true;
    if (t.type == Token.DIMENSION) return Units.LENGTH.equals(Units.kind(t.value));
    if (t.type == Token.IDENT) return FONT_SIZES.contains(t.lower());
    return MathCheck.isMath(v);
  }

  /**
   * "font-family: serif oblique": a family name of several words, unquoted, holds no generic
   * family and no CSS-wide keyword; those must be quoted to be names.
   */
  private static Fault families(String property, List<Syntax.Value> items, int from) {
    for (List<Syntax.Value> family : split(items.subList(from, items.size()), ',')) {
      if (family.size() < 2) continue;
      for (Syntax.Value v : family) {
        if (v.type() != Token.IDENT) continue;
        String w = v.token.lower();
        if (GENERIC.contains(w) || Values.isReservedName(w)) {
          return new Fault(v.token.start, property + ": \"" + v.token.value
              + "\" is a keyword; a family name that holds it must be quoted");
        }
      }
    }
    return null;
  }

  /** text-shadow takes no inset and no spread: a shadow of text is a colour and three lengths at most. */
  private static Fault textShadow(String property, List<Syntax.Value> items) {
    for (List<Syntax.Value> shadow : split(items, ',')) {
      int lengths = 0;
      for (Syntax.Value v : shadow) {
        if (v.token.isIdent("inset")) return new Fault(v.token.start, property + ": \"inset\" is for box-shadow only");
        if (v.type() == Token.DIMENSION || v.type() == Token.NUMBER || MathCheck.isMath(v)) {
          if (++lengths == 4) return new Fault(v.token.start, property + ": a text shadow has no spread, so three lengths at most");
        }
      }
    }
    return null;
  }

  /** "color-mix(in srgb, red 0%, blue 0%)": percentages that add up to zero mix nothing. */
  private static Fault mixPercentages(String property, List<Syntax.Value> in) {
    List<List<Syntax.Value>> parts = split(in, ',');
    if (parts.size() < 3) return null;
    double sum = 0;
    int given = 0;
    for (List<Syntax.Value> part : parts.subList(1, parts.size())) {
      for (Syntax.Value v : part) {
        if (v.type() == Token.PERCENTAGE) {
          sum += v.token.number;
          given++;
        }
      }
    }
    if (given == parts.size() - 1 && sum == 0) {
      return new Fault(in.get(0).token.start, property + ": the percentages of color-mix() add up to 0%, which mixes nothing");
    }
    return null;
  }

  /**
   * grid-template-areas: every row names as many cells as the first, and each name covers one
   * rectangle of cells.
   */
  private static Fault areas(String property, List<Syntax.Value> items) {
    List<List<String>> rows = new ArrayList<List<String>>();
    for (Syntax.Value v : items) {
      if (v.type() != Token.STRING) return null;
      List<String> cells = cells(v.token.value);
      if (cells == null) return new Fault(v.token.start, property + ": a row holds only names and \".\"");
      if (cells.isEmpty()) return new Fault(v.token.start, property + ": a row of the template names no cell");
      if (!rows.isEmpty() && cells.size() != rows.get(0).size()) {
        return new Fault(v.token.start, property + ": every row must have as many cells as the first ("
            + rows.get(0).size() + "), and this one has " + cells.size());
      }
      rows.add(cells);
    }
    Set<String> seen = new HashSet<String>();
    for (int r = 0; r < rows.size(); r++) {
      for (int c = 0; c < rows.get(r).size(); c++) {
        String name = rows.get(r).get(c);
        if (name.equals(".") || !seen.add(name)) continue;
        int width = 0;
        while (c + width < rows.get(r).size() && rows.get(r).get(c + width).equals(name)) width++;
        int height = 0;
        while (r + height < rows.size() && rows.get(r + height).get(c).equals(name)) height++;
        int count = 0;
        for (List<String> row : rows) for (String cell : row) if (cell.equals(name)) count++;
        boolean filled = count == width * height;
        for (int y = r; filled && y < r + height; y++)
          for (int x = c; filled && x < c + width; x++) filled = rows.get(y).get(x).equals(name);
        if (!filled) {
          Syntax.Value at = items.get(r);
          return new Fault(at.token.start, property + ": the area \"" + name + "\" is not a rectangle");
        }
      }
    }
    return null;
  }

  /** The cells of a row of grid-template-areas: names, and each run of "." as one "."; null when one is neither. */
  private static List<String> cells(String row) {
    List<String> cells = new ArrayList<String>();
    int i = 0;
    int n = row.length();
    while (i < n) {
      char c = row.charAt(i);
      if (Tokenizer.isWhitespace(c)) {
        i++;
      } else if (c == '.') {
        while (i < n && row.charAt(i) == '.') i++;
        cells.add(".");
      } else if (Tokenizer.isIdentChar(c)) {
        int start = i;
        while (i < n && Tokenizer.isIdentChar(row.charAt(i))) i++;
        cells.add(row.substring(start, i));
      } else {
        // Anything else is a "trash" token, which makes the declaration invalid.
        return null;
      }
    }
    return cells;
  }

  /** "font-feature-settings: \"lig\" 1": a feature's tag is four printable ASCII characters. */
  private static Fault featureTags(String property, List<Syntax.Value> items) {
    for (Syntax.Value v : items) {
      if (v.type() != Token.STRING) continue;
      String tag = v.token.value;
      boolean ok = tag.length() == 4;
      for (int i = 0; ok && i < 4; i++) ok = tag.charAt(i) >= 0x20 && tag.charAt(i) <= 0x7E;
      if (!ok) return new Fault(v.token.start, property + ": a tag is four ASCII characters, not \"" + tag + "\"");
    }
    return null;
  }

  /** container-name: none alone; "and", "or" and "not" are words of queries, not names. */
  private static Fault containerNames(String property, List<Syntax.Value> items) {
    Fault f = alone(property, items, "none", "container names");
    return f != null ? f : excluded(property, items, NOT_CONTAINER_NAMES, "a container name");
  }

  /**
   * "radial-gradient(circle 10px 20px, ...)": a circle's size is one length or an extent; an
   * ellipse's is two lengths or percentages, or an extent.
   */
  private static Fault radialSize(String property, List<Syntax.Value> in) {
    List<Syntax.Value> first = split(in, ',').get(0);
    String shape = null;
    List<Syntax.Value> sizes = new ArrayList<Syntax.Value>();
    for (Syntax.Value v : first) {
      if (v.token.isIdent("at") || v.token.isIdent("in")) break;
      if (v.token.isIdent("circle") || v.token.isIdent("ellipse")) shape = v.token.lower();
      else if (v.type() == Token.IDENT && RADIAL_EXTENTS.contains(v.token.lower())) return null;
      else if (v.token.isNumeric() || MathCheck.isMath(v)) sizes.add(v);
    }
    if (shape == null || sizes.isEmpty()) return null;
    if (shape.equals("circle") && (sizes.size() != 1 || sizes.get(0).type() == Token.PERCENTAGE)) {
      return new Fault(sizes.get(0).token.start, property + ": a circle's size is one length, not a percentage or two");
    }
    if (shape.equals("ellipse") && sizes.size() != 2) {
      return new Fault(sizes.get(0).token.start, property + ": an ellipse's size is two lengths or percentages");
    }
    return null;
  }

  /** "[auto] 1fr", "repeat(2, [span] 10px)": a grid line's name is neither "span" nor "auto". */
  private static Fault lineNames(String property, List<Syntax.Value> value) {
    for (Syntax.Value v : value) {
      if (v.children == null) continue;
      if (v.isBlock(Token.LEFT_BRACKET)) {
        for (Syntax.Value name : v.children) {
          if (name.token.isIdent("span") || name.token.isIdent("auto")) {
            return new Fault(name.token.start, property + ": \"" + name.token.value + "\" is not the name of a line");
          }
        }
      } else {
        Fault f = lineNames(property, v.children);
        if (f != null) return f;
      }
    }
    return null;
  }

  /** color-scheme: normal alone, "only" once and beside a scheme, no keyword as a scheme's name. */
  private static Fault colorScheme(String property, List<Syntax.Value> items) {
    Fault f = alone(property, items, "normal", "colour schemes");
    if (f != null) return f;
    int only = 0;
    for (Syntax.Value v : items) if (v.token.isIdent("only")) only++;
    if (only > 1 || (only == 1 && items.size() == 1)) {
      return new Fault(items.get(0).token.start, property + ": \"only\" stands once, beside the schemes it restricts to");
    }
    return null;
  }

  /** The items between top-level separators: commas, or a delimiter such as '/'. */
  private static List<List<Syntax.Value>> split(List<Syntax.Value> items, char separator) {
    List<List<Syntax.Value>> parts = new ArrayList<List<Syntax.Value>>();
    List<Syntax.Value> part = new ArrayList<Syntax.Value>();
    for (Syntax.Value v : items) {
      boolean split = separator == ',' ? v.type() == Token.COMMA : v.token.isDelim(separator);
      if (split) {
        parts.add(part);
        part = new ArrayList<Syntax.Value>();
      } else {
        part.add(v);
      }
    }
    parts.add(part);
    return parts;
  }
}
