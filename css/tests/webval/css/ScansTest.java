package webval.css;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.Random;
import org.junit.jupiter.api.Test;

/** The hand-written scans for An+B and unicode ranges take exactly what their patterns take. */
class ScansTest {
  private static final String AN_PLUS_B = "(?i)odd|even|[+-]?[0-9]+|[+-]?[0-9]*n([+-][0-9]+)?";
  private static final String UNICODE_RANGE = "(?i)u\\+[0-9a-f?]{1,6}(-[0-9a-f]{1,6})?";

  @Test
  void anPlusBAsThePatternSays() {
    String[] cases = {"odd", "EVEN", "3", "+3", "-3", "n", "-n", "+n", "2n", "2n+1", "-2n-10", "N+1", "2n+",
      "2n1", "n-", "+-n", "", "+", "1n+1n", "odds", "2 n", "٣n", "3.5n"};
    for (String c : cases) assertEquals(c.matches(AN_PLUS_B), Selectors.isAnPlusB(c), c);
    Random random = new Random(7);
    char[] pool = {'0', '1', '9', 'n', 'N', '+', '-', 'o', 'd', 'e', 'v', 'x', '٣'};
    for (int round = 0; round < 20000; round++) {
      String s = random(random, pool, 7);
      assertEquals(s.matches(AN_PLUS_B), Selectors.isAnPlusB(s), s);
    }
  }

  @Test
  void unicodeRangesAsThePatternSays() {
    String[] cases = {"U+0025-00FF", "u+4??", "U+10FFFF", "U+1234567", "U+", "U+-12", "U+12-", "U+12-1234567",
      "u+0-0", "U+??????", "U+???????", "V+12", "U12", "U+fullwidth", "U+１２"};
    for (String c : cases) assertEquals(c.matches(UNICODE_RANGE), Matcher.isUnicodeRange(c), c);
    Random random = new Random(11);
    char[] pool = {'u', 'U', '+', '-', '?', '0', '9', 'a', 'F', 'g', '１'};
    for (int round = 0; round < 20000; round++) {
      String s = random(random, pool, 12);
      assertEquals(s.matches(UNICODE_RANGE), Matcher.isUnicodeRange(s), s);
    }
  }

  private static String random(Random random, char[] pool, int max) {
    StringBuilder b = new StringBuilder();
    int n = random.nextInt(max + 1);
    for (int i = 0; i < n; i++) b.append(pool[random.nextInt(pool.length)]);
    return b.toString();
  }
}
