package webval.css;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/** Test helpers: a sheet's findings as "LINE:COL:S: message" lines. */
final class Sheets {
  private Sheets() {}

  static List<String> findings(byte[] bytes) {
    try {
      List<String> lines = new ArrayList<String>();
      for (Finding f : Checker.check(bytes)) lines.add(f.afterPath().substring(1));
      return lines;
    } catch (IOException e) {
      throw new AssertionError(e);
    }
  }

  static List<String> findings(String css) {
    return findings(css.getBytes(StandardCharsets.UTF_8));
  }

  static String joined(String css) {
    return String.join("\n", findings(css));
  }
}
