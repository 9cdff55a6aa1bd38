package webval.html5;

import com.cybozu.labs.langdetect.util.LangProfile;
import jakarta.json.Json;
import jakarta.json.JsonObject;
import jakarta.json.JsonReader;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.StringReader;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CountDownLatch;

/**
 * The checker's language profiles, held small for a server. The language guesser keeps, for each
 * of about 100,000 n-grams, how likely it is in each of its languages: a table of doubles, one
 * for every language, that held 97 MB of a server's heap for as long as it lived, though 98 % of
 * its cells are 0. Here each n-gram keeps its languages that are not 0, and the guesser is handed
 * the full row, bit for bit the one it would have read, when it asks. It reads the table only by
 * {@code containsKey} and {@code get}; anything else on this map sees it empty. A server builds it
 * so straight from the profiles, on two threads ({@link #loadAhead}); else the full table is
 * made small once loaded ({@link #compact}).
 */
final class LanguageProfiles extends HashMap<String, double[]> {
  private static final long serialVersionUID = 1L;

  /**
   * For each n-gram: its languages that are not 0, as pairs of index and value, in ascending
   * order of index. In as many parts as there were threads to build them, by the n-gram's hash.
   */
  private final HashMap<String, double[]>[] rows;
  private final int languages;
  /** Set where the guesser's own loading clears its table once more before it finds it loaded. */
  private boolean keepOnNextClear;

  private LanguageProfiles(HashMap<String, double[]>[] rows, int languages) {
    super(0);
    this.rows = rows;
    this.languages = languages;
  }

  /** Which part of {@code rows} holds {@code key}: the hash's top bits, where HashMap uses its low. */
  private static int part(Object key, int parts) {
    if (parts == 1) return 0;
    return (key.hashCode() * 0x9E3779B9) >>> (32 - Integer.numberOfTrailingZeros(parts));
  }

  private HashMap<String, double[]> partOf(Object key) {
    return rows[key == null ? 0 : part(key, rows.length)];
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
    @SuppressWarnings({"unchecked", "rawtypes"})
    HashMap<String, double[]>[] parts = new HashMap[] {new HashMap<String, double[]>(full.size() * 4 / 3 + 1)};
    HashMap<String, double[]> rows = parts[0];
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
    LanguageProfiles small = new LanguageProfiles(parts, Math.max(languages, 0));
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
    double[] pairs = partOf(key).get(key);
    if (pairs == null) return null;
    // A fresh row each time: the guesser only reads it, but nothing it does can reach the table.
    double[] row = new double[languages];
    for (int i = 0; i < pairs.length; i += 2) row[(int) pairs[i]] = pairs[i + 1];
    return row;
  }

  @Override
  public boolean containsKey(Object key) {
    return partOf(key).containsKey(key);
  }

  @Override
  public int size() {
    int size = 0;
    for (HashMap<String, double[]> part : rows) size += part.size();
    return size;
  }

  @Override
  public boolean isEmpty() {
    return size() == 0;
  }

  @Override
  public synchronized void clear() {
    if (keepOnNextClear) {
      keepOnNextClear = false;
      return;
    }
    for (HashMap<String, double[]> part : rows) part.clear();
  }

  /**
   * The guesser's code as this loading knows it, by the SHA-256 of its class files: where either
   * differs, the checker loads its profiles as before.
   */
  private static final String[][] KNOWN = {
      {"com/cybozu/labs/langdetect/DetectorFactory.class",
          "785b8a067eb2355719e0430e02ae7d4437a52403d8698a0dee8109ce751c0c0d"},
      {"nu/validator/checker/LanguageDetectingChecker.class",
          "2b54ea3643ebeaa03a4dceba3c89d94b65cac11f6ca3420fe56135f3619cd15d"}};
  private static final String FILES = "nu/validator/localentities/files/";

  /**
   * Readies the guesser's table on two threads, beside the checker's own loading of it, and
   * hands it over: call just before the checker's language checker is first used, which then
   * loads its profiles. On its own it reads them, clears the guesser's list of languages and its
   * table, and adds the profiles one by one on one thread: a quarter of a second that every check
   * waits for. Here the list, when cleared, waits for the table made meanwhile and takes in every
   * language; the table is put in place, and the checker's loading ends at its first profile,
   * which it finds already there. The table is bit for bit the one the guesser would build, in its
   * small form, from the same files read the same way. Where the guesser or the checker is not
   * the one known here, there are fewer than six cores, or anything fails, the checker loads as
   * before.
   */
  static void loadAhead() {
    // A core for each of the start's threads: on four, the schema read beside them took longer
    // than they saved.
    if (Runtime.getRuntime().availableProcessors() >= 6) startAhead();
  }

