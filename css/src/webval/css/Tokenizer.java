package webval.css;

import java.util.ArrayList;
import java.util.List;

/**
 * Turns a sheet's text into tokens, one pass, by the steps of the CSS syntax module. What is
 * unclosed (a comment, a string, a URL) is reported at its start and the text goes on.
 */
final class Tokenizer {
  /** The text as an array: indexing it is cheaper than charAt, above all before the JIT has run. */
  private final char[] chars;
  private final int length;
  private final Findings findings;
  private int pos;
  /** Set when the sheet ends inside a string, comment or URL: that is the one fault at the end. */
  private boolean endedInside;

  Tokenizer(String text, Findings findings) {
    this(text.toCharArray(), findings);
  }

  /** {@code chars} is the text, and is not changed. */
  Tokenizer(char[] chars, Findings findings) {
    this.chars = withoutNul(chars);
    this.length = chars.length;
    this.findings = findings;
  }

  static List<Token> tokenize(String text, Findings findings) {
    Tokenizer t = new Tokenizer(text, findings);
    List<Token> tokens = new ArrayList<Token>(text.length() / 3 + 16);
    for (;;) {
      Token token = t.next();
      tokens.add(token);
      if (token.type == Token.EOF) return tokens;
    }
  }

  /** A NUL is read as U+FFFD, as browsers read it: a character of a name, like any non-ASCII one. */
  private static char[] withoutNul(char[] chars) {
    int i = 0;
    while (i < chars.length && chars[i] != 0) i++;
    if (i == chars.length) return chars;
    char[] copy = chars.clone();
    for (; i < copy.length; i++) if (copy[i] == 0) copy[i] = '\uFFFD';
    return copy;
  }

  private Token eof;

  /** The next token; at the end, the EOF token again and again. */
  Token next() {
    if (eof != null) return eof;
    Token token = consumeToken();
    if (token.type == Token.EOF) {
      // flag 1: the sheet ended inside a string, comment or URL, which is reported already.
      eof = endedInside ? new Token(Token.EOF, token.start, token.end, null, 0, false, 1) : token;
      return eof;
    }
    return token;
  }

  private int at(int offset) {
    int i = pos + offset;
    return i < length ? chars[i] : -1;
  }

  private static boolean isNewline(int c) {
    return c == '\n' || c == '\r' || c == '\f';
  }

  static boolean isWhitespace(int c) {
    return c == ' ' || c == '\t' || isNewline(c);
  }

  private static boolean isDigit(int c) {
    return c >= '0' && c <= '9';
  }

