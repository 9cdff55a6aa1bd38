package webval.html5;

import java.util.Properties;

/**
 * The system properties, with the one that the checker uses as a variable of the check in progress
 * kept per thread. The checker clears it at each element and sets it when an image candidate string
 * has a width descriptor, then reads it back for the same element: shared by checks running at once,
 * one check's image tells another's that it lacks a sizes attribute, or hides that it does. Shared,
 * it is also a lock that every element of every check takes.
 */
final class CheckProperties extends Properties {
  private static final long serialVersionUID = 1L;
  static final String HAS_WIDTH = "nu.validator.checker.imageCandidateString.hasWidth";

  private final transient ThreadLocal<String> hasWidth = new ThreadLocal<String>();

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
    return HAS_WIDTH.equals(key) ? hasWidth.get() : super.getProperty(key);
  }

  @Override
  public String getProperty(String key, String otherwise) {
    if (!HAS_WIDTH.equals(key)) return super.getProperty(key, otherwise);
    String value = hasWidth.get();
    return value != null ? value : otherwise;
  }

  @Override
  public Object setProperty(String key, String value) {
    if (!HAS_WIDTH.equals(key)) return super.setProperty(key, value);
    String was = hasWidth.get();
    hasWidth.set(value);
    return was;
  }
}
