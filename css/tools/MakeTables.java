import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * Build step: turns the grammar tables (grammar.txt, then patch.txt on top) into Tables.java,
 * whose look-ups search sorted string constants: nothing is read or indexed at run time.
 *
 *   java MakeTables.java grammar.txt patch.txt OUT/Tables.java
 */
public final class MakeTables {
  private final Map<String, String> properties = new TreeMap<>();
  private final Map<String, String> types = new TreeMap<>();
  private final Map<String, Map<String, String>> descriptors = new TreeMap<>();
  private final List<String> atRules = new ArrayList<>();
  private final List<String> selectors = new ArrayList<>();

  public static void main(String[] args) throws IOException {
    MakeTables t = new MakeTables();
    for (int i = 0; i < args.length - 1; i++) t.read(args[i]);
    t.write(args[args.length - 1]);
  }

  private void read(String file) throws IOException {
    int number = 0;
    for (String line : Files.readAllLines(Paths.get(file), StandardCharsets.UTF_8)) {
      number++;
      if (line.isEmpty() || line.charAt(0) == '#') continue;
      String[] f = line.split("\t");
      boolean extend = f[0].length() > 1 && f[0].charAt(1) == '+';
      switch (f[0].charAt(0)) {
        case 'P': put(properties, f[1], f[2], extend); break;
        case 'T': put(types, f[1], f[2], extend); break;
        case 'A': if (!atRules.contains(f[1])) atRules.add(f[1]); break;
        case 'D': put(descriptors.computeIfAbsent(f[1], k -> new TreeMap<>()), f[2], f[3], extend); break;
        case 'S': if (!selectors.contains(f[1])) selectors.add(f[1]); break;
        default: throw new IOException(file + ":" + number + ": unknown entry: " + line);
      }
    }
  }

  private static void put(Map<String, String> map, String key, String syntax, boolean extend) {
    String old = map.get(key);
    map.put(key, extend && old != null ? "[ " + old + " ] | " + syntax : syntax);
  }

  private static String quote(String s) {
    StringBuilder b = new StringBuilder("\"");
    for (char c : s.toCharArray()) {
      if (c == '"' || c == '\\') b.append('\\').append(c);
      // Octal below 0x80: javac reads a \\u escape before anything else, even in a string.
      else if (c < 0x20 || c == 0x7F) b.append(String.format("\\%03o", (int) c));
      else if (c > 0x7E) b.append(String.format("\\u%04x", (int) c));
      else b.append(c);
    }
    return b.append('"').toString();
  }

  /**
   * A look-up by binary search over the sorted keys, which stand in one string constant with
   * their ends in another, as do the values: loading the class costs no more than reading its
   * constants, and nothing is built until a key is asked for.
   */
  private static void lookup(PrintWriter out, String name, Map<String, String> map) throws IOException {
    StringBuilder keys = new StringBuilder();
    StringBuilder keyEnds = new StringBuilder();
    StringBuilder values = new StringBuilder();
    StringBuilder valueEnds = new StringBuilder();
    for (Map.Entry<String, String> e : map.entrySet()) {
      keys.append(e.getKey());
      keyEnds.append((char) keys.length());
      values.append(e.getValue());
      valueEnds.append((char) values.length());
    }
    for (StringBuilder b : new StringBuilder[] {keys, values}) {
      // A class file holds a string constant of at most 65535 bytes of modified UTF-8.
      if (b.length() >= 0xFFFF || b.toString().getBytes(StandardCharsets.UTF_8).length > 0xFFFF)
        throw new IOException(name + ": the table outgrew one string constant; split it");
    }
    String upper = Character.toUpperCase(name.charAt(0)) + name.substring(1);
    out.println("  private static final String " + upper + "Keys = " + quote(keys.toString()) + ";");
    out.println("  private static final String " + upper + "KeyEnds = " + quote(keyEnds.toString()) + ";");
    out.println("  private static final String " + upper + "Values = " + quote(values.toString()) + ";");
    out.println("  private static final String " + upper + "ValueEnds = " + quote(valueEnds.toString()) + ";");
    out.println("  static String " + name + "(String key) {");
    out.println("    return find(key, " + upper + "Keys, " + upper + "KeyEnds, " + upper + "Values, "
        + upper + "ValueEnds);");
    out.println("  }");
    out.println();
  }

