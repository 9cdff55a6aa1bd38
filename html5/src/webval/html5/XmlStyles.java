package webval.html5;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * Finds the CSS in a page read with XML's parser: the text of each XHTML or SVG style element
 * (its character data, CDATA sections and references, not its comments) and the value of each
 * style attribute of an XHTML, SVG or MathML element, each character with its place in the page.
 * Only a well-formed document is read here; the entities are those of XML and of the document's
 * internal subset (nothing is ever read from elsewhere).
 */
final class XmlStyles {
  static final String XHTML = "http://www.w3.org/1999/xhtml";
  static final String SVG = "http://www.w3.org/2000/svg";
  static final String MATHML = "http://www.w3.org/1998/Math/MathML";
  /** How many characters entities may give in all: a document that declares more is not read further. */
  private static final int MOST_EXPANDED = 1 << 22;
  private static final int DEEPEST = 32;

  private final char[] s;
  private final int n;
  private int p;
  private final List<PageCss.Piece> pieces = new ArrayList<PageCss.Piece>();
  private final Map<String, String> entities = new HashMap<String, String>();
  private int expanded;

  /** The open elements: the namespaces each declares (or null), and its own. */
  private final List<Map<String, String>> scopes = new ArrayList<Map<String, String>>();
  private final List<String> spaces = new ArrayList<String>();
  private int styleDepth = -1;
  private PageCss.Piece styleText;

  private XmlStyles(char[] s) {
    this.s = s;
    this.n = s.length;
  }

  static List<PageCss.Piece> find(char[] page) {
    XmlStyles scan = new XmlStyles(page);
    scan.run();
    return scan.pieces;
  }