  static boolean isHex(int c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  static boolean isIdentStart(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
  }

  static boolean isIdentChar(int c) {
    return isIdentStart(c) || isDigit(c) || c == '-';
  }

  private static boolean isValidEscape(int first, int second) {
    return first == '\\' && !isNewline(second) && second != -1;
  }

  private boolean wouldStartIdent(int offset) {
    int c0 = at(offset);
    int c1 = at(offset + 1);
    if (c0 == '-') return isIdentStart(c1) || c1 == '-' || isValidEscape(c1, at(offset + 2));
    if (isIdentStart(c0)) return true;
    return isValidEscape(c0, c1);
  }

  private boolean wouldStartNumber(int offset) {
    int c0 = at(offset);
    int c1 = at(offset + 1);
    if (c0 == '+' || c0 == '-') return isDigit(c1) || (c1 == '.' && isDigit(at(offset + 2)));
    if (c0 == '.') return isDigit(c1);
    return isDigit(c0);
  }

  private Token simple(int type, int start) {
    return new Token(type, start, pos, null, 0, false, 0);
  }

  private Token consumeToken() {
    consumeComments();
    int start = pos;
    int c = at(0);
    if (c == -1) return simple(Token.EOF, start);
    if (isWhitespace(c)) {
      while (isWhitespace(at(0))) pos++;
      return simple(Token.WHITESPACE, start);
    }
    switch (c) {
      case '"':
      case '\'':
        return consumeString(c);
      case '#':
        if (isIdentChar(at(1)) || isValidEscape(at(1), at(2))) {
          pos++;
          boolean id = wouldStartIdent(0);
          String name = consumeIdentSequence();
          return new Token(Token.HASH, start, pos, name, 0, false, id ? 1 : 0);
        }
        break;
      case '(':
        pos++;
        return simple(Token.LEFT_PAREN, start);
      case ')':
        pos++;
        return simple(Token.RIGHT_PAREN, start);
      case '+':
      case '.':
        if (wouldStartNumber(0)) return consumeNumeric();
        break;
      case ',':
        pos++;
        return simple(Token.COMMA, start);
      case '-':
        if (wouldStartNumber(0)) return consumeNumeric();
        if (at(1) == '-' && at(2) == '>') {
          pos += 3;
          return simple(Token.CDC, start);
        }
        if (wouldStartIdent(0)) return consumeIdentLike();
        break;
      case ':':
        pos++;
        return simple(Token.COLON, start);
      case ';':
        pos++;
        return simple(Token.SEMICOLON, start);
      case '<':
        if (at(1) == '!' && at(2) == '-' && at(3) == '-') {
          pos += 4;
          return simple(Token.CDO, start);
        }
        break;
      case '@':
        if (wouldStartIdent(1)) {
          pos++;
          String name = consumeIdentSequence();
          return new Token(Token.AT_KEYWORD, start, pos, name, 0, false, 0);
        }
        break;
      case '[':
        pos++;
        return simple(Token.LEFT_BRACKET, start);
      case ']':
        pos++;
        return simple(Token.RIGHT_BRACKET, start);
      case '{':
        pos++;
        return simple(Token.LEFT_BRACE, start);
      case '}':
        pos++;
        return simple(Token.RIGHT_BRACE, start);
      case '\\':
        if (isValidEscape(c, at(1))) return consumeIdentLike();
        break;
      default:
        if (isDigit(c)) return consumeNumeric();
        if (isIdentStart(c)) return consumeIdentLike();
    }
    int code = Character.codePointAt(chars, pos);
    pos += Character.charCount(code);
    return new Token(Token.DELIM, start, pos, null, 0, false, code);
  }

  private void consumeComments() {
    while (at(0) == '/' && at(1) == '*') {
      int start = pos;
      int close = indexOf('*', '/', pos + 2, length);
      if (close < 0) {
        findings.error(start, "unclosed comment: \"/*\" has no \"*/\"");
        endedInside = true;
        pos = length;
        return;
      }
      int inner = indexOf('/', '*', pos + 2, close + 1);
      // An unclosed comment that runs into the next one swallows the rules between them; a "/*"
      // with only words or spaces before it ("/* /*rtl:ignore*/") swallowed nothing.
      if (inner >= 0 && inner < close && swallowsCode(pos + 2, inner)) {
        findings.warning(start, "this comment holds another \"/*\": was it meant to end before it?");
      }
      pos = close + 2;
    }
  }

  /** Where the two characters {@code a b} next stand from {@code from}, before {@code to}; or -1. */
  private int indexOf(char a, char b, int from, int to) {
    for (int i = from; i + 1 < to; i++) {
      if (chars[i] == a && chars[i + 1] == b) return i;
    }
    return -1;
  }

  private boolean swallowsCode(int from, int to) {
    for (int i = from; i < to; i++) {
      char c = chars[i];
      if (c == '{' || c == '}' || c == ';') return true;
    }
    return false;
  }

  /** The code point of an escape, after its backslash. */
  private int consumeEscape() {
    int c = at(0);
    if (c == -1) return 0xFFFD;
    if (isHex(c)) {
      int value = 0;
      int digits = 0;
      while (digits < 6 && isHex(at(0))) {
        value = value * 16 + Character.digit(at(0), 16);
        pos++;
        digits++;
      }
      if (at(0) == '\r' && at(1) == '\n') pos += 2;
      else if (isWhitespace(at(0))) pos++;
      if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
      return value;
    }
    int code = Character.codePointAt(chars, pos);
    pos += Character.charCount(code);
    return code;
  }

  /** Names repeat ("px", "none", "color"): one made recently is used again, not made anew. */
  private final String[] names = new String[1024];

  private String name(int start, int end) {
    int n = end - start;
    int h = n;
    for (int i = start; i < end; i++) h = 31 * h + chars[i];
    int slot = (h ^ (h >>> 10)) & (names.length - 1);
    String known = names[slot];
    if (known != null && known.length() == n) {
      int i = 0;
      while (i < n && known.charAt(i) == chars[start + i]) i++;
      if (i == n) return known;
    }
    String made = new String(chars, start, n);
    if (n <= 40) names[slot] = made;
    return made;
  }

  private String consumeIdentSequence() {
    int start = pos;
    // The common case, no escapes: a plain substring.
    while (pos < length && isIdentChar(chars[pos])) pos++;
    if (at(0) != '\\' || !isValidEscape(at(0), at(1))) return name(start, pos);
    StringBuilder name = new StringBuilder().append(chars, start, pos - start);
    for (;;) {
      int c = at(0);
      if (c != -1 && isIdentChar(c)) {
        name.append((char) c);
        pos++;
      } else if (isValidEscape(c, at(1))) {
        pos++;
        name.appendCodePoint(consumeEscape());
      } else {
        return name.toString();
      }
    }
  }

  /**
   * The value of a plain decimal ("-12", "1.5", ".25") of at most 15 digits, without a string:
   * the digits as a whole number, exact in a double, divided by an exact power of ten, which
   * rounds as Double.parseDouble does. NaN for anything else (an exponent, more digits).
   */
  static double decimal(char[] text, int from, int to) {
    int i = from;
    boolean negative = i < to && text[i] == '-';
    if (i < to && (text[i] == '-' || text[i] == '+')) i++;
    long digits = 0;
    int count = 0;
    int fraction = -1;
    for (; i < to; i++) {
      char c = text[i];
      if (c == '.' && fraction < 0) {
        fraction = 0;
      } else if (c >= '0' && c <= '9' && count < 15) {
        digits = digits * 10 + (c - '0');
        count++;
        if (fraction >= 0) fraction++;
      } else {
        return Double.NaN;
      }
    }
    if (count == 0) return Double.NaN;
    double value = digits;
    if (fraction > 0) {
      double scale = 1;
      for (int k = 0; k < fraction; k++) scale *= 10;
      value /= scale;
    }
    return negative ? -value : value;
  }

  private Token consumeNumeric() {
    int start = pos;
    boolean integer = true;
    if (at(0) == '+' || at(0) == '-') pos++;
    while (isDigit(at(0))) pos++;
    if (at(0) == '.' && isDigit(at(1))) {
      integer = false;
      pos += 2;
      while (isDigit(at(0))) pos++;
    }
    if ((at(0) == 'e' || at(0) == 'E')
        && (isDigit(at(1)) || ((at(1) == '+' || at(1) == '-') && isDigit(at(2))))) {
      integer = false;
      pos += 2;
      while (isDigit(at(0))) pos++;
    }
    double value = decimal(chars, start, pos);
    if (Double.isNaN(value)) {
      try {
        value = Double.parseDouble(new String(chars, start, pos - start));
      } catch (NumberFormatException e) {
        value = 0;
      }
    }
    if (wouldStartIdent(0)) {
      String unit = consumeIdentSequence();
      return new Token(Token.DIMENSION, start, pos, unit, value, integer, 0);
    }
    if (at(0) == '%') {
      pos++;
      return new Token(Token.PERCENTAGE, start, pos, null, value, integer, 0);
    }
    return new Token(Token.NUMBER, start, pos, null, value, integer, 0);
  }

  private Token consumeIdentLike() {
    int start = pos;
    String name = consumeIdentSequence();
    if (name.equalsIgnoreCase("url") && at(0) == '(') {
      pos++;
      int afterParen = pos;
      while (isWhitespace(at(0)) && isWhitespace(at(1))) pos++;
      int q = isWhitespace(at(0)) ? at(1) : at(0);
      if (q == '"' || q == '\'') {
        // url("...") is a function holding a string.
        pos = afterParen;
        return new Token(Token.FUNCTION, start, pos, name, 0, false, 0);
      }
      return consumeUrl(start);
    }
    if (at(0) == '(') {
      pos++;
      return new Token(Token.FUNCTION, start, pos, name, 0, false, 0);
    }
    return new Token(Token.IDENT, start, pos, name, 0, false, 0);
  }

  private Token consumeString(int quote) {
    int start = pos;
    pos++;
    StringBuilder value = new StringBuilder();
    for (;;) {
      int c = at(0);
      if (c == -1) {
        findings.error(start, "unclosed string: no closing " + (char) quote + " before the end of the sheet");
        endedInside = true;
        return new Token(Token.STRING, start, pos, value.toString(), 0, false, 0);
      }
      if (c == quote) {
        pos++;
        return new Token(Token.STRING, start, pos, value.toString(), 0, false, 0);
      }
      if (isNewline(c)) {
        findings.error(start, "unclosed string: a line break before the closing " + (char) quote);
        return new Token(Token.BAD_STRING, start, pos, value.toString(), 0, false, 0);
      }
      if (c == '\\') {
        int next = at(1);
        if (next == -1) {
          pos++;
        } else if (isNewline(next)) {
          pos += next == '\r' && at(2) == '\n' ? 3 : 2;
        } else {
          pos++;
          value.appendCodePoint(consumeEscape());
        }
        continue;
      }
      value.append((char) c);
      pos++;
    }
  }

  private Token consumeUrl(int start) {
    StringBuilder value = new StringBuilder();
    while (isWhitespace(at(0))) pos++;
    for (;;) {
      int c = at(0);
      if (c == ')') {
        pos++;
        return new Token(Token.URL, start, pos, value.toString(), 0, false, 0);
      }
      if (c == -1) {
        findings.error(start, "unclosed url(: no \")\" before the end of the sheet");
        endedInside = true;
        return new Token(Token.URL, start, pos, value.toString(), 0, false, 0);
      }
      if (isWhitespace(c)) {
        while (isWhitespace(at(0))) pos++;
        if (at(0) == ')' || at(0) == -1) continue;
        return consumeBadUrl(start, "a space inside an unquoted url(); quote the URL");
      }
      if (c == '"' || c == '\'' || c == '(' || (c < 0x20 && c != '\t') || c == 0x7F) {
        return consumeBadUrl(start, "\"" + (char) c + "\" inside an unquoted url(); quote the URL");
      }
      if (c == '\\') {
        if (isValidEscape(c, at(1))) {
          pos++;
          value.appendCodePoint(consumeEscape());
          continue;
        }
        return consumeBadUrl(start, "a bad escape inside url()");
      }
      value.append((char) c);
      pos++;
    }
  }

  private Token consumeBadUrl(int start, String why) {
    for (;;) {
      int c = at(0);
      if (c == -1) {
        findings.error(start, "unclosed url(: no \")\" before the end of the sheet");
        endedInside = true;
        break;
      }
      if (c == ')') {
        pos++;
        findings.error(start, "bad url(): " + why);
        break;
      }
      if (isValidEscape(c, at(1))) {
        pos++;
        consumeEscape();
      } else {
        pos++;
      }
    }
    return new Token(Token.BAD_URL, start, pos, null, 0, false, 0);
  }
}