  private static void finder(PrintWriter out) {
    out.println("  /** The value of {@code key}, or null; keys are in the order of String.compareTo. */");
    out.println("  private static String find(String key, String keys, String keyEnds, String values, String valueEnds) {");
    out.println("    int low = 0;");
    out.println("    int high = keyEnds.length() - 1;");
    out.println("    int length = key.length();");
    out.println("    while (low <= high) {");
    out.println("      int mid = (low + high) >>> 1;");
    out.println("      int start = mid == 0 ? 0 : keyEnds.charAt(mid - 1);");
    out.println("      int end = keyEnds.charAt(mid);");
    out.println("      int n = Math.min(end - start, length);");
    out.println("      int order = 0;");
    out.println("      for (int i = 0; i < n && order == 0; i++) order = keys.charAt(start + i) - key.charAt(i);");
    out.println("      if (order == 0) order = (end - start) - length;");
    out.println("      if (order == 0) return values.substring(mid == 0 ? 0 : valueEnds.charAt(mid - 1), valueEnds.charAt(mid));");
    out.println("      if (order < 0) low = mid + 1;");
    out.println("      else high = mid - 1;");
    out.println("    }");
    out.println("    return null;");
    out.println("  }");
    out.println();
  }

  private static void list(PrintWriter out, String name, Iterable<String> items) {
    out.print("    static final String[] " + name + " = {");
    int n = 0;
    for (String s : items) out.print((n++ % 6 == 0 ? "\n      " : " ") + quote(s) + ",");
    out.println("\n    };");
  }

  private void write(String file) throws IOException {
    Map<String, String> flatDescriptors = new TreeMap<>();
    Map<String, String> descriptorLists = new TreeMap<>();
    for (Map.Entry<String, Map<String, String>> rule : descriptors.entrySet()) {
      for (Map.Entry<String, String> d : rule.getValue().entrySet())
        flatDescriptors.put(rule.getKey() + " " + d.getKey(), d.getValue());
      descriptorLists.put(rule.getKey(), String.join(" ", rule.getValue().keySet()));
    }
    Map<String, String> atRuleSet = new TreeMap<>();
    for (String a : atRules) atRuleSet.put(a, "");
    Map<String, String> selectorSet = new TreeMap<>();
    for (String s : selectors) selectorSet.put(s, "");
    List<String> functions = new ArrayList<>();
    for (String t : types.keySet()) if (t.endsWith("()")) functions.add(t);

    try (PrintWriter out = new PrintWriter(Files.newBufferedWriter(Paths.get(file), StandardCharsets.UTF_8))) {
      out.println("package webval.css;");
      out.println();
      out.println("/** Made at build time from css/data by css/tools/MakeTables.java: do not edit. */");
      out.println("final class Tables {");
      out.println("  private Tables() {}");
      out.println();
      finder(out);
      lookup(out, "property", properties);
      lookup(out, "type", types);
      out.println("  /** By \"@rule descriptor\". */");
      lookup(out, "descriptor", flatDescriptors);
      out.println("  /** The descriptor names of an at-rule, blank-separated. */");
      lookup(out, "descriptorNames", descriptorLists);
      lookup(out, "atRule", atRuleSet);
      lookup(out, "selector", selectorSet);
      out.println();
      out.println("  /** Every name, for suggestions: loaded only when one is wanted. */");
      out.println("  static final class Names {");
      out.println("    private Names() {}");
      list(out, "PROPERTIES", properties.keySet());
      list(out, "TYPES", types.keySet());
      list(out, "FUNCTIONS", functions);
      list(out, "AT_RULES", atRules);
      list(out, "SELECTORS", selectors);
      out.println("  }");
      out.println("}");
    }
  }
}
