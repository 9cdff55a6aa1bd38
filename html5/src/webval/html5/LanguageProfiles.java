package webval.html5;

import java.lang.reflect.Field;
import java.util.HashMap;

/**
 * The checker's language profiles, held small for a server. The language guesser keeps, for each
 * of about 100,000 n-grams, how likely it is in each of its languages: a table of doubles, one
 * for every language, that held 97 MB of a server's heap for as long as it lived, though 98 % of
 * its cells are 0. Here each n-gram keeps its languages that are not 0, and the guesser is handed
 * the full row, bit for bit the one it would have read, when it asks. It reads the table only by
 * {@code containsKey} and {@code get}; anything else on this map sees it empty.
 */
final class LanguageProfiles extends HashMap<String, double[]> {
  private static final long serialVersionUID = 1L;

  /** For each n-gram: its languages that are not 0, as pairs of index and value. */
  private final HashMap<String, double[]> rows;
  private final int languages;

  private LanguageProfiles(HashMap<String, double[]> rows, int languages) {
    super(0);
    this.rows = rows;
    this.languages = languages;
  }

  /**
   * Replaces the guesser's table with a small one, once it is loaded. Left as it is where the
   * guesser is not built as known here, or where a row would not come back as it was.
   */
  static void compact() {
    try {
      Class<?> factoryClass = Class.forName("com.cybozu.labs.langdetect.DetectorFactory");
      Field instance = factoryClass.getDeclaredField("instance_");
      instance.setAccessible(true);
      Object factory = instance.get(null);
      Field table = factoryClass.getField("wordLangProbMap");
      Object current = table.get(factory);
      if (factory == null || current == null || current.getClass() != HashMap.class) return;
      @SuppressWarnings("unchecked")
      HashMap<String, double[]> full = (HashMap<String, double[]>) current;
      LanguageProfiles small = of(full);
      if (small != null) table.set(factory, small);
    } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
      // the full table stays: a larger server, the same answers
    }
  }

  /** The small form of {@code full}, or null when one of its rows would not come back whole. */
  static LanguageProfiles of(HashMap<String, double[]> full) {
    int languages = -1;
    HashMap<String, double[]> rows = new HashMap<String, double[]>(full.size() * 4 / 3 + 1);
    for (java.util.Map.Entry<String, double[]> e : full.entrySet()) {
      double[] row = e.getValue();
      if (e.getKey() == null || row == null) return null;
      if (languages < 0) languages = row.length;
      if (row.length != languages) return null;
      int kept = 0;
      for (double p : row) if (Double.doubleToRawLongBits(p) != 0) kept++;
      double[] pairs = new double[2 * kept];
      int at = 0;
      for (int i = 0; i < row.length; i++) {
        if (Double.doubleToRawLongBits(row[i]) == 0) continue;
        pairs[at++] = i;
        pairs[at++] = row[i];
      }
      rows.put(e.getKey(), pairs);
    }
    LanguageProfiles small = new LanguageProfiles(rows, Math.max(languages, 0));
    // Each row as get would make it, compared without making it: the first check runs meanwhile,
    // and 100 MB of rows to throw away would pause it.
    for (java.util.Map.Entry<String, double[]> e : full.entrySet())
      if (!sameBits(rows.get(e.getKey()), e.getValue())) return null;
    return small;
  }

  /** Whether the row that {@code pairs} stand for is {@code row}, bit for bit. */
  private static boolean sameBits(double[] pairs, double[] row) {
    if (pairs == null) return false;
    int next = 0;
    for (int i = 0; i < row.length; i++) {
      long bits = Double.doubleToRawLongBits(row[i]);
      if (next < pairs.length && (int) pairs[next] == i) {
        if (Double.doubleToRawLongBits(pairs[next + 1]) != bits) return false;
        next += 2;
      } else if (bits != 0) {
        return false;
      }
    }
    return next == pairs.length;
  }

  @Override
  public double[] get(Object key) {
    double[] pairs = rows.get(key);
    if (pairs == null) return null;
    // A fresh row each time: the guesser only reads it, but nothing it does can reach the table.
    double[] row = new double[languages];
    for (int i = 0; i < pairs.length; i += 2) row[(int) pairs[i]] = pairs[i + 1];
    return row;
  }

  @Override
  public boolean containsKey(Object key) {
    return rows.containsKey(key);
  }

  @Override
  public int size() {
    return rows.size();
  }

  @Override
  public boolean isEmpty() {
    return rows.isEmpty();
  }

  @Override
  public void clear() {
    rows.clear();
  }
}
