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
 * whose string switches look an entry up without reading or indexing anything at run time.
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
      else if (c < 0x20 || c > 0x7E) b.append(String.format("\\u%04x", (int) c));
      else b.append(c);
    }
    return b.append('"').toString();
  }

  private static void lookup(PrintWriter out, String name, Map<String, String> map) {
    out.println("  static String " + name + "(String key) {");
    out.println("    switch (key) {");
    for (Map.Entry<String, String> e : map.entrySet())
      out.println("      case " + quote(e.getKey()) + ": return " + quote(e.getValue()) + ";");
    out.println("      default: return null;");
    out.println("    }");
    out.println("  }");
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
