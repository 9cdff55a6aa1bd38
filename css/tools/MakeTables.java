package webval.css;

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
 * whose look-ups search sorted Latin-1 constants: nothing is read or indexed at run time. Each
 * grammar is read here by the checker's own reader and stored in its compact form, which is
 * checked to read back to the same tree.
 *
 *   java -cp CLASSES webval.css.MakeTables grammar.txt patch.txt OUT/Tables.java
 */
public final class MakeTables {
  private final Map<String, String> properties = new TreeMap<>();
  private final Map<String, String> types = new TreeMap<>();
  private final Map<String, Map<String, String>> descriptors = new TreeMap<>();
  private final List<String> atRules = new ArrayList<>();
  private final List<String> selectors = new ArrayList<>();
  private final Map<String, String> drafts = new TreeMap<>();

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
        case 'N': drafts.put(f[1], ""); break;
        case 'Y': drafts.remove(f[1]); break;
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
   * A look-up by binary search over the sorted keys, which stand in one string constant, as do
   * the values, with the ends of both in a third. Every character is Latin-1, so each constant
   * becomes a byte array by one copy when the class loads: the search then indexes arrays, which
   * costs no calls before the JIT has run, and nothing else is built until a key is asked for.
   */
  private void lookup(PrintWriter out, String name, Map<String, String> map, boolean grammars)
      throws IOException {
    StringBuilder keys = new StringBuilder();
    StringBuilder values = new StringBuilder();
    StringBuilder ends = new StringBuilder();
    for (Map.Entry<String, String> e : map.entrySet()) {
      keys.append(e.getKey());
      values.append(grammars ? compact(e.getKey(), e.getValue()) : e.getValue());
      for (int end : new int[] {keys.length(), values.length()}) ends.append((char) (end >> 8)).append((char) (end & 0xFF));
    }
    for (StringBuilder b : new StringBuilder[] {keys, values}) {
      for (int i = 0; i < b.length(); i++)
        if (b.charAt(i) > 0xFF) throw new IOException(name + ": '" + b.charAt(i) + "' is not Latin-1");
      // A class file holds a string constant of at most 65535 bytes of modified UTF-8.
      if (b.length() >= 0xFFFF || b.toString().getBytes(StandardCharsets.UTF_8).length > 0xFFFF)
        throw new IOException(name + ": the table outgrew one string constant; split it");
    }
    String upper = name.toUpperCase(java.util.Locale.ROOT);
    out.println("  private static final byte[] " + upper + "_KEYS = bytes(" + quote(keys.toString()) + ");");
    out.println("  private static final byte[] " + upper + "_VALUES = bytes(" + quote(values.toString()) + ");");
    out.println("  private static final byte[] " + upper + "_ENDS = bytes(" + quote(ends.toString()) + ");");
    out.println("  static String " + name + "(String key) {");
    out.println("    return find(key, " + upper + "_KEYS, " + upper + "_VALUES, " + upper + "_ENDS);");
    out.println("  }");
    out.println();
  }

  /** The grammar's compact form, once it is known to read back to the tree the text makes. */
  private String compact(String key, String syntax) throws IOException {
    try {
      Grammar.Term tree = Grammar.parse(syntax);
      String code = Grammar.encode(tree);
      String difference = difference(tree, Grammar.decode(code));
      if (difference != null) throw new IOException(key + ": the compact form reads back wrong: " + difference);
      if (key.endsWith("()") && !isFunctionOnly(tree, key.substring(0, key.length() - 2)))
        throw new IOException(key + ": the matcher takes a type named so for \"" + key + "\" alone, but it is " + syntax);
      String missing = missingFunctionType(tree);
      if (missing != null) throw new IOException(key + ": <" + missing + "> is not in the tables; the matcher needs it there");
      return code;
    } catch (RuntimeException e) {
      throw new IOException(key + ": " + syntax + ": " + e, e);
    }
  }

  /** A type of the form <name()> that the tree names and the tables lack, or null. */
  private String missingFunctionType(Grammar.Term tree) {
    if (tree.kind == Grammar.TYPE && tree.name.endsWith("()") && !types.containsKey(tree.name)) return tree.name;
    if (tree.children == null) return null;
    for (Grammar.Term child : tree.children) {
      String missing = missingFunctionType(child);
      if (missing != null) return missing;
    }
    return null;
  }

