package webval.css;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/** The standard CSS property names, and the nearest one to a name that is not among them. */
final class PropertyTable {
  private final List<String> names = new ArrayList<String>();
  private final Set<String> known = new HashSet<String>();

  PropertyTable(InputStream source) throws IOException {
    BufferedReader in = new BufferedReader(new InputStreamReader(source, StandardCharsets.UTF_8));
    for (String line = in.readLine(); line != null; line = in.readLine()) {
      line = line.trim();
      if (line.isEmpty() || line.charAt(0) == '#') continue;
      names.add(line);
      known.add(line);
    }
  }

  /** The table shipped inside the archive. */
  static PropertyTable standard() throws IOException {
    InputStream source = PropertyTable.class.getResourceAsStream("properties.txt");
    if (source == null) throw new IOException("the property table is missing from the archive");
    try {
      return new PropertyTable(source);
    } finally {
      source.close();
    }
  }

  int size() {
    return names.size();
  }

  /** Listed names, vendor-prefixed names (-x-...) and custom properties (--...) are accepted. */
  boolean accepts(String name) {
    if (name.startsWith("-")) return name.length() > 1;
    return known.contains(name.toLowerCase(Locale.ROOT));
  }

  /** The listed name closest to {@code name}, or null when none is close enough to be meant. */
  String suggest(String name) {
    String lower = name.toLowerCase(Locale.ROOT);
    int limit = Math.min(2, (lower.length() - 1) / 2);
    String best = null;
    int bestDistance = limit + 1;
    for (String candidate : names) {
      if (Math.abs(candidate.length() - lower.length()) >= bestDistance) continue;
      int distance = distance(lower, candidate, bestDistance);
      if (distance < bestDistance) {
        best = candidate;
        bestDistance = distance;
      }
    }
    return best;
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
