package webval.css;

/** One line of the report: where, how bad ('E' or 'W'), and what. */
final class Finding {
  final int line;
  final int column;
  final char severity;
  final String message;
  /** Said at its first place in the sheet only, however often it is found. */
  final boolean once;
  /** Where in the decoded text, for a finding at a token; -1 for one of the decoding step. */
  final int offset;

  Finding(int line, int column, char severity, String message) {
    this(line, column, severity, message, false, -1);
  }

  Finding(int line, int column, char severity, String message, boolean once, int offset) {
    this.offset = offset;
    this.line = line;
    this.column = column;
    this.severity = severity;
    this.message = message;
    this.once = once;
  }

  /**
   * What follows the path in {@code PATH:LINE:COL:E: message}, the shape editors read for every
   * webval document type.
   */
  String afterPath() {
    return ":" + line + ":" + column + ":" + severity + ": " + Controls.escape(message);
  }
}
