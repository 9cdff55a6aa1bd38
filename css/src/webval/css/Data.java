package webval.css;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * The grammar tables: mdn-data's properties, types, at-rules, descriptors and selectors, with our
 * patch on top. Read once as text; each grammar is parsed on first use only.
 */
final class Data {
  private final Map<String, String> propertySyntax = new HashMap<String, String>();
  private final Map<String, String> typeSyntax = new HashMap<String, String>();
  private final Map<String, Map<String, String>> descriptors = new HashMap<String, Map<String, String>>();
  private final Set<String> atRules = new HashSet<String>();
  private final Set<String> selectors = new HashSet<String>();
  private final Map<String, Grammar.Term> parsed = new HashMap<String, Grammar.Term>();
  final List<String> propertyNames = new ArrayList<String>();

  private static Data standard;

  static Data standard() throws IOException {
    if (standard == null) {
      Data d = new Data();
      d.read("grammar.txt");
      d.read("patch.txt");
      standard = d;
    }
    return standard;
  }

  private void read(String resource) throws IOException {
    InputStream in = Data.class.getResourceAsStream(resource);
    if (in == null) throw new IOException("missing " + resource);
    BufferedReader lines = new BufferedReader(new InputStreamReader(in, StandardCharsets.UTF_8), 1 << 16);
    try {
      for (String line = lines.readLine(); line != null; line = lines.readLine()) {
        if (line.isEmpty() || line.charAt(0) == '#') continue;
        String[] f = line.split("\t");
        // A kind letter with '+' adds alternatives to what the table already has.
        boolean extend = f[0].length() > 1 && f[0].charAt(1) == '+';
        switch (f[0].charAt(0)) {
          case 'P':
            if (!propertySyntax.containsKey(f[1])) propertyNames.add(f[1]);
            put(propertySyntax, f[1], f[2], extend);
            break;
          case 'T':
            put(typeSyntax, f[1], f[2], extend);
            break;
          case 'A':
            atRules.add(f[1]);
            break;
          case 'D':
            Map<String, String> of = descriptors.get(f[1]);
            if (of == null) descriptors.put(f[1], of = new HashMap<String, String>());
            put(of, f[2], f[3], extend);
            break;
          case 'S':
            selectors.add(f[1]);
            break;
          default:
            throw new IOException(resource + ": unknown entry: " + line);
        }
      }
    } finally {
      lines.close();
    }
  }

  private static void put(Map<String, String> map, String key, String syntax, boolean extend) {
    String old = map.get(key);
    map.put(key, extend && old != null ? "[ " + old + " ] | " + syntax : syntax);
  }

  boolean hasProperty(String name) {
    return propertySyntax.containsKey(name);
  }

  boolean hasType(String name) {
    return typeSyntax.containsKey(name);
  }

  List<String> functionNames() {
    List<String> names = new ArrayList<String>();
    for (String t : typeSyntax.keySet()) if (t.endsWith("()")) names.add(t);
    return names;
  }

  boolean hasAtRule(String name) {
    return atRules.contains(name);
  }

  Set<String> atRuleNames() {
    return atRules;
  }

  boolean hasSelector(String name) {
    return selectors.contains(name);
  }

  Set<String> selectorNames() {
    return selectors;
  }

  Map<String, String> descriptorsOf(String atRule) {
    return descriptors.get(atRule);
  }

  Grammar.Term property(String name) {
    return grammar("P " + name, propertySyntax.get(name));
  }

  Grammar.Term type(String name) {
    return grammar("T " + name, typeSyntax.get(name));
  }

  Grammar.Term descriptor(String atRule, String name) {
    Map<String, String> of = descriptors.get(atRule);
    return of == null ? null : grammar("D " + atRule + " " + name, of.get(name));
  }

  private Grammar.Term grammar(String key, String syntax) {
    if (syntax == null) return null;
    Grammar.Term term = parsed.get(key);
    if (term == null) {
      term = Grammar.parse(syntax);
      parsed.put(key, term);
    }
    return term;
  }
}