  private static boolean isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  }

  private boolean at(String text) {
    return PageCss.startsAt(s, p, text);
  }

  private int indexOf(String text, int from) {
    return PageCss.indexOf(s, text, from);
  }

  /** Moves past the next {@code text}, or to the end. */
  private void skipPast(String text) {
    int i = indexOf(text, p);
    p = i < 0 ? n : i + text.length();
  }

  private boolean collecting() {
    return styleText != null && scopes.size() == styleDepth;
  }

  private void run() {
    while (p < n) {
      char c = s[p];
      if (c == '<') {
        if (at("<?")) {
          skipPast("?>");
        } else if (at("<!--")) {
          skipPast("-->");
        } else if (at("<![CDATA[")) {
          int close = indexOf("]]>", p + 9);
          int end = close < 0 ? n : close;
          if (collecting()) for (int i = p + 9; i < end; i++) styleText.add(s[i], i);
          p = close < 0 ? n : close + 3;
        } else if (at("<!DOCTYPE")) {
          doctype();
        } else if (at("</")) {
          p += 2;
          skipPast(">");
          endTag();
        } else {
          startTag();
        }
      } else if (c == '&') {
        reference(collecting() ? styleText : null, false);
      } else {
        if (collecting()) styleText.add(c, p);
        p++;
      }
    }
    if (styleText != null) finishStyle(n);
  }

  private String name() {
    int start = p;
    while (p < n && !isSpace(s[p]) && s[p] != '/' && s[p] != '>' && s[p] != '=' && s[p] != '<') p++;
    return new String(s, start, p - start);
  }

  private void skipSpace() {
    while (p < n && isSpace(s[p])) p++;
  }

  private void startTag() {
    p++;
    String qname = name();
    List<String> names = new ArrayList<String>();
    List<PageCss.Piece> values = new ArrayList<PageCss.Piece>();
    boolean empty = false;
    for (;;) {
      skipSpace();
      if (p >= n) return;
      if (s[p] == '>') {
        p++;
        break;
      }
      if (s[p] == '/' && p + 1 < n && s[p + 1] == '>') {
        p += 2;
        empty = true;
        break;
      }
      String attr = name();
      if (attr.isEmpty()) {
        p++;
        continue;
      }
      skipSpace();
      if (p >= n || s[p] != '=') continue;
      p++;
      skipSpace();
      if (p >= n) return;
      char quote = s[p];
      if (quote != '"' && quote != '\'') continue;
      p++;
      PageCss.Piece value = PageCss.Piece.built(true);
      while (p < n && s[p] != quote) {
        if (s[p] == '&') {
          reference(value, true);
        } else {
          // Attribute-value normalization: each white space character is a space.
          value.add(isSpace(s[p]) ? ' ' : s[p], p);
          p++;
        }
      }
      value.end(p);
      if (p < n) p++;
      names.add(attr);
      values.add(value);
    }
    Map<String, String> declared = null;
    for (int i = 0; i < names.size(); i++) {
      String attr = names.get(i);
      if (attr.equals("xmlns") || attr.startsWith("xmlns:")) {
        if (declared == null) declared = new HashMap<String, String>();
        declared.put(attr.equals("xmlns") ? "" : attr.substring(6), new String(values.get(i).text()));
      }
    }
    scopes.add(declared);
    int colon = qname.indexOf(':');
    String space = resolve(colon < 0 ? "" : qname.substring(0, colon));
    String local = colon < 0 ? qname : qname.substring(colon + 1);
    spaces.add(space);
    boolean styled = XHTML.equals(space) || SVG.equals(space) || MATHML.equals(space);
    String type = null;
    for (int i = 0; i < names.size(); i++) {
      if (names.get(i).equals("style") && styled && values.get(i).length() > 0) pieces.add(values.get(i));
      if (names.get(i).equals("type")) type = new String(values.get(i).text());
    }
    if (local.equals("style") && (XHTML.equals(space) || SVG.equals(space)) && styleText == null
        && HtmlStyles.isCss(type)) {
      styleText = PageCss.Piece.built(false);
      styleDepth = scopes.size();
      if (empty) finishStyle(p);
    }
    if (empty) pop();
  }

  private String resolve(String prefix) {
    for (int i = scopes.size() - 1; i >= 0; i--) {
      Map<String, String> m = scopes.get(i);
      if (m != null && m.containsKey(prefix)) {
        String uri = m.get(prefix);
        return uri.isEmpty() ? null : uri;
      }
    }
    return null;
  }

  private void endTag() {
    if (styleText != null && scopes.size() == styleDepth) finishStyle(tagStart());
    pop();
  }

  /** Where the end tag just read began: its "</". */
  private int tagStart() {
    int i = p - 1;
    while (i > 0 && !(s[i] == '<' && s[i + 1] == '/')) i--;
    return i;
  }

  private void pop() {
    if (scopes.isEmpty()) return;
    scopes.remove(scopes.size() - 1);
    spaces.remove(spaces.size() - 1);
  }

  private void finishStyle(int end) {
    styleText.end(end);
    pieces.add(styleText);
    styleText = null;
    styleDepth = -1;
  }

  /**
   * A reference at '&': a character reference, one of XML's five entities or one the internal
   * subset declares, its characters all placed at the '&' ({@code into} may be null).
   */
  private void reference(PageCss.Piece into, boolean inAttribute) {
    int amp = p;
    int semi = -1;
    for (int i = p + 1; i < n && i < p + 256; i++) {
      if (s[i] == ';') {
        semi = i;
        break;
      }
      if (isSpace(s[i]) || s[i] == '&' || s[i] == '<') break;
    }
    if (semi < 0) {
      if (into != null) into.add('&', amp);
      p++;
      return;
    }
    String name = new String(s, p + 1, semi - p - 1);
    p = semi + 1;
    if (into == null) return;
    String text = expand(name, 0);
    if (text == null) return;
    for (int i = 0; i < text.length(); i++) {
      char c = text.charAt(i);
      into.add(inAttribute && isSpace(c) ? ' ' : c, amp);
    }
  }

  /** What the reference {@code &name;} stands for, references inside it expanded too. */
  private String expand(String name, int depth) {
    if (name.startsWith("#")) {
      int cp = codePoint(name);
      return cp < 0 ? null : new String(Character.toChars(cp));
    }
    switch (name) {
      case "lt":
        return "<";
      case "gt":
        return ">";
      case "amp":
        return "&";
      case "apos":
        return "'";
      case "quot":
        return "\"";
      default:
        break;
    }
    String value = entities.get(name);
    if (value == null || depth > DEEPEST) return null;
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < value.length(); i++) {
      char c = value.charAt(i);
      int semi = c == '&' ? value.indexOf(';', i) : -1;
      if (semi < 0) {
        out.append(c);
      } else {
        String inner = expand(value.substring(i + 1, semi), depth + 1);
        if (inner != null) out.append(inner);
        i = semi;
      }
      if (++expanded > MOST_EXPANDED) return out.toString();
    }
    return out.toString();
  }

  private static int codePoint(String ref) {
    boolean hex = ref.length() > 1 && ref.charAt(1) == 'x';
    String digits = ref.substring(hex ? 2 : 1);
    if (digits.isEmpty() || digits.length() > 8) return -1;
    try {
      int cp = Integer.parseInt(digits, hex ? 16 : 10);
      return Character.isValidCodePoint(cp) ? cp : -1;
    } catch (NumberFormatException e) {
      return -1;
    }
  }

  /** A document type declaration; the internal subset's general entities are kept. */
  private void doctype() {
    p += 9;
    while (p < n) {
      char c = s[p];
      if (c == '"' || c == '\'') {
        skipQuoted();
      } else if (c == '[') {
        p++;
        internalSubset();
      } else if (c == '>') {
        p++;
        return;
      } else {
        p++;
      }
    }
  }

  private void skipQuoted() {
    char quote = s[p++];
    while (p < n && s[p] != quote) p++;
    if (p < n) p++;
  }

  private void internalSubset() {
    while (p < n) {
      if (s[p] == ']') {
        p++;
        return;
      }
      if (at("<!--")) {
        skipPast("-->");
      } else if (at("<?")) {
        skipPast("?>");
      } else if (at("<!ENTITY")) {
        p += 8;
        entityDeclaration();
      } else if (at("<!")) {
        while (p < n && s[p] != '>') {
          if (s[p] == '"' || s[p] == '\'') skipQuoted();
          else p++;
        }
        if (p < n) p++;
      } else {
        p++;
      }
    }
  }

  private void entityDeclaration() {
    skipSpace();
    boolean parameter = p < n && s[p] == '%';
    if (parameter) {
      p++;
      skipSpace();
    }
    String name = name();
    skipSpace();
    String value = null;
    if (p < n && (s[p] == '"' || s[p] == '\'')) {
      char quote = s[p++];
      StringBuilder v = new StringBuilder();
      while (p < n && s[p] != quote) {
        // Character references are read where the entity is declared, the rest where it is used.
        if (s[p] == '&' && p + 1 < n && s[p + 1] == '#') {
          int semi = indexOf(";", p);
          int cp = semi < 0 ? -1 : codePoint(new String(s, p + 1, semi - p - 1));
          if (cp >= 0) {
            v.appendCodePoint(cp);
            p = semi + 1;
            continue;
          }
        }
        v.append(s[p++]);
      }
      if (p < n) p++;
      value = v.toString();
    }
    while (p < n && s[p] != '>') {
      if (s[p] == '"' || s[p] == '\'') skipQuoted();
      else p++;
    }
    if (p < n) p++;
    // The first declaration binds; an external entity is never read.
    if (!parameter && value != null && !entities.containsKey(name)) entities.put(name, value);
  }
}