  /** {@link #loadAhead}, however many cores there are. */
  static void startAhead() {
    try {
      if ("0".equals(System.getProperty("nu.validator.checker.enableLangDetection"))) return;
      ClassLoader loader = Class.forName("nu.validator.checker.LanguageDetectingChecker", false,
          LanguageProfiles.class.getClassLoader()).getClassLoader();
      Class<?> factoryClass = Class.forName("com.cybozu.labs.langdetect.DetectorFactory", true, loader);
      Field instance = factoryClass.getDeclaredField("instance_");
      instance.setAccessible(true);
      Object factory = instance.get(null);
      Field list = factoryClass.getField("langlist");
      Field table = factoryClass.getField("wordLangProbMap");
      Field seed = factoryClass.getField("seed");
      if (factory == null) return;
      Object names = list.get(factory);
      Object current = table.get(factory);
      if (names == null || names.getClass() != ArrayList.class || !((ArrayList<?>) names).isEmpty()
          || current == null || current.getClass() != HashMap.class || !((HashMap<?, ?>) current).isEmpty())
        return;
      Method make = factoryClass.getDeclaredMethod("makeProfile", JsonObject.class);
      make.setAccessible(true);
      // Two: with more, the schema read beside them took longer than they saved.
      Ahead ahead = new Ahead(loader, make, 2);
      ahead.readList();
      ahead.start();
      list.set(factory, new Languages(ahead, factory, table, seed));
    } catch (ReflectiveOperationException | IOException | RuntimeException | LinkageError e) {
      // the checker loads its profiles as before
    }
  }

  /** The guesser's list of languages, which takes them in from {@code ahead} when first cleared. */
  private static final class Languages extends ArrayList<String> {
    private static final long serialVersionUID = 1L;
    private transient Ahead ahead;
    private final transient Object factory;
    private final transient Field table;
    private final transient Field seed;

    Languages(Ahead ahead, Object factory, Field table, Field seed) {
      this.ahead = ahead;
      this.factory = factory;
      this.table = table;
      this.seed = seed;
    }

    @Override
    public void clear() {
      Ahead from;
      synchronized (this) {
        from = ahead;
        ahead = null;
      }
      super.clear();
      if (from == null) return;
      LanguageProfiles rows = from.await();
      if (rows == null) return;
      try {
        // The guesser clears its table next: this once, the table stays.
        rows.keepOnNextClear = true;
        table.set(factory, rows);
        addAll(from.names);
      } catch (IllegalAccessException | RuntimeException e) {
        rows.keepOnNextClear = false;
        return;
      }
      // What the checker's loading does once all its profiles are in, which it now ends before:
      // the guesser's seed, from the same setting, left unset where that is no number.
      try {
        seed.set(factory, Long.valueOf(Long.parseLong(System.getProperty(Nu.LANGUAGE_SEED))));
      } catch (NumberFormatException | IllegalAccessException e) {
        // unseeded, as the checker's loading leaves it then
      }
    }
  }

  /** The profiles read, made and put in a table by a power of 2 of threads, each its share. */
  private static final class Ahead {
    private final ClassLoader loader;
    private final Method make;
    private final int threads;
    private String[] tags;
    private LangProfile[] profiles;
    private final List<String> names = new ArrayList<String>();
    private HashMap<String, double[]>[] parts;
    private final CountDownLatch made;
    private final CountDownLatch done;
    private volatile boolean failed;

    Ahead(ClassLoader loader, Method make, int threads) {
      this.loader = loader;
      this.make = make;
      this.threads = threads;
      this.made = new CountDownLatch(threads);
      this.done = new CountDownLatch(threads);
    }

    /** The languages' tags, read as the checker reads them. */
    void readList() throws IOException {
      List<String> read = new ArrayList<String>();
      try (BufferedReader list = reader(FILES + "language-profiles-list.txt")) {
        for (String line = list.readLine(); line != null; line = list.readLine()) read.add(line.split("\t")[0]);
      }
      tags = read.toArray(new String[0]);
      profiles = new LangProfile[tags.length];
      @SuppressWarnings({"unchecked", "rawtypes"})
      HashMap<String, double[]>[] made = new HashMap[threads];
      parts = made;
    }