  /**
   * Whether the tree is the function {@code name}( ... ), or a choice of such forms only, some
   * perhaps named by a type ("<legacy-hsl-syntax> | <modern-hsl-syntax>").
   */
  private boolean isFunctionOnly(Grammar.Term tree, String name) {
    if (tree.kind == Grammar.FUNCTION) return tree.name.equals(name);
    if (tree.kind == Grammar.TYPE && types.containsKey(tree.name) && !tree.name.endsWith("()"))
      return isFunctionOnly(Grammar.parse(types.get(tree.name)), name);
    if (tree.kind == Grammar.SEQUENCE && tree.children.size() == 1) return isFunctionOnly(tree.children.get(0), name);
    if (tree.kind != Grammar.ONE) return false;
    for (Grammar.Term child : tree.children) if (!isFunctionOnly(child, name)) return false;
    return true;
  }

  /** What differs between two trees, or null. */
  private static String difference(Grammar.Term a, Grammar.Term b) {
    if (a.kind != b.kind || !java.util.Objects.equals(a.name, b.name) || a.nonEmpty != b.nonEmpty
        || a.ranged != b.ranged || a.commas != b.commas || Double.compare(a.min, b.min) != 0
        || Double.compare(a.max, b.max) != 0 || a.repeatMin != b.repeatMin || a.repeatMax != b.repeatMax
        || !java.util.Objects.equals(a.keywords(), b.keywords()) || (a.children == null) != (b.children == null))
      return "term " + a.kind + " " + a.name;
    if (a.children == null) return null;
    if (a.children.size() != b.children.size()) return "children of " + a.kind + " " + a.name;
    for (int i = 0; i < a.children.size(); i++) {
      String d = difference(a.children.get(i), b.children.get(i));
      if (d != null) return d;
    }
    return null;
  }

  private static void finder(PrintWriter out) {
    out.println("  private static byte[] bytes(String latin1) {");
    out.println("    return latin1.getBytes(StandardCharsets.ISO_8859_1);");
    out.println("  }");
    out.println();
    out.println("  /** Where entry {@code i}'s key (which 0) or value (which 2) ends. */");
    out.println("  private static int end(byte[] ends, int i, int which) {");
    out.println("    int at = 4 * i + which;");
    out.println("    return (ends[at] & 0xFF) << 8 | ends[at + 1] & 0xFF;");
    out.println("  }");
    out.println();
    out.println("  /**");
    out.println("   * The value of {@code key}, or null; keys are in the order of String.compareTo. A key");
    out.println("   * beyond Latin-1 turns into one with '?', which no key holds.");
    out.println("   */");
    out.println("  private static String find(String name, byte[] keys, byte[] values, byte[] ends) {");
    out.println("    byte[] key = name.getBytes(StandardCharsets.ISO_8859_1);");
    out.println("    int low = 0;");
    out.println("    int high = ends.length / 4 - 1;");
    out.println("    int length = key.length;");
    out.println("    while (low <= high) {");
    out.println("      int mid = (low + high) >>> 1;");
    out.println("      int start = mid == 0 ? 0 : end(ends, mid - 1, 0);");
    out.println("      int end = end(ends, mid, 0);");
    out.println("      int n = Math.min(end - start, length);");
    out.println("      int order = 0;");
    out.println("      for (int i = 0; i < n && order == 0; i++) order = (keys[start + i] & 0xFF) - (key[i] & 0xFF);");
    out.println("      if (order == 0) order = (end - start) - length;");
    out.println("      if (order == 0) {");
    out.println("        int from = mid == 0 ? 0 : end(ends, mid - 1, 2);");
    out.println("        return new String(values, from, end(ends, mid, 2) - from, StandardCharsets.ISO_8859_1);");
    out.println("      }");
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
      out.println("import java.nio.charset.StandardCharsets;");
      out.println();
      out.println("/** Made at build time from css/data by css/tools/MakeTables.java: do not edit. */");
      out.println("final class Tables {");
      out.println("  private Tables() {}");
      out.println();
      finder(out);
      lookup(out, "property", properties, true);
      lookup(out, "type", types, true);
      out.println("  /** By \"@rule descriptor\". */");
      lookup(out, "descriptor", flatDescriptors, true);
      out.println("  /** The descriptor names of an at-rule, blank-separated. */");
      lookup(out, "descriptorNames", descriptorLists, false);
      lookup(out, "atRule", atRuleSet, false);
      lookup(out, "selector", selectorSet, false);
      out.println("  /** The properties that only a draft defines: not null for one of them. */");
      lookup(out, "draft", drafts, false);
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
