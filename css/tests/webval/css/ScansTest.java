package webval.css;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.Random;
import org.junit.jupiter.api.Test;

/** The hand-written scan for unicode ranges takes exactly what its pattern takes. */
class ScansTest {
  /** Hex digits then wildcards, six at most; or a start, "-" and an end of up to six hex digits. */
  private static final java.util.regex.Pattern UNICODE_RANGE =
      java.util.regex.Pattern.compile("(?i)u\\+(?=[0-9a-f?]{1,6}(?:-|$))([0-9a-f]*)(\\?*)(?:-([0-9a-f]{1,6}))?");

  @Test
  void unicodeRangesAsThePatternSays() {
    String[] cases = {"U+0025-00FF", "u+4??", "U+10FFFF", "U+1234567", "U+", "U+-12", "U+12-", "U+12-1234567",
      "u+0-0", "U+??????", "U+???????", "V+12", "U12", "U+fullwidth", "U+１２", "U+1?-2", "U+1?2", "U+110000",
      "U+2-1", "U+11????", "U+10????"};
    for (String c : cases) assertEquals(oracle(c), Matcher.unicodeRangeFault(c), c);
    Random random = new Random(11);
    char[] pool = {'u', 'U', '+', '-', '?', '0', '1', '9', 'a', 'F', 'g', '１'};
    for (int round = 0; round < 20000; round++) {
      String s = random(random, pool, 12);
      assertEquals(oracle(s), Matcher.unicodeRangeFault(s), s);
    }
  }

  /** The same rules through a regular expression and the values it captures. */
  private static String oracle(String s) {
    java.util.regex.Matcher m = UNICODE_RANGE.matcher(s);
    if (!m.matches()) return "";
    String hex = m.group(1);
    String wild = m.group(2);
    String to = m.group(3);
    if (!wild.isEmpty()) {
      if (to != null) return "";
      return !hex.isEmpty() && Long.parseLong(hex, 16) * (1L << 4 * wild.length()) > 0x10FFFF
          ? ": it starts past U+10FFFF" : null;
    }
    long start = Long.parseLong(hex, 16);
    long end = to == null ? start : Long.parseLong(to, 16);
    if (end > 0x10FFFF) return ": past U+10FFFF";
    return start > end ? ": it ends before it starts" : null;
  }

  private static String random(Random random, char[] pool, int max) {
    StringBuilder b = new StringBuilder();
    int n = random.nextInt(max + 1);
    for (int i = 0; i < n; i++) b.append(pool[random.nextInt(pool.length)]);
    return b.toString();
  }
}
