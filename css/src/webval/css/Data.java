package webval.css;

import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The grammar tables: mdn-data's properties, types, at-rules, descriptors and selectors, with our
 * patch on top, compiled into Tables at build time. Each grammar is parsed on first use only.
 */
final class Data {
  private final Map<String, Grammar.Term> parsed = new HashMap<String, Grammar.Term>();
  private static Data standard;

  static synchronized Data standard() {
    if (standard == null) standard = new Data();
    return standard;
  }

  boolean hasProperty(String name) {
    return Tables.property(name) != null;
  }

  boolean hasType(String name) {
    return Tables.type(name) != null;
  }

  boolean hasAtRule(String name) {
    return Tables.atRule(name) != null;
  }

  boolean hasSelector(String name) {
    return Tables.selector(name) != null;
  }

  /** The descriptors an at-rule takes, or null for one that takes none of its own. */
  List<String> descriptorNames(String atRule) {
    String names = Tables.descriptorNames(atRule);
    return names == null ? null : Arrays.asList(names.split(" "));
  }

  List<String> propertyNames() {
    return Arrays.asList(Tables.Names.PROPERTIES);
  }

  List<String> typeNames() {
    return Arrays.asList(Tables.Names.TYPES);
  }

  List<String> functionNames() {
    return Arrays.asList(Tables.Names.FUNCTIONS);
  }

  List<String> atRuleNames() {
    return Arrays.asList(Tables.Names.AT_RULES);
  }

  List<String> selectorNames() {
    return Arrays.asList(Tables.Names.SELECTORS);
  }

  Grammar.Term property(String name) {
    return grammar("P " + name, Tables.property(name));
  }

  Grammar.Term type(String name) {
    return grammar("T " + name, Tables.type(name));
  }

  Grammar.Term descriptor(String atRule, String name) {
    String key = atRule + " " + name;
    return grammar("D " + key, Tables.descriptor(key));
  }

  /** Shared by the check and its warm-up thread: terms are complete before anyone sees them. */
  private synchronized Grammar.Term grammar(String key, String syntax) {
    if (syntax == null) return null;
    Grammar.Term term = parsed.get(key);
    if (term == null) {
      term = Grammar.parse(syntax);
      parsed.put(key, term);
    }
    return term;
  }
}
