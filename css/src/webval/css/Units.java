package webval.css;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/** The units of CSS's dimensions, each with the kind of quantity it measures. */
final class Units {
  static final String LENGTH = "length";
  static final String ANGLE = "angle";
  static final String TIME = "time";
  static final String FREQUENCY = "frequency";
  static final String RESOLUTION = "resolution";
  static final String FLEX = "flex";

  private static final Map<String, String> KINDS = new HashMap<String, String>();
  /** Every unit, the ones most written first, so that a near miss is taken for one of them. */
  private static final List<String> ALL = new ArrayList<String>();

  private static void add(String kind, String... units) {
    for (String u : units) {
      KINDS.put(u, kind);
      ALL.add(u);
    }
  }

  static {
    add(LENGTH, "px", "em", "rem", "vh", "vw", "pt", "cm", "mm", "q", "in", "pc", "ex", "rex", "ch", "rch", "cap",
        "rcap", "ic", "ric", "lh", "rlh", "vi", "vb", "vmin", "vmax", "svw", "svh", "svi",
        "svb", "svmin", "svmax", "lvw", "lvh", "lvi", "lvb", "lvmin", "lvmax", "dvw", "dvh", "dvi", "dvb",
        "dvmin", "dvmax", "cqw", "cqh", "cqi", "cqb", "cqmin", "cqmax");
    add(ANGLE, "deg", "grad", "rad", "turn");
    add(TIME, "s", "ms");
    add(FREQUENCY, "hz", "khz");
    add(RESOLUTION, "dpi", "dpcm", "dppx", "x");
    add(FLEX, "fr");
  }

  private Units() {}

  /** The kind of a unit, in any case; null for an unknown unit. */
  static String kind(String unit) {
    return KINDS.get(unit.toLowerCase(java.util.Locale.ROOT));
  }

  /** A length unit that means the same on every element, in any case: no font, viewport or container in it. */
  static boolean isAbsoluteLength(String unit) {
    switch (unit.toLowerCase(java.util.Locale.ROOT)) {
      case "px":
      case "cm":
      case "mm":
      case "q":
      case "in":
      case "pt":
      case "pc":
        return true;
      default:
        return false;
    }
  }

  static Iterable<String> all() {
    return ALL;
  }
}
