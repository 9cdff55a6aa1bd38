package webval.css;

/**
 * Document text quoted in a message, made safe to print on one line: a line break in it would
 * start a line that the document wrote (a forged finding, a CI runner's command), and other
 * control characters would reach the terminal.
 */
public final class Controls {
  private Controls() {}

  private static boolean shown(char c) {
    return (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || c == '\u2028' || c == '\u2029';
  }

  /** {@code text} with each control character but tab written as {@code \}{@code uXXXX}. */
  public static String escape(String text) {
    int i = 0;
    while (i < text.length() && !shown(text.charAt(i))) i++;
    if (i == text.length()) return text;
    StringBuilder out = new StringBuilder(text.length() + 16);
    out.append(text, 0, i);
    for (; i < text.length(); i++) {
      char c = text.charAt(i);
      if (!shown(c)) {
        out.append(c);
        continue;
      }
      out.append("\\u");
      String hex = Integer.toHexString(c).toUpperCase(java.util.Locale.ROOT);
      for (int pad = hex.length(); pad < 4; pad++) out.append('0');
      out.append(hex);
    }
    return out.toString();
  }
}
