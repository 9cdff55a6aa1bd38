package webval.html5;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * Finds the CSS in a page read with HTML's parser: the text of each style element (raw text in
 * HTML, markup inside SVG) and the value of each element's style attribute, each character with
 * its place in the page. It follows HTML's tokenizer where it decides what is text, a tag or an
 * attribute (comments, raw text and script data, quoting, character references), and of the tree
 * builder only what tells HTML from SVG and MathML content.
 */
final class HtmlStyles {
  private static final byte HTML = 0;
  private static final byte SVG = 1;
  private static final byte MATH = 2;

  private static final Set<String> VOID = set("area", "base", "basefont", "bgsound", "br", "col",
      "embed", "frame", "hr", "image", "img", "input", "keygen", "link", "meta", "param", "source",
      "track", "wbr");
  /** Start tags that end SVG and MathML content. */
  private static final Set<String> BREAKOUT = set("b", "big", "blockquote", "body", "br", "center",
      "code", "dd", "div", "dl", "dt", "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head",
      "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s",
      "small", "span", "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var");
  private static final Set<String> RAW = set("style", "xmp", "iframe", "noembed", "noframes");
  private static final Set<String> RCDATA = set("title", "textarea");

  private final char[] s;
  private final int n;
  private int p;
  private final Entities entities;
  private final List<PageCss.Piece> pieces = new ArrayList<PageCss.Piece>();

  /** The open elements: names in lower case, and their namespaces. */
  private String[] names = new String[32];
  private byte[] spaces = new byte[32];
  /** Whether an open MathML annotation-xml holds HTML. */
  private boolean[] htmlPoint = new boolean[32];
  private int depth;
  /** The SVG style element whose text is being read, at this depth, or 0. */
  private int styleDepth;
  private PageCss.Piece styleText;

  private HtmlStyles(char[] s, Entities entities) {
    this.s = s;
    this.n = s.length;
    this.entities = entities;
  }

  /** The pieces of CSS in {@code page}, in the order of the page. */
  static List<PageCss.Piece> find(char[] page, Entities entities) {
    HtmlStyles scan = new HtmlStyles(page, entities);
    scan.run();
    return scan.pieces;
  }

  private static Set<String> set(String... names) {
    return new HashSet<String>(Arrays.asList(names));
  }

