package webval.html5;

import java.lang.reflect.Field;
import java.util.HashMap;
import java.util.Map;

/**
 * HTML's named character references, read from the Nu checker's own parser, so that a style
 * attribute's {@code &quot;} means to us what it means to the checker. Its table keeps each name
 * without its first two letters, which an index by those letters gives; the names are put back
 * together here once, on first use.
 */
final class Entities {
  /** The longest name, "CounterClockwiseContourIntegral;". */
  static final int LONGEST = 32;

  private final Map<String, char[]> byName;

  private Entities(Map<String, char[]> byName) {
    this.byName = byName;
  }

  /** The characters {@code name} (with its ';' if it has one) stands for, or null. */
  char[] get(String name) {
    return byName.get(name);
  }

  private static volatile Entities table;

  /** The table, read on first use. */
  static Entities html() {
    Entities t = table;
    if (t != null) return t;
    synchronized (Entities.class) {
      if (table == null) table = read();
      return table;
    }
  }

  private static Entities read() {
    try {
      Class<?> named = Class.forName("nu.validator.htmlparser.impl.NamedCharacters");
      Class<?> accel = Class.forName("nu.validator.htmlparser.impl.NamedCharactersAccel");
      String[] names = (String[]) field(named, "NAMES");
      char[][] values = (char[][]) field(named, "VALUES");
      int[][] hilo = (int[][]) field(accel, "HILO_ACCEL");
      Map<String, char[]> map = new HashMap<String, char[]>(names.length * 2);
      // Row: the second letter; column: the first, A-Z then a-z; cell: the first and last
      // index of the names that start with those two.
      for (int second = 0; second < hilo.length; second++) {
        int[] row = hilo[second];
        if (row == null) continue;
        for (int key = 0; key < row.length; key++) {
          int cell = row[key];
          if (cell == 0) continue;
          char first = (char) (key < 26 ? 'A' + key : 'a' + key - 26);
          int lo = cell & 0xFFFF;
          int hi = cell >> 16;
          for (int i = lo; i <= hi; i++) map.put("" + first + (char) second + names[i], values[i]);
        }
      }
      char[] amp = map.get("amp;");
      if (map.size() != names.length || amp == null || amp.length != 1 || amp[0] != '&')
        throw new IllegalStateException("the checker's table of character references is not the one known here");
      return new Entities(map);
    } catch (ReflectiveOperationException | RuntimeException e) {
      throw new IllegalStateException("cannot read the checker's character references: " + e, e);
    }
  }

  private static Object field(Class<?> c, String name) throws ReflectiveOperationException {
    Field f = c.getDeclaredField(name);
    f.setAccessible(true);
    return f.get(null);
  }

  /** What a numeric reference to 0x80-0x9F stands for in HTML: windows-1252's characters. */
  private static final char[] C1 = {
    '\u20AC', '\u0081', '\u201A', '\u0192', '\u201E', '\u2026', '\u2020', '\u2021',
    '\u02C6', '\u2030', '\u0160', '\u2039', '\u0152', '\u008D', '\u017D', '\u008F',
    '\u0090', '\u2018', '\u2019', '\u201C', '\u201D', '\u2022', '\u2013', '\u2014',
    '\u02DC', '\u2122', '\u0161', '\u203A', '\u0153', '\u009D', '\u017E', '\u0178',
  };

  /** The code point an HTML numeric reference to {@code n} gives. */
  static int numeric(long n) {
    if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return 0xFFFD;
    if (n >= 0x80 && n <= 0x9F) return C1[(int) n - 0x80];
    return (int) n;
  }
}
