package webval.html5;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The language guesser's table as a server loads it ahead, on several threads, against the one the
 * checker loads on its own: each in a class loader of its own, so that each has its own guesser.
 */
class LanguageProfilesTest {
  private static final String FILES = "nu/validator/localentities/files/";
  private static final String LIST = FILES + "language-profiles-list.txt";

  @TempDir
  Path temp;

  /** What the guesser holds once the checker's language checker is loaded, or how that failed. */
  private static final class Loaded {
    List<String> languages;
    Map<?, ?> table;
    Object seed;
    String failure;
  }

  private static Loaded load(boolean ahead, URL... first) throws Exception {
    List<URL> path = new ArrayList<URL>(List.of(first));
    path.add(new File(System.getProperty("webval.html5zip")).toURI().toURL());
    path.add(new File(System.getProperty("webval.vnujar")).toURI().toURL());
    Loaded loaded = new Loaded();
    try (URLClassLoader loader = new URLClassLoader(path.toArray(new URL[0]), ClassLoader.getPlatformClassLoader())) {
      // As every check sets up the checker.
      Method prepare = Class.forName("webval.html5.Nu", true, loader).getDeclaredMethod("prepare");
      prepare.setAccessible(true);
      prepare.invoke(null);
      if (ahead) {
        Method loadAhead = Class.forName("webval.html5.LanguageProfiles", true, loader).getDeclaredMethod("startAhead");
        loadAhead.setAccessible(true);
        loadAhead.invoke(null);
      }
      try {
        Class.forName("nu.validator.checker.LanguageDetectingChecker", true, loader);
      } catch (LinkageError e) {
        loaded.failure = e.getClass().getName() + ": " + e.getCause();
        return loaded;
      }
      Class<?> factoryClass = Class.forName("com.cybozu.labs.langdetect.DetectorFactory", true, loader);
      Field instance = factoryClass.getDeclaredField("instance_");
      instance.setAccessible(true);
      Object factory = instance.get(null);
      List<String> languages = cast(factoryClass.getField("langlist").get(factory));
      loaded.languages = new ArrayList<String>(languages);
      loaded.table = (Map<?, ?>) factoryClass.getField("wordLangProbMap").get(factory);
      loaded.seed = factoryClass.getField("seed").get(factory);
    }
    return loaded;
  }

  @SuppressWarnings("unchecked")
  private static <T> T cast(Object o) {
    return (T) o;
  }

  /** Whether {@code ahead}'s table answers every question the guesser asks as {@code own}'s, bit for bit. */
  private static void assertSameTable(Loaded own, Loaded ahead) {
    assertEquals(own.failure, ahead.failure);
    if (own.failure != null) return;
    assertEquals(own.seed, ahead.seed);
    assertEquals(own.languages, ahead.languages);
    assertEquals(own.table.size(), ahead.table.size());
    for (Map.Entry<?, ?> e : own.table.entrySet()) {
      assertTrue(ahead.table.containsKey(e.getKey()), () -> "no row for " + e.getKey());
      double[] want = (double[]) e.getValue();
      double[] got = (double[]) ahead.table.get(e.getKey());
      assertEquals(want.length, got.length);
      for (int i = 0; i < want.length; i++)
        if (Double.doubleToRawLongBits(want[i]) != Double.doubleToRawLongBits(got[i]))
          throw new AssertionError(e.getKey() + " in " + own.languages.get(i) + ": " + got[i] + ", not " + want[i]);
    }
    assertTrue(!ahead.table.containsKey("not an n-gram"));
  }

  @Test
  void theTableLoadedAheadIsTheOneTheCheckerLoads() throws Exception {
    Loaded own = load(false);
    Loaded ahead = load(true);
    assertNotNull(own.table);
    assertTrue(own.languages.size() > 100, "languages: " + own.languages.size());
    // Guesses drawn at random, but the same for the same text.
    assertEquals(0L, own.seed);
    // With the checker this build carries, the table is the one loaded ahead, in its small form.
    assertEquals("webval.html5.LanguageProfiles", ahead.table.getClass().getName());
    assertSameTable(own, ahead);
  }

  /** A jar, first on the class path, in which the list of languages is {@code list}. */
  private URL withList(String name, String list) throws IOException {
    Path jar = temp.resolve(name + ".jar");
    try (ZipOutputStream out = new ZipOutputStream(Files.newOutputStream(jar))) {
      out.putNextEntry(new ZipEntry(LIST));
      out.write(list.getBytes(StandardCharsets.UTF_8));
      out.closeEntry();
    }
    return jar.toUri().toURL();
  }

  @Test
  void whereTheCheckerWouldStopOrFailTheTableIsWhatItLeaves() throws Exception {
    String[][] lists = {
        // two profiles of one language: the guesser refuses the second, with half a table
        {"twice", "de\tGerman\nen\tEnglish\nfr\tFrench\nen\tEnglish\nnl\tDutch\n"},
        // a language without a profile: the checker's loading fails
        {"missing", "de\tGerman\nxx-none\tNone\nen\tEnglish\n"},
        // one language only: the guesser needs two
        {"one", "de\tGerman\n"},
        // a few, and no fault: the table of just these
        {"few", "de\tGerman\nen\tEnglish\nfr\tFrench\n"},
    };
    for (String[] list : lists) {
      URL first = withList(list[0], list[1]);
      assertSameTable(load(false, first), load(true, first));
    }
  }
}