  private static boolean isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  }

  private static boolean isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }

  private static boolean isAlnum(char c) {
    return isAlpha(c) || (c >= '0' && c <= '9');
  }

  private static char lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char) (c + 32) : c;
  }

  private boolean at(String text) {
    return PageCss.startsAt(s, p, text);
  }

  private boolean atIgnoringCase(int from, String text) {
    if (n - from < text.length()) return false;
    for (int i = 0; i < text.length(); i++) if (lower(s[from + i]) != text.charAt(i)) return false;
    return true;
  }

  private int indexOf(String text, int from) {
    return PageCss.indexOf(s, text, from);
  }

  private void skipPast(char c) {
    while (p < n && s[p] != c) p++;
    if (p < n) p++;
  }

  private void run() {
    while (p < n) {
      char c = s[p];
      if (c == '<') {
        markup();
      } else if (c == '&' && styleText != null && depth == styleDepth) {
        reference(styleText, false);
      } else {
        if (styleText != null && depth == styleDepth) styleText.add(c == 0 ? '\uFFFD' : c, p);
        p++;
      }
    }
    endStyleText(n);
  }

  private boolean foreign() {
    return depth > 0 && spaces[depth - 1] != HTML;
  }

  /** What follows a '<' in text. */
  private void markup() {
    int start = p;
    if (p + 1 >= n) {
      text(start, ++p);
      return;
    }
    char next = s[p + 1];
    if (next == '!') {
      if (at("<!--")) {
        comment();
      } else if (atIgnoringCase(p + 2, "doctype")) {
        skipPast('>');
      } else if (at("<![CDATA[") && foreign()) {
        int close = indexOf("]]>", p + 9);
        int end = close < 0 ? n : close;
        text(p + 9, end);
        p = close < 0 ? n : close + 3;
      } else {
        skipPast('>');
      }
    } else if (next == '?') {
      skipPast('>');
    } else if (next == '/') {
      if (p + 2 < n && isAlpha(s[p + 2])) {
        p += 2;
        String name = tagName();
        Tag ignored = new Tag();
        if (attributes(ignored)) endTag(name);
      } else if (p + 2 < n && s[p + 2] == '>') {
        p += 3;
      } else if (p + 2 >= n) {
        text(start, n);
        p = n;
      } else {
        skipPast('>');
      }
    } else if (isAlpha(next)) {
      p++;
      Tag tag = new Tag();
      tag.name = tagName();
      if (attributes(tag)) startTag(tag);
    } else {
      text(start, ++p);
    }
  }

  /** Text of the page that reaches the SVG style element being read, if any. */
  private void text(int from, int to) {
    if (styleText == null || depth != styleDepth) return;
    for (int i = from; i < to; i++) styleText.add(s[i], i);
  }

  private void comment() {
    p += 4;
    if (p < n && s[p] == '>') {
      p++;
      return;
    }
    if (p + 1 < n && s[p] == '-' && s[p + 1] == '>') {
      p += 2;
      return;
    }
    for (int i = p; i < n; i++) {
      if (s[i] != '-' || i + 2 >= n || s[i + 1] != '-') continue;
      if (s[i + 2] == '>') {
        p = i + 3;
        return;
      }
      if (s[i + 2] == '!' && i + 3 < n && s[i + 3] == '>') {
        p = i + 4;
        return;
      }
    }
    p = n;
  }

  private String tagName() {
    int start = p;
    boolean upper = false;
    while (p < n && !isSpace(s[p]) && s[p] != '/' && s[p] != '>') {
      if (s[p] >= 'A' && s[p] <= 'Z') upper = true;
      p++;
    }
    if (!upper) return new String(s, start, p - start);
    char[] name = new char[p - start];
    for (int i = 0; i < name.length; i++) name[i] = lower(s[start + i]);
    return new String(name);
  }

  /** Whether the attribute name from {@code from} to {@code to} is {@code name}, in any case. */
  private boolean named(int from, int to, String name) {
    return to - from == name.length() && atIgnoringCase(from, name);
  }

  /** A start tag as far as it matters here. */
  private static final class Tag {
    String name;
    boolean selfClosing;
    PageCss.Piece style;
    String type;
    String encoding;
    boolean fontAttributes;
    /** Whether a style, type or encoding attribute came already: the first of each name counts. */
    boolean styleSeen;
    boolean typeSeen;
    boolean encodingSeen;
  }

  /**
   * The attributes up to the tag's '>', the style, type and encoding ones kept (the first of each
   * name counts). False when the page ends inside the tag, which makes no tag at all.
   */
  private boolean attributes(Tag tag) {
    for (;;) {
      while (p < n && isSpace(s[p])) p++;
      if (p >= n) return false;
      char c = s[p];
      if (c == '>') {
        p++;
        return true;
      }
      if (c == '/') {
        p++;
        if (p < n && s[p] == '>') {
          tag.selfClosing = true;
          p++;
          return true;
        }
        continue;
      }
      // Only a few names matter; the rest are passed over without a string of their own.
      int nameStart = p;
      p++;
      while (p < n && !isSpace(s[p]) && s[p] != '/' && s[p] != '>' && s[p] != '=') p++;
      int nameEnd = p;
      while (p < n && isSpace(s[p])) p++;
      final int other = 0;
      final int style = 1;
      final int type = 2;
      final int encoding = 3;
      int attr = other;
      boolean first = false;
      if (named(nameStart, nameEnd, "style")) {
        attr = style;
        first = !tag.styleSeen;
        tag.styleSeen = true;
      } else if (named(nameStart, nameEnd, "type")) {
        attr = type;
        first = !tag.typeSeen;
        tag.typeSeen = true;
      } else if (named(nameStart, nameEnd, "encoding")) {
        attr = encoding;
        first = !tag.encodingSeen;
        tag.encodingSeen = true;
      } else if (named(nameStart, nameEnd, "color") || named(nameStart, nameEnd, "face")
          || named(nameStart, nameEnd, "size")) {
        tag.fontAttributes = true;
      }
      if (p >= n || s[p] != '=') {
        if (first && attr == style) tag.style = PageCss.Piece.built(true);
        continue;
      }
      p++;
      while (p < n && isSpace(s[p])) p++;
      if (p >= n) return false;
      boolean keep = first && attr != other;
      PageCss.Piece value = keep ? PageCss.Piece.built(true) : null;
      char quote = s[p];
      if (quote == '"' || quote == '\'') {
        p++;
        while (p < n && s[p] != quote) value(value);
        if (p >= n) return false;
        if (value != null) value.end(p);
        p++;
      } else if (quote == '>') {
        if (value != null) value.end(p);
      } else {
        while (p < n && !isSpace(s[p]) && s[p] != '>') value(value);
        if (value != null) value.end(p);
      }
      if (value == null) continue;
      if (attr == style) tag.style = value;
      else if (attr == type) tag.type = new String(value.text());
      else tag.encoding = new String(value.text());
    }
  }

  /** One character of an attribute's value, or the reference that starts there. */
  private void value(PageCss.Piece value) {
    if (s[p] == '&') {
      reference(value, true);
      return;
    }
    if (value != null) value.add(s[p] == 0 ? '\uFFFD' : s[p], p);
    p++;
  }

  /**
   * A character reference at '&', decoded into {@code into} (when not null), every character it
   * gives placed at the '&'; what is not one is the '&' itself.
   */
  private void reference(PageCss.Piece into, boolean inAttribute) {
    int amp = p;
    int i = p + 1;
    if (i < n && s[i] == '#') {
      i++;
      boolean hex = i < n && (s[i] == 'x' || s[i] == 'X');
      if (hex) i++;
      int digits = i;
      long value = 0;
      while (i < n && (hex ? Character.digit(s[i], 16) >= 0 && s[i] < 128 : s[i] >= '0' && s[i] <= '9')) {
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + Character.digit(s[i], 16);
        i++;
      }
      if (i == digits) {
        literal(into, amp);
        return;
      }
      if (i < n && s[i] == ';') i++;
      put(into, Entities.numeric(value), amp);
      p = i;
      return;
    }
    if (i >= n || !isAlnum(s[i])) {
      literal(into, amp);
      return;
    }
    // The longest name that matches, with or without its ';'.
    Entities table = entities != null ? entities : Entities.html();
    int longest = Math.min(Entities.LONGEST, n - i);
    for (int len = longest; len >= 1; len--) {
      char[] chars = table.get(new String(s, i, len));
      if (chars == null) continue;
      int after = i + len;
      boolean semicolon = s[after - 1] == ';';
      if (!semicolon && inAttribute && after < n && (s[after] == '=' || isAlnum(s[after]))) break;
      if (into != null) for (char c : chars) into.add(c, amp);
      p = after;
      return;
    }
    literal(into, amp);
  }

  private void literal(PageCss.Piece into, int amp) {
    if (into != null) into.add('&', amp);
    p = amp + 1;
  }

  private static void put(PageCss.Piece into, int codePoint, int at) {
    if (into == null) return;
    for (char c : Character.toChars(codePoint)) into.add(c, at);
  }

  private void push(String name, byte space) {
    if (depth == names.length) {
      names = Arrays.copyOf(names, depth * 2);
      spaces = Arrays.copyOf(spaces, depth * 2);
      htmlPoint = Arrays.copyOf(htmlPoint, depth * 2);
    }
    names[depth] = name;
    spaces[depth] = space;
    htmlPoint[depth] = false;
    depth++;
  }

  private void popTo(int newDepth) {
    if (styleText != null && newDepth < styleDepth) endStyleText(p);
    depth = newDepth;
  }

  private void endStyleText(int end) {
    if (styleText == null) return;
    styleText.end(end);
    pieces.add(styleText);
    styleText = null;
    styleDepth = 0;
  }

  /** Whether the start tag {@code tag} goes by HTML's rules where it stands, not SVG's or MathML's. */
  private boolean htmlRules(Tag tag) {
    if (depth == 0) return true;
    int top = depth - 1;
    byte space = spaces[top];
    if (space == HTML) return true;
    String name = names[top];
    if (space == MATH) {
      boolean textPoint = name.equals("mi") || name.equals("mo") || name.equals("mn") || name.equals("ms")
          || name.equals("mtext");
      if (textPoint && !tag.name.equals("mglyph") && !tag.name.equals("malignmark")) return true;
      if (name.equals("annotation-xml") && (tag.name.equals("svg") || htmlPoint[top])) return true;
      return false;
    }
    return name.equals("foreignobject") || name.equals("desc") || name.equals("title");
  }

  private void startTag(Tag tag) {
    if (tag.style != null && tag.style.length() > 0) pieces.add(tag.style);
    if (!htmlRules(tag)) {
      boolean breakout = BREAKOUT.contains(tag.name) || (tag.name.equals("font") && tag.fontAttributes);
      if (!breakout) {
        foreignElement(tag, spaces[depth - 1]);
        return;
      }
      int d = depth;
      while (d > 0 && spaces[d - 1] != HTML && !integrationPoint(d - 1)) d--;
      popTo(d);
    }
    String name = tag.name;
    if (name.equals("svg")) {
      foreignElement(tag, SVG);
    } else if (name.equals("math")) {
      foreignElement(tag, MATH);
    } else if (name.equals("style")) {
      int start = p;
      int end = rawTextEnd("style");
      if (isCss(tag.type)) {
        PageCss.Piece sheet = PageCss.Piece.range(s, start, end);
        pieces.add(sheet);
      }
    } else if (RAW.contains(name) || RCDATA.contains(name)) {
      rawTextEnd(name);
    } else if (name.equals("script")) {
      scriptData();
    } else if (name.equals("plaintext")) {
      p = n;
    } else if (!VOID.contains(name)) {
      push(name, HTML);
    }
  }

  private boolean integrationPoint(int i) {
    String name = names[i];
    if (spaces[i] == SVG) return name.equals("foreignobject") || name.equals("desc") || name.equals("title");
    if (spaces[i] == MATH) {
      return name.equals("mi") || name.equals("mo") || name.equals("mn") || name.equals("ms")
          || name.equals("mtext") || (name.equals("annotation-xml") && htmlPoint[i]);
    }
    return false;
  }

  private void foreignElement(Tag tag, byte space) {
    if (tag.selfClosing) return;
    push(tag.name, space);
    if (space == MATH && tag.name.equals("annotation-xml") && tag.encoding != null) {
      String e = tag.encoding.toLowerCase(java.util.Locale.ROOT);
      htmlPoint[depth - 1] = e.equals("text/html") || e.equals("application/xhtml+xml");
    }
    if (space == SVG && tag.name.equals("style") && styleText == null && isCss(tag.type)) {
      styleText = PageCss.Piece.built(false);
      styleDepth = depth;
    }
  }

  /** A style element's type says CSS when it is missing, empty or text/css. */
  static boolean isCss(String type) {
    return type == null || type.isEmpty() || type.equalsIgnoreCase("text/css");
  }

  private void endTag(String name) {
    int d = depth;
    if (foreign()) {
      // As the tree builder does: the nearest open element of that name, until HTML content.
      for (int i = d - 1; i >= 0; i--) {
        if (names[i].equals(name)) {
          popTo(i);
          return;
        }
        if (i > 0 && spaces[i - 1] == HTML) break;
      }
    }
    for (int i = d - 1; i >= 0; i--) {
      if (spaces[i] == HTML && names[i].equals(name)) {
        popTo(i);
        return;
      }
    }
  }

  /**
   * Passes over raw text or RCDATA up to the end tag of {@code name} and returns where that
   * starts (the page's end when there is none); the end tag itself is read too.
   */
  private int rawTextEnd(String name) {
    for (int i = p; i < n; i++) {
      if (s[i] == '<' && i + 1 < n && s[i + 1] == '/' && endsHere(i + 2, name)) {
        p = i + 2;
        tagName();
        attributes(new Tag());
        return i;
      }
    }
    p = n;
    return n;
  }

  /** Whether {@code name} stands at {@code i}, followed by what may end a tag name. */
  private boolean endsHere(int i, String name) {
    if (!atIgnoringCase(i, name)) return false;
    int after = i + name.length();
    return after < n && (isSpace(s[after]) || s[after] == '/' || s[after] == '>');
  }

  /** Script data, with its escaped and double-escaped parts, up to and past its end tag. */
  private void scriptData() {
    final int plain = 0;
    final int escaped = 1;
    final int doubleEscaped = 2;
    int state = plain;
    int dashes = 0;
    int i = p;
    while (i < n) {
      char c = s[i];
      if (state == plain) {
        if (c == '<' && i + 1 < n && s[i + 1] == '/' && endsHere(i + 2, "script")) break;
        if (c == '<' && i + 3 < n && s[i + 1] == '!' && s[i + 2] == '-' && s[i + 3] == '-') {
          state = escaped;
          dashes = 2;
          i += 4;
          continue;
        }
        i++;
        continue;
      }
      if (c == '-') {
        dashes++;
        i++;
        continue;
      }
      if (c == '>' && dashes >= 2) {
        state = plain;
        dashes = 0;
        i++;
        continue;
      }
      dashes = 0;
      if (c == '<' && i + 1 < n && s[i + 1] == '/' && endsHere(i + 2, "script")) {
        if (state == escaped) break;
        state = escaped;
        i += 8;
        continue;
      }
      if (c == '<' && state == escaped && endsHere(i + 1, "script")) {
        state = doubleEscaped;
        i += 7;
        continue;
      }
      i++;
    }
    if (i >= n) {
      p = n;
      return;
    }
    p = i + 2;
    tagName();
    attributes(new Tag());
  }
}
