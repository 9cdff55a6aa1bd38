package webval.css;

/** One token of a style sheet, with its place in the text. */
final class Token {
  static final int IDENT = 1;
  static final int FUNCTION = 2;
  static final int AT_KEYWORD = 3;
  static final int HASH = 4;
  static final int STRING = 5;
  static final int BAD_STRING = 6;
  static final int URL = 7;
  static final int BAD_URL = 8;
  static final int DELIM = 9;
  static final int NUMBER = 10;
  static final int PERCENTAGE = 11;
  static final int DIMENSION = 12;
  static final int WHITESPACE = 13;
  static final int CDO = 14;
  static final int CDC = 15;
  static final int COLON = 16;
  static final int SEMICOLON = 17;
  static final int COMMA = 18;
  static final int LEFT_BRACKET = 19;
  static final int RIGHT_BRACKET = 20;
  static final int LEFT_PAREN = 21;
  static final int RIGHT_PAREN = 22;
  static final int LEFT_BRACE = 23;
  static final int RIGHT_BRACE = 24;
  static final int EOF = 25;

  final int type;
  /** Offsets of the token's first character and just past its last. */
  final int start;
  final int end;
  /** Name of an ident, function, at-keyword or hash; a string's or URL's value; a dimension's unit. */
  final String value;
  final double number;
  /** A number written without a fraction or exponent. */
  final boolean integer;
  /** A hash that would also be a valid identifier, or the code point of a delim. */
  final int flag;

  Token(int type, int start, int end, String value, double number, boolean integer, int flag) {
    this.type = type;
    this.start = start;
    this.end = end;
    this.value = value;
    this.number = number;
    this.integer = integer;
    this.flag = flag;
  }

  boolean isDelim(char c) {
    return type == DELIM && flag == c;
  }

  private String lower;

  boolean isIdent(String name) {
    return type == IDENT && value.equalsIgnoreCase(name);
  }

  /** The value in lower case, made once. */
  String lower() {
    if (lower == null) lower = value.toLowerCase(java.util.Locale.ROOT);
    return lower;
  }

  boolean isNumeric() {
    return type == NUMBER || type == PERCENTAGE || type == DIMENSION;
  }
}