    private BufferedReader reader(String name) throws IOException {
      java.io.InputStream in = loader.getResourceAsStream(name);
      if (in == null) throw new IOException("no " + name);
      return new BufferedReader(new InputStreamReader(in, "UTF-8"));
    }

    /** Starts a thread for each share; where one cannot start, its share counts as failed. */
    void start() {
      for (int t = 0; t < threads; t++) {
        final int share = t;
        Thread thread = new Thread(new Runnable() {
          @Override
          public void run() {
            work(share);
          }
        }, "language profiles " + t);
        thread.setDaemon(true);
        try {
          thread.start();
        } catch (OutOfMemoryError | RuntimeException e) {
          failed = true;
          made.countDown();
          done.countDown();
        }
      }
    }

    private void work(int share) {
      boolean mine = false;
      try {
        try {
          if (share == 0 && !known()) failed = true;
          for (int i = share; i < tags.length && !failed; i += threads) {
            String text;
            try (BufferedReader in = reader(FILES + "language-profiles/" + tags[i])) {
              text = in.readLine();
            }
            try (JsonReader json = Json.createReader(new StringReader(text))) {
              profiles[i] = (LangProfile) make.invoke(null, json.readObject());
            }
          }
        } finally {
          made.countDown();
        }
        made.await();
        if (!failed) parts[share] = part(share);
        mine = true;
      } catch (Exception e) {
        // the share failed: below
      } finally {
        // Whatever it was, an error included: the checker then loads the profiles as before.
        if (!mine) failed = true;
        done.countDown();
      }
    }

    /** The rows of the n-grams of this share, as the guesser adds them, each profile in turn. */
    private HashMap<String, double[]> part(int share) {
      // Until the end, a row's first cell counts the cells after it that are in use.
      HashMap<String, double[]> rows = new HashMap<String, double[]>((1 << 17) / threads);
      for (int i = 0; i < profiles.length; i++) {
        LangProfile profile = profiles[i];
        for (Map.Entry<String, Integer> e : profile.freq.entrySet()) {
          String word = e.getKey();
          if (LanguageProfiles.part(word, threads) != share) continue;
          double[] row = rows.get(word);
          if (row == null) rows.put(word, row = new double[5]);
          int length = word.length();
          if (length < 1 || length > 3) continue;
          double p = e.getValue().doubleValue() / profile.n_words[length - 1];
          if (Double.doubleToRawLongBits(p) == 0) continue;
          int used = (int) row[0];
          if (used + 3 > row.length) rows.put(word, row = Arrays.copyOf(row, 2 * row.length + 1));
          row[used + 1] = i;
          row[used + 2] = p;
          row[0] = used + 2;
        }
      }
      for (Map.Entry<String, double[]> e : rows.entrySet()) {
        double[] row = e.getValue();
        e.setValue(Arrays.copyOfRange(row, 1, 1 + (int) row[0]));
      }
      return rows;
    }

    /** Whether the guesser's code is the one known here. */
    private boolean known() throws IOException, java.security.NoSuchAlgorithmException {
      for (String[] file : KNOWN) {
        java.security.MessageDigest sha = java.security.MessageDigest.getInstance("SHA-256");
        try (java.io.InputStream in = loader.getResourceAsStream(file[0])) {
          if (in == null) return false;
          sha.update(in.readAllBytes());
        }
        StringBuilder hex = new StringBuilder();
        for (byte b : sha.digest()) hex.append(String.format("%02x", b & 0xff));
        if (!hex.toString().equals(file[1])) return false;
      }
      return true;
    }

    /** The table, once every share is done; null where one failed, or the guesser would refuse. */
    LanguageProfiles await() {
      try {
        done.await();
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
        return null;
      }
      if (failed || profiles.length < 2) return null;
      java.util.HashSet<String> seen = new java.util.HashSet<String>();
      for (LangProfile profile : profiles) {
        // Two profiles of one language: the guesser stops there, with half a table.
        if (profile == null || !seen.add(profile.name)) return null;
        names.add(profile.name);
      }
      profiles = null;
      return new LanguageProfiles(parts, tags.length);
    }
  }
}
