package webval.css;

import java.util.Collection;
import java.util.Locale;

/** "Did you mean": the known name nearest to a name that is not known. */
final class Suggest {
  private Suggest() {}

  /** Keywords that are right for one property and often written for another, with what is meant. */
  private static final String[][] MISPLACED = {{"center", "middle"}, {"middle", "center"}, {"hand", "pointer"}};

  /** The keyword meant by {@code word} where only {@code expected} would do, or null. */
  static String keyword(String word, Collection<String> expected) {
    String lower = word.toLowerCase(Locale.ROOT);
    for (String[] pair : MISPLACED) {
      if (pair[0].equals(lower) && expected.contains(pair[1])) return pair[1];
    }
    return closest(word, expected);
  }

  /** The candidate closest to {@code name}, or null when none is close enough to be meant. */
  static String closest(String name, Iterable<String> candidates) {
    return closest(name, candidates, Math.min(2, (name.length() - 1) / 2));
  }

  /**
   * The candidate at most {@code limit} edits from {@code name}; of equally close ones, one of
   * the same length (a swap or a slip of one letter) before one that is longer or shorter.
   */
  static String closest(String name, Iterable<String> candidates, int limit) {
    String lower = name.toLowerCase(Locale.ROOT);
    String best = null;
    int bestDistance = limit + 1;
    boolean bestSameLength = false;
    for (String candidate : candidates) {
      String c = candidate.toLowerCase(Locale.ROOT);
      if (Math.abs(c.length() - lower.length()) > bestDistance || c.equals(lower)) continue;
      int distance = distance(lower, c, bestDistance + 1);
      boolean sameLength = c.length() == lower.length();
      if (distance < bestDistance || (distance == bestDistance && sameLength && !bestSameLength)) {
        best = candidate;
        bestDistance = distance;
        bestSameLength = sameLength;
      }
    }
    return bestDistance <= limit ? best : null;
  }

  /**
   * Edits (insert, delete, replace, swap of neighbours) between a and b; any value of at least
   * {@code cap} means "too far".
   */
  static int distance(String a, String b, int cap) {
    int n = a.length();
    int m = b.length();
    int[] before = new int[m + 1];
    int[] previous = new int[m + 1];
    int[] current = new int[m + 1];
    for (int j = 0; j <= m; j++) previous[j] = j;
    for (int i = 1; i <= n; i++) {
      current[0] = i;
      int rowMin = current[0];
      for (int j = 1; j <= m; j++) {
        int cost = a.charAt(i - 1) == b.charAt(j - 1) ? 0 : 1;
        int value = Math.min(Math.min(previous[j] + 1, current[j - 1] + 1), previous[j - 1] + cost);
        if (i > 1 && j > 1 && a.charAt(i - 1) == b.charAt(j - 2) && a.charAt(i - 2) == b.charAt(j - 1))
          value = Math.min(value, before[j - 2] + 1);
        current[j] = value;
        rowMin = Math.min(rowMin, value);
      }
      if (rowMin >= cap) return cap;
      int[] spare = before;
      before = previous;
      previous = current;
      current = spare;
    }
    return previous[m];
  }
}
