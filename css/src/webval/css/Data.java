package webval.css;

import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;

/**
 * The grammar tables: mdn-data's properties, types, at-rules, descriptors and selectors, with our
 * patch on top, compiled into Tables at build time. Each grammar is read on first use only.
 */
final class Data {
  private static Data standard;

  static synchronized Data standard() {
    if (standard == null) standard = new Data();
    return standard;
  }

  boolean hasType(String name) {
    return type(name) != null;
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

  /** Whether only a draft of CSS defines the property: no browser ships it, as far as the data says. */
  boolean isDraft(String property) {
    return Tables.draft(property) != null;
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
    return cached(properties, name, 'P');
  }

  Grammar.Term type(String name) {
    return cached(types, name, 'T');
  }

  Grammar.Term descriptor(String atRule, String name) {
    return cached(descriptors, atRule + " " + name, 'D');
  }

  // Tables' look-ups are methods too large for the JIT: each name is looked up there once.
  // Read without a lock by the checkers of a large sheet; filled under Data's lock only.
  private final Map<String, Object> properties = new ConcurrentHashMap<String, Object>();
  private final Map<String, Object> types = new ConcurrentHashMap<String, Object>();
  private final Map<String, Object> descriptors = new ConcurrentHashMap<String, Object>();
  private static final Object MISSING = new Object();

  private Grammar.Term cached(Map<String, Object> cache, String key, char kind) {
    Object known = cache.get(key);
    if (known == null) known = parsed(cache, key, kind);
    return known == MISSING ? null : (Grammar.Term) known;
  }

  private synchronized Object parsed(Map<String, Object> cache, String key, char kind) {
    Object known = cache.get(key);
    if (known == null) {
      String syntax = kind == 'P' ? Tables.property(key) : kind == 'T' ? Tables.type(key) : Tables.descriptor(key);
      known = syntax == null ? MISSING : Grammar.decode(syntax);
      cache.put(key, known);
    }
    return known;
  }
}
