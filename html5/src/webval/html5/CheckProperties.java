package webval.html5;

import java.util.Properties;

/**
 * The system properties, with the two that the checker uses as variables of the check in progress
 * kept per thread. It clears one at each element and sets it when an image candidate string has a
 * width descriptor, then reads it back for the same element: shared by checks running at once, one
 * check's image tells another's that it lacks a sizes attribute, or hides that it does. Shared, it is
 * also a lock that every element of every check takes. The other says whether the check is of HTML
 * or of XHTML, read at each element: per thread, checks of both run side by side.
 */
final class CheckProperties extends Properties {
  private static final long serialVersionUID = 1L;
  static final String HAS_WIDTH = "nu.validator.checker.imageCandidateString.hasWidth";

  private final transient ThreadLocal<String> hasWidth = new ThreadLocal<String>();
  /** This thread's markup setting; where it has set none, the shared one. */
  private final transient ThreadLocal<String> rdfaFull = new ThreadLocal<String>();

  private CheckProperties(Properties system) {
    putAll(system);
  }

  /** Puts this in place of the system properties, once. */
  static synchronized void install() {
    if (!(System.getProperties() instanceof CheckProperties))
      System.setProperties(new CheckProperties(System.getProperties()));
  }

  @Override
  public String getProperty(String key) {
    if (HAS_WIDTH.equals(key)) return hasWidth.get();
    if (Nu.RDFA_FULL.equals(key)) {
      String mine = rdfaFull.get();
      if (mine != null) return mine;
    }
    return super.getProperty(key);
  }

  @Override
  public String getProperty(String key, String otherwise) {
    String value = getProperty(key);
    return value != null ? value : otherwise;
  }

  @Override
  public Object setProperty(String key, String value) {
    if (HAS_WIDTH.equals(key)) {
      String was = hasWidth.get();
      hasWidth.set(value);
      return was;
    }
    if (Nu.RDFA_FULL.equals(key)) {
      String was = getProperty(key);
      rdfaFull.set(value);
      return was;
    }
    return super.setProperty(key, value);
  }
}
