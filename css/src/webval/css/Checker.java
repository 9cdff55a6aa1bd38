package webval.css;

import java.io.IOException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;

/** Walks a parsed sheet: every rule, selector, at-rule prelude and declaration value. */
final class Checker {
  /** IE's visual filters, "filter: FlipH", which every other browser drops. */
  private static final Set<String> IE_FILTERS = new HashSet<String>(
      Arrays.asList("fliph", "flipv", "gray", "invert", "xray"));
  /** IE's filter functions, "filter: mask()", none of which is a standard filter function. */
  private static final Set<String> IE_FILTER_FUNCTIONS = new HashSet<String>(
      Arrays.asList("alpha", "chroma", "dropshadow", "glow", "light", "mask", "shadow", "wave"));

  /** Sheets from this many characters on are checked by helper threads too. */
  private static final int SHARED_FROM = 48 << 10;
  /** Where a block stands, which decides what it may hold. */
  private static final int TOP = 0;
  private static final int STYLE = 1;
  private static final int GROUP = 2;
  private static final int NESTED_GROUP = 3;
  private static final int KEYFRAMES = 4;
  /** Inside one keyframe of @keyframes: declarations only. */
  private static final int KEYFRAMES_BLOCK = 5;
  /** A style attribute: declarations only, no rule of any kind. */
  private static final int ATTRIBUTE = 6;

  private final Data data;
  private final Source source;
  private final Findings findings;
  private final Selectors selectors;
  private final Matcher matcher;
  // Sheets repeat their declarations ("display: block" hundreds of times): a value that matched
  // a grammar once matches it again, so its text is kept, per grammar, and not matched twice.
  private final Map<Grammar.Term, Set<String>> passed = new HashMap<Grammar.Term, Set<String>>();
  /** Made when the first at-rule needs it: many small sheets have none. */
  private Conditions conditions;
  /** Still before the first rule other than @charset, @import and @layer statements. */
  private boolean importsAllowed = true;
  /** Still before the first rule other than those and @namespace. */
  private boolean namespacesAllowed = true;
  private boolean first = true;
  /** The namespace prefixes declared so far, which selectors may use. */
  private final Set<String> namespaces;

  private Checker(Data data, Source source, Findings findings, Set<String> namespaces) {
    this.data = data;
    this.source = source;
    this.findings = findings;
    this.namespaces = namespaces;
    this.selectors = new Selectors(data, source, findings, namespaces);
    this.matcher = new Matcher(data, source);
  }

  /** Findings for the style sheet {@code bytes}, in the order of the sheet. */
  static List<Finding> check(byte[] bytes) throws IOException {
    return check(bytes, -1);
  }

  /** The same with {@code helpers} helper threads, or as many as are worth it if negative. */
  static List<Finding> check(byte[] bytes, int helpers) throws IOException {
    List<Finding> decoding = new ArrayList<Finding>();
    char[] text = StyleSheetText.decodeChars(bytes, decoding);
    return check(text, decoding, helpers);
  }

  /**
   * Findings for a sheet that is text already (a page's style element), each with its offset in
   * {@code text}; {@code decoding}: what reading it found, kept first.
   */
  static List<Finding> check(char[] text, List<Finding> decoding, int helpers) throws IOException {
    Source source = new Source(text);
    Findings findings = new Findings(source);
    findings.addAll(decoding);
    Parser parser = new Parser(new Tokenizer(text, findings), findings);
    Checker checker = new Checker(Data.standard(), source, findings, new HashSet<String>());
    if (helpers < 0) helpers = text.length >= SHARED_FROM ? Helpers.worth() : 0;
    if (helpers > 0) return checker.checkShared(parser, helpers);
    // A rule at a time: a large sheet is never held whole as tokens or rules.
    for (Syntax.Rule rule = parser.nextRule(); rule != null; rule = parser.nextRule()) checker.item(rule, TOP);
    return findings.sorted();
  }

  /** Findings for the declarations of a style attribute, each with its offset in {@code text}. */
  static List<Finding> checkDeclarations(char[] text) {
    Source source = new Source(text);
    Findings findings = new Findings(source);
    Parser parser = new Parser(new Tokenizer(text, findings), findings);
    Checker checker = new Checker(Data.standard(), source, findings, new HashSet<String>());
    checker.rules(parser.declarationList(), ATTRIBUTE);
    return findings.sorted();
  }

  /** A checker for rules after the first style rule, where nothing depends on what came before. */
  static Checker helper(Data data, Source source, Findings findings, Set<String> namespaces) {
    Checker checker = new Checker(data, source, findings, namespaces);
    checker.importsAllowed = false;
    checker.namespacesAllowed = false;
    checker.first = false;
    return checker;
  }

  void topLevel(Syntax.Rule rule) {
    item(rule, TOP);
  }

  /**
   * The parser reads on while helpers check the rules it has read. Each rule's findings, the
   * parser's then the checker's, go to a list of its own, and the lists are joined in order.
   */
  private List<Finding> checkShared(Parser parser, int n) throws IOException {
    List<List<Finding>> parts = new ArrayList<List<Finding>>();
    parts.add(findings.collected());
    Helpers helpers = new Helpers(n, data, source, namespaces);
    boolean finished = false;
    try {
      for (;;) {
        List<Finding> part = new ArrayList<Finding>(0);
        parts.add(part);
        findings.collectInto(part);
        Syntax.Rule rule = parser.nextRule();
        if (rule == null) break;
        // Before the first style rule, what is allowed depends on what came before.
        if (first || namespacesAllowed) item(rule, TOP);
        else helpers.check(rule, part);
      }
      helpers.finish();
      finished = true;
    } catch (InterruptedException e) {
      throw new IOException("interrupted");
    } finally {
      if (!finished) helpers.abandon();
    }
    return Findings.sorted(Helpers.joined(parts));
  }

  /** "-webkti-transition": the name with a known vendor's prefix, if that is one slip away and known. */
  private String misspeltVendor(String name) {
    int second = name.indexOf('-', 1);
    // Short prefixes are near each other ("-js-", "-ms-"): only a longer one is taken for a slip.
    String written = name.substring(0, second + 1);
    if (written.length() < 5) return null;
    String vendor = Suggest.closest(written, Arrays.asList(Values.VENDORS), written.length() < 7 ? 1 : 2);
    if (vendor == null) return null;
    String rest = name.substring(second + 1);
    if (data.property(vendor + rest) == null && data.property(rest) == null) return null;
    return vendor + rest;
  }


  private Conditions conditions() {
    if (conditions == null) conditions = new Conditions(findings);
    return conditions;
  }

  // ---- rules

  private void rules(List<? extends Object> items, int context) {
    for (Object item : items) item(item, context);
  }

  private void item(Object item, int context) {
    if (item instanceof Syntax.Declaration) {
      Syntax.Declaration d = (Syntax.Declaration) item;
      if (context == KEYFRAMES_BLOCK && d.importantAt >= 0) {
        findings.error(d.importantAt, d.name.value + ": \"!important\" is not allowed in a keyframe; the declaration is dropped");
      } else if (context == STYLE || context == NESTED_GROUP || context == KEYFRAMES_BLOCK || context == ATTRIBUTE) {
        property(d);
      } else {
        findings.error(d.name.start, "a declaration (\"" + d.name.value + ":\") cannot stand here, outside a style rule");
      }
    } else if (context == ATTRIBUTE) {
      // Browsers read a style attribute as declarations alone and drop any rule in it.
      if (item instanceof Syntax.AtRule) {
        Syntax.AtRule rule = (Syntax.AtRule) item;
        findings.error(rule.name.start, "@" + rule.name.value + " cannot stand in a style attribute, which holds declarations only");
      } else {
        findings.error(((Syntax.QualifiedRule) item).start,
            "a style rule cannot stand in a style attribute, which holds declarations only");
      }
    } else if (item instanceof Syntax.AtRule) {
      atRule((Syntax.AtRule) item, context);
    } else {
      qualifiedRule((Syntax.QualifiedRule) item, context);
    }
    first = false;
  }


  /** A rule that ends the sheet's preamble: no @import or @namespace is read after it. */
  private void pastPreamble() {
    importsAllowed = false;
    namespacesAllowed = false;
  }

  private void qualifiedRule(Syntax.QualifiedRule rule, int context) {
    pastPreamble();
    if (context == KEYFRAMES) {
      keyframeSelectors(rule);
      rules(rule.block.items, KEYFRAMES_BLOCK);
      return;
    }
    if (context == KEYFRAMES_BLOCK) {
      findings.error(rule.start, "a style rule cannot stand here");
      return;
    }
    boolean nested = context == STYLE || context == NESTED_GROUP;
    if (nested && ranIntoRule(rule)) {
      rules(rule.block.items, STYLE);
      return;
    }
    selectors.checkList(rule.prelude, nested, rule.start);
    rules(rule.block.items, STYLE);
  }

  /**
   * "color: red" then, on the next line, "h2 { ... }": a declaration with no ';' or '}' after it
   * runs into the rule that follows, and the two read as one nested rule. Reported as the slip it is.
   */
  private boolean ranIntoRule(Syntax.QualifiedRule rule) {
    List<Syntax.Value> p = rule.prelude;
    int i = 0;
    if (p.isEmpty() || p.get(0).type() != Token.IDENT) return false;
    i++;
    while (i < p.size() && p.get(i).type() == Token.WHITESPACE) i++;
    if (i >= p.size() || p.get(i).type() != Token.COLON) return false;
    // "nav:is(.a, .b) > a,\n nav:hover b": a selector over several lines, not a declaration.
    if (i == 1 && i + 1 < p.size() && selectors.startsPseudo(p.get(i + 1))) return false;
    for (i++; i < p.size(); i++) {
      Syntax.Value v = p.get(i);
      if (v.type() == Token.WHITESPACE && source.slice(v.token.start, v.token.end).indexOf('\n') >= 0
          && i + 1 < p.size()) {
        Syntax.Value next = p.get(i + 1);
        findings.error(next.token.start, "missing \";\" or \"}\" before " + Values.describe(next)
            + ": the declaration \"" + p.get(0).token.value + ":\" runs into this rule");
        return true;
      }
    }
    return false;
  }

  private void keyframeSelectors(Syntax.QualifiedRule rule) {
    List<Syntax.Value> in = Values.significant(rule.prelude);
    boolean expectItem = true;
    for (int i = 0; i < in.size(); i++) {
      Syntax.Value x = in.get(i);
      if (expectItem) {
        boolean ok = x.token.isIdent("from") || x.token.isIdent("to")
            || (x.type() == Token.PERCENTAGE && x.token.number >= 0 && x.token.number <= 100);
        if (!ok && x.type() == Token.IDENT && i + 1 < in.size() && in.get(i + 1).type() == Token.PERCENTAGE) {
          ok = true;
          i++;
        }
        if (!ok) {
          findings.error(x.token.start, "a keyframe selector is from, to or a percentage from 0% to 100%, not "
              + Values.describe(x));
          return;
        }
        expectItem = false;
      } else if (x.type() == Token.COMMA) {
        expectItem = true;
      } else {
        findings.error(x.token.start, "unexpected " + Values.describe(x) + " in a keyframe selector");
        return;
      }
    }
    if (expectItem) findings.error(rule.start, "a keyframe selector is missing");
  }

  private void atRule(Syntax.AtRule rule, int context) {
    String written = rule.name.value;
    String name = written.toLowerCase(Locale.ROOT);
    String bare = Values.unprefixed(name);
    String key = "@" + name;
    if (!data.hasAtRule(key)) {
      if (bare != null && data.hasAtRule("@" + bare)) {
        name = bare;
        key = "@" + bare;
      } else if (bare != null) {
        findings.warning(rule.name.start, "unknown vendor-prefixed at-rule \"@" + written + "\"");
        return;
      } else {
        String meant = Suggest.closest(key, data.atRuleNames());
        findings.error(rule.name.start, "unknown at-rule \"@" + written + "\""
            + (meant != null ? "; did you mean \"" + meant + "\"?" : ""));
        pastPreamble();
        return;
      }
    }
    boolean nested = context == STYLE || context == NESTED_GROUP;
    if (context == STYLE && !NESTING.contains(name) && !name.equals("import") && !name.equals("charset")
        && !name.equals("namespace")) {
      findings.error(rule.name.start, "@" + written + " cannot stand inside a style rule, or it is ignored; "
          + "only @media, @supports, @container, @layer, @scope and @starting-style can");
      return;
    }
    switch (name) {
      case "charset":
        if (!first || context != TOP) findings.warning(rule.name.start, "@charset is read only as the very first thing in a sheet");
        return;
      case "import":
        if (context != TOP || !importsAllowed) {
          findings.error(rule.name.start, "@import must come before all other rules (but @charset and @layer), or it is ignored");
          return;
        }
        conditions().importPrelude(rule);
        noBlock(rule);
        return;
      case "namespace":
        if (context != TOP || !namespacesAllowed) {
          findings.error(rule.name.start,
              "@namespace must come before all other rules (but @charset, @import and @layer), or it is ignored");
          return;
        }
        importsAllowed = false;
        String prefix = conditions().namespacePrelude(rule);
        if (prefix != null) namespaces.add(prefix);
        noBlock(rule);
        return;
      case "custom-media":
        pastPreamble();
        conditions().customMediaPrelude(rule);
        noBlock(rule);
        return;
      case "layer":
        conditions().layerPrelude(rule);
        if (rule.block == null) {
          if (context != TOP) importsAllowed = false;
          return;
        }
        pastPreamble();
        rules(rule.block.items, nested ? NESTED_GROUP : GROUP);
        return;
      default:
        break;
    }
    pastPreamble();
    if (rule.block == null) {
      // "@media (min-width: 600px { ...": the open "(" took the "{", and it is what is reported.
      if (Syntax.endsOpen(rule.prelude)) return;
      findings.error(rule.name.start, "@" + written + " needs a block { ... }");
      return;
    }
    switch (name) {
      case "media":
      case "supports":
      case "container":
        condition(name, rule);
        rules(rule.block.items, nested ? NESTED_GROUP : GROUP);
        break;
      case "scope":
        conditions().scopePrelude(rule.prelude, selectors);
        rules(rule.block.items, NESTED_GROUP);
        break;
      case "starting-style":
        rules(rule.block.items, nested ? NESTED_GROUP : GROUP);
        break;
      case "document":
        rules(rule.block.items, GROUP);
        break;
      case "function":
        functionRule(rule);
        break;
      case "keyframes":
        conditions().keyframesName(rule);
        rules(rule.block.items, KEYFRAMES);
        break;
      case "page":
        descriptorBlock(rule, key, true);
        break;
      case "property":
        if (!namedBy(rule, "a custom property name, such as --x", true)) break;
        descriptorBlock(rule, key, false);
        registration(rule);
        break;
      case "counter-style":
        if (!namedBy(rule, "a name, such as thumbs", false)) break;
        descriptorBlock(rule, key, false);
        break;
      case "font-face": {
        // A misspelt "font-famly" is its own finding, not a second one for the name it lacks.
        int before = findings.size();
        descriptorBlock(rule, key, false);
        if (findings.size() == before) fontFace(rule);
        break;
      }
      default:
        descriptorBlock(rule, key, false);
        break;
    }
  }

  /** The at-rules that may stand inside a style rule. */
  private static final Set<String> NESTING = new HashSet<String>(Arrays.asList(
      "media", "supports", "container", "layer", "scope", "starting-style"));

  /** The names the counter styles of every browser keep: a rule of that name is dropped. */
  private static final Set<String> FIXED_COUNTER_STYLES = new HashSet<String>(Arrays.asList(
      "decimal", "disc", "square", "circle", "disclosure-open", "disclosure-closed", "none", "initial", "inherit",
      "unset", "revert", "revert-layer", "default"));

  /**
   * Whether the prelude of @property or @counter-style is the one name it needs (a custom property
   * name when {@code dashed}, else any but those kept); else reported: a browser ignores the rule.
   */
  private boolean namedBy(Syntax.AtRule rule, String what, boolean dashed) {
    List<Syntax.Value> prelude = Values.significant(rule.prelude);
    Syntax.Value first = prelude.isEmpty() ? null : prelude.get(0);
    String at = "@" + rule.name.value;
    if (first == null || first.type() != Token.IDENT || prelude.size() > 1) {
      int where = first == null ? rule.name.start : prelude.size() > 1 && first.type() == Token.IDENT
          ? prelude.get(1).token.start : first.token.start;
      findings.error(where, at + " needs " + what + ", and only that, or it is ignored");
      return false;
    }
    String name = first.token.value;
    if (dashed && !name.startsWith("--")) {
      findings.error(first.token.start, at + " needs " + what + ": \"" + name + "\" does not start with \"--\"");
      return false;
    }
    if (!dashed && FIXED_COUNTER_STYLES.contains(name.toLowerCase(Locale.ROOT))) {
      findings.error(first.token.start, at + ": \"" + name + "\" cannot be defined anew, or the rule is ignored");
      return false;
    }
    return true;
  }

  /**
   * "@function --double(--x <length>) returns <length> { result: calc(var(--x) * 2); }": a name
   * of the form --name( ... ); in the block, result, custom properties and the conditional rules
   * that choose between them.
   */
  private void functionRule(Syntax.AtRule rule) {
    List<Syntax.Value> prelude = Values.significant(rule.prelude);
    Syntax.Value name = prelude.isEmpty() ? null : prelude.get(0);
    if (name == null || !name.isFunction() || !name.token.value.startsWith("--")) {
      findings.error(name != null ? name.token.start : rule.name.start,
          "@function needs a name and its parameters: --name( ... )");
      return;
    }
    if (prelude.size() > 1 && !prelude.get(1).token.isIdent("returns")) {
      findings.error(prelude.get(1).token.start, "unexpected " + Values.describe(prelude.get(1))
          + " after the parameters of @function; only \"returns\" and a type may follow");
      return;
    }
    functionBody(rule.block.items);
  }

  private void functionBody(List<? extends Object> items) {
    for (Object item : items) {
      if (item instanceof Syntax.Declaration) {
        Syntax.Declaration d = (Syntax.Declaration) item;
        String name = d.name.value.toLowerCase(Locale.ROOT);
        if (name.startsWith("--")) continue;
        if (name.equals("result")) {
          if (d.value.isEmpty()) findings.error(d.name.start, "result: the value is missing");
          continue;
        }
        String meant = Suggest.closest(name, Arrays.asList("result"));
        findings.error(d.name.start, "unknown descriptor \"" + d.name.value + "\" in @function; only \"result\""
            + " and custom properties stand here" + (meant != null ? "; did you mean \"result\"?" : ""));
        continue;
      }
      Syntax.AtRule inner = item instanceof Syntax.AtRule ? (Syntax.AtRule) item : null;
      String name = inner != null ? inner.name.value.toLowerCase(Locale.ROOT) : "";
      if (inner != null && inner.block != null && condition(name, inner)) {
        functionBody(inner.block.items);
      } else {
        int at = inner != null ? inner.name.start : ((Syntax.QualifiedRule) item).start;
        findings.error(at, "a rule cannot stand inside @function, but @media, @supports and @container");
      }
    }
  }

  /** Checks the prelude of a conditional rule (@media, @supports, @container); false for any other rule. */
  private boolean condition(String name, Syntax.AtRule rule) {
    switch (name) {
      case "media":
        conditions().mediaQueryList(rule.prelude, rule.name);
        return true;
      case "supports":
        conditions().supportsCondition(rule.prelude, rule.name);
        return true;
      case "container":
        conditions().containerPrelude(rule.prelude, rule.name);
        return true;
      default:
        return false;
    }
  }

  private void noBlock(Syntax.AtRule rule) {
    if (rule.block != null) findings.error(rule.block.open.start, "@" + rule.name.value + " takes no block");
  }

  /** @font-face, @counter-style, @property, @page ...: descriptors, checked by their own grammar. */
  private void descriptorBlock(Syntax.AtRule rule, String key, boolean page) {
    List<String> known = data.descriptorNames(key);
    for (Object item : rule.block.items) {
      if (item instanceof Syntax.Declaration) {
        Syntax.Declaration d = (Syntax.Declaration) item;
        String name = d.name.value.toLowerCase(Locale.ROOT);
        if (known != null && known.contains(name) && d.importantAt >= 0) {
          findings.error(d.importantAt, d.name.value + ": \"!important\" is not allowed on a descriptor; " + key
              + " drops the declaration");
        } else if (known != null && known.contains(name)) {
          value(d, name, name, data.descriptor(key, name), null);
        } else if (page || key.equals("@position-try")) {
          // These take the properties that apply to them besides their own descriptors.
          property(d);
        } else if (known != null && Values.unprefixed(name) != null) {
          // "-webkit-font-smoothing" in @font-face: a prefixed name, like an unknown prefixed property.
          findings.warning(d.name.start, "unknown vendor-prefixed descriptor \"" + d.name.value + "\" in " + key);
        } else if (known != null) {
          String meant = Suggest.closest(name, known);
          findings.error(d.name.start, "unknown descriptor \"" + d.name.value + "\" in " + key
              + (meant != null ? "; did you mean \"" + meant + "\"?" : ""));
        }
      } else if (item instanceof Syntax.AtRule && page) {
        Syntax.AtRule margin = (Syntax.AtRule) item;
        if (margin.block != null) {
          for (Object inner : margin.block.items) if (inner instanceof Syntax.Declaration) property((Syntax.Declaration) inner);
        }
      } else if (item instanceof Syntax.AtRule && key.equals("@font-feature-values")) {
        continue;
      } else {
        int at = item instanceof Syntax.AtRule ? ((Syntax.AtRule) item).name.start : ((Syntax.QualifiedRule) item).start;
        findings.error(at, "a rule cannot stand inside " + key);
      }
    }
  }

  /** A font face that lacks its family name or its source is never used; an empty one, like an empty rule, is let be. */
  private void fontFace(Syntax.AtRule rule) {
    boolean any = false;
    boolean family = false;
    boolean src = false;
    for (Object item : rule.block.items) {
      if (!(item instanceof Syntax.Declaration)) continue;
      String name = ((Syntax.Declaration) item).name.value.toLowerCase(Locale.ROOT);
      any = true;
      family |= name.equals("font-family");
      src |= name.equals("src");
    }
    if (any && (!family || !src)) {
      findings.error(rule.name.start, "@font-face needs " + (family ? "a src" : "a font-family")
          + " descriptor, or it is ignored");
    }
  }

  /** The types that the syntax of a registered custom property may name. */
  private static final List<String> SYNTAX_TYPES = Arrays.asList("<angle>", "<color>", "<custom-ident>",
      "<image>", "<integer>", "<length>", "<length-percentage>", "<number>", "<percentage>", "<resolution>",
      "<string>", "<time>", "<transform-function>", "<transform-list>", "<url>");

  /**
   * "@property --x { syntax: '<length>'; inherits: false; initial-value: 0px; }": a browser
   * ignores the rule unless it has a syntax that reads and an inherits, and, but for the syntax
   * "*", an initial value of that syntax.
   */
  private void registration(Syntax.AtRule rule) {
    Syntax.Declaration syntax = null;
    Syntax.Declaration inherits = null;
    Syntax.Declaration initial = null;
    for (Object item : rule.block.items) {
      if (!(item instanceof Syntax.Declaration)) continue;
      Syntax.Declaration d = (Syntax.Declaration) item;
      String name = d.name.value.toLowerCase(Locale.ROOT);
      if (name.equals("syntax")) syntax = d;
      else if (name.equals("inherits")) inherits = d;
      else if (name.equals("initial-value")) initial = d;
    }
    if (syntax == null || inherits == null) {
      findings.error(rule.name.start, "@property needs " + (syntax == null ? "a syntax" : "an inherits")
          + " descriptor, or it is ignored");
      return;
    }
    if (syntax.value.size() != 1 || syntax.value.get(0).type() != Token.STRING) return;
    Token string = syntax.value.get(0).token;
    String text = string.value.trim();
    if (text.equals("*")) return;
    String grammar = syntaxGrammar(text, string.start);
    if (grammar == null) return;
    if (initial == null) {
      findings.error(rule.name.start,
          "@property needs an initial-value descriptor unless its syntax is \"*\", or it is ignored");
      return;
    }
    if (initial.value.isEmpty()) return;
    int before = findings.size();
    value(initial, "initial-value", "initial-value", Grammar.parse(grammar), null);
    if (findings.size() == before) independent(initial.value);
  }

  /** Says so when an initial value depends on a font, a viewport or a container ("1em", "calc(10vw)"). */
  private boolean independent(List<Syntax.Value> value) {
    for (Syntax.Value v : value) {
      Token t = v.token;
      if (t.type == Token.DIMENSION) {
        if (Units.LENGTH.equals(Units.kind(t.value)) && !Units.isAbsoluteLength(t.value)) {
          findings.error(t.start, "initial-value: \"" + source.slice(t.start, t.end) + "\" depends on where it is "
              + "used, which a registered property's initial value may not; the rule is ignored");
          return false;
        }
      }
      if (v.children != null && !independent(v.children)) return false;
    }
    return true;
  }

  /**
   * The grammar that a syntax string such as "<length>+ | auto" stands for, or null when it does
   * not read, said at {@code at}.
   */
  private String syntaxGrammar(String text, int at) {
    StringBuilder grammar = new StringBuilder();
    for (String part : text.split("\\|", -1)) {
      String component = part.trim();
      char multiplier = component.isEmpty() ? 0 : component.charAt(component.length() - 1);
      if (multiplier == '+' || multiplier == '#') component = component.substring(0, component.length() - 1);
      else multiplier = 0;
      String why = null;
      if (component.startsWith("<")) {
        if (!SYNTAX_TYPES.contains(component)) {
          String meant = Suggest.closest(component, SYNTAX_TYPES);
          why = "no type " + component + (meant != null ? " (did you mean " + meant + "?)" : "");
        } else if (multiplier != 0 && component.equals("<transform-list>")) {
          why = "<transform-list> takes no \"" + multiplier + "\"";
        }
      } else if (component.isEmpty()) {
        why = "an empty alternative";
      } else if (component.equals("*")) {
        why = "\"*\" stands only alone";
      } else if (Values.CSS_WIDE.contains(component.toLowerCase(Locale.ROOT))) {
        why = "\"" + component + "\" is a CSS-wide keyword, which no syntax may name";
      } else if (!isSyntaxKeyword(component)) {
        why = "\"" + component + "\" is no type and no keyword";
      }
      if (why != null) {
        findings.error(at, "@property: bad syntax \"" + text + "\": " + why + "; the rule is ignored");
        return null;
      }
      if (grammar.length() > 0) grammar.append(" | ");
      grammar.append(component);
      if (multiplier != 0) grammar.append(multiplier);
    }
    return grammar.toString();
  }

  /** A keyword a syntax string may hold: an identifier, as the tokenizer reads one, but not "default". */
  private static boolean isSyntaxKeyword(String word) {
    if (word.equalsIgnoreCase("default")) return false;
    int i = word.startsWith("--") ? 2 : word.startsWith("-") ? 1 : 0;
    if (i < 2 && (i >= word.length() || !Tokenizer.isIdentStart(word.charAt(i)))) return false;
    for (; i < word.length(); i++) if (!Tokenizer.isIdentChar(word.charAt(i))) return false;
    return true;
  }

  // ---- declarations

  void property(Syntax.Declaration d) {
    String written = d.name.value;
    String name = written.toLowerCase(Locale.ROOT);
    if (name.startsWith("--")) return;
    // "_zoom: 1": the old hack for one browser that all others drop on purpose; and
    // "mso-hide: all", what Outlook reads in mail, which every browser drops on purpose too.
    if (name.startsWith("_") || name.startsWith("mso-")) return;
    Grammar.Term grammar = data.property(name);
    String bare = Values.unprefixed(name);
    // "-moz-appearance: textarea": a prefixed property the tables know may still take what the
    // standard one takes.
    String standard = grammar != null ? bare : null;
    if (grammar == null) {
      if (bare != null) {
        grammar = data.property(bare);
        if (grammar == null) {
          findings.warning(d.name.start, "unknown vendor-prefixed property \"" + written + "\"");
          return;
        }
      } else {
        String meant = Suggest.closest(name, data.propertyNames());
        // "-js-display", "-prince-bookmark-label": a prefix of its own, unless it is a slip
        // ("-webkti-transition").
        if (meant == null && Values.isPrefixed(name)) {
          meant = misspeltVendor(name);
          if (meant == null) {
            findings.warning(d.name.start, "unknown vendor-prefixed property \"" + written + "\"");
            return;
          }
        }
        findings.error(d.name.start, "unknown property \"" + written + "\""
            + (meant != null ? "; did you mean \"" + meant + "\"?" : ""));
        return;
      }
    }
    if (standard == null && bare == null && data.isDraft(name)) {
      findings.warningOnce(d.name.start, "\"" + name + "\" is only in a draft of CSS; browsers may not support it yet");
    }
    value(d, written, bare != null ? bare : name, grammar, standard);
  }

  /**
   * Matches a declaration's value against its grammar and says what is wrong, once. The value
   * may match the property {@code standard} instead, if not null; it is read only then. The
   * rules stated beside the grammar are those of {@code rule}: the name in lower case, unprefixed.
   */
  private void value(Syntax.Declaration d, String label, String rule, Grammar.Term grammar, String standard) {
    List<Syntax.Value> value = d.value;
    if (value.isEmpty()) {
      findings.error(d.name.start, label + ": the value is missing");
      return;
    }
    if (hasBadToken(value) || badPriority(label, value) || badVar(label, value) || Values.unknowable(value)) return;
    int from = value.get(0).token.start;
    int to = value.get(value.size() - 1).end;
    String text = to - from <= 200 ? source.slice(from, to) : null;
    Set<String> seen = passed.get(grammar);
    if (text != null && seen != null && seen.contains(text)) return;
    Matcher.Items items = matcher.items(value, to);
    if (items.size() == 1 && items.values[0].type() == Token.IDENT
        && Values.CSS_WIDE.contains(items.values[0].token.value.toLowerCase(Locale.ROOT))) {
      return;
    }
    if (ieHack(label, value)) return;
    matcher.resetFailure();
    int[] ends = matcher.match(grammar, items, 0);
    if (!Matcher.contains(ends, items.size()) && !matchesOtherwise(grammar, standard, value, items)) {
      report(label, value, items, ends);
      return;
    }
    Rules.Fault fault = Rules.check(rule, label, value);
    if (fault != null) {
      findings.error(fault.at, fault.message);
      return;
    }
    if (text == null) return;
    if (seen == null) passed.put(grammar, seen = new HashSet<String>());
    seen.add(text);
  }

  /**
   * "red !importnt": a priority other than !important, reported as such; "red !ie", the hack
   * that only IE 7 and older read, is left alone.
   */
  private boolean badPriority(String label, List<Syntax.Value> value) {
    int last = value.size() - 1;
    while (last > 0 && value.get(last).type() == Token.WHITESPACE) last--;
    int bang = last - 1;
    while (bang > 0 && value.get(bang).type() == Token.WHITESPACE) bang--;
    if (bang < 0 || value.get(last).type() != Token.IDENT || !value.get(bang).token.isDelim('!')) return false;
    String word = value.get(last).token.value;
    if (word.equalsIgnoreCase("ie")) return true;
    if (word.equalsIgnoreCase("important")) {
      findings.error(value.get(bang).token.start, label + ": \"!important\" is written twice");
      return true;
    }
    boolean near = Suggest.closest(word.toLowerCase(Locale.ROOT), Arrays.asList("important")) != null;
    findings.error(value.get(bang).token.start, label + ": \"!" + word + "\" is not a priority"
        + (near ? "; did you mean \"!important\"?" : "; only \"!important\" may follow a value"));
    return true;
  }

  /**
   * A var() that is not "var(--name)" or "var(--name, fallback)": a browser drops the declaration
   * as it reads it, whatever the property. Reported, once.
   */
  private boolean badVar(String label, List<Syntax.Value> values) {
    for (Syntax.Value v : values) {
      if (v.isFunction("var")) {
        List<Syntax.Value> args = Values.significant(v.children);
        boolean named = !args.isEmpty() && args.get(0).type() == Token.IDENT && args.get(0).token.value.startsWith("--");
        if (!named) {
          findings.error(v.token.start, label + ": var() needs a custom property name, such as var(--gap)");
          return true;
        }
        if (args.size() > 1 && args.get(1).type() != Token.COMMA) {
          findings.error(args.get(1).token.start, label + ": only \",\" and a fallback may follow the name in var()");
          return true;
        }
      }
      if (v.children != null && badVar(label, v.children)) return true;
    }
    return false;
  }

  private boolean matchesOtherwise(Grammar.Term grammar, String standard, List<Syntax.Value> value, Matcher.Items items) {
    if (hasPrefixed(value)) {
      // "-webkit-sticky", "-moz-calc(...)": the standard form checked in its place.
      Matcher stripped = new Matcher(data, source);
      Matcher.Items plain = stripped.items(strip(value), items.end);
      if (stripped.matchesAll(grammar, plain)) return true;
    }
    Grammar.Term other = standard != null ? data.property(standard) : null;
    if (other == null) return false;
    Matcher second = new Matcher(data, source);
    return second.matchesAll(other, second.items(value, items.end));
  }

  /**
   * Where the comma of "1,5" or "0,75em" stands in the value, or -1: a whole number, a comma and
   * digits with nothing between them, and no other comma in the value ("100,200,300" is a list).
   */
  private int decimalComma(Matcher.Items items) {
    int comma = -1;
    for (int i = 0; i < items.size(); i++) {
      if (items.values[i].type() != Token.COMMA) continue;
      if (comma >= 0) return -1;
      comma = i;
    }
    if (comma < 1 || comma + 1 >= items.size()) return -1;
    Token whole = items.values[comma - 1].token;
    Token mark = items.values[comma].token;
    Token fraction = items.values[comma + 1].token;
    boolean adjacent = whole.end == mark.start && fraction.start == mark.end;
    return whole.type == Token.NUMBER && whole.integer && fraction.isNumeric() && adjacent
        && Character.isDigit(source.chars[fraction.start]) ? comma : -1;
  }

  private void report(String label, List<Syntax.Value> value, Matcher.Items items, int[] ends) {
    // "color: red background: blue": the next declaration ran into this one.
    for (int i = 1; i < items.size(); i++) {
      if (items.values[i].type() == Token.COLON && items.values[i - 1].type() == Token.IDENT) {
        Syntax.Value next = items.values[i - 1];
        findings.error(next.token.start, label + ": missing \";\" before \"" + next.token.value + "\"");
        return;
      }
    }
    // "10 px": a number, a space, a unit.
    for (int i = 0; i + 1 < items.size(); i++) {
      Token n = items.values[i].token;
      Token u = items.values[i + 1].token;
      if (n.type == Token.NUMBER && u.start > n.end
          && ((u.type == Token.IDENT && Units.kind(u.value) != null) || u.isDelim('%'))) {
        String text = source.slice(n.start, u.end);
        findings.error(n.start, label + ": \"" + text + "\": a unit must follow its number without a space");
        return;
      }
    }
    int longest = ends.length > 0 ? ends[ends.length - 1] : 0;
    int failAt = matcher.failAt;
    // "1,5": where the value stops reading at either half of it.
    int comma = decimalComma(items);
    if (comma > 0) {
      Token whole = items.values[comma - 1].token;
      if (failAt == whole.start || failAt == items.values[comma].token.start || longest == comma) {
        String text = source.slice(whole.start, items.values[comma + 1].end);
        findings.error(whole.start, label + ": \"" + text + "\": a decimal point is written \".\", not \",\"");
        return;
      }
    }
    if (longest > 0 && longest < items.size() && items.values[longest].token.start > failAt) {
      Syntax.Value extra = items.values[longest];
      findings.error(extra.token.start, label + ": too many values: \"" + text(extra)
          + "\" and what follows are not part of a valid " + label);
      return;
    }
    Syntax.Value item = matcher.failItem;
    int at = failAt >= 0 ? failAt : value.get(0).token.start;
    if (matcher.failMessage != null) {
      findings.error(at, label + ": " + matcher.failMessage);
      return;
    }
    if (item == null) {
      findings.error(at, label + ": the value is incomplete" + expected());
      return;
    }
    Token t = item.token;
    boolean vendor = (t.type == Token.IDENT || t.type == Token.FUNCTION) && Values.unprefixed(t.value) != null;
    char severity = vendor ? 'W' : 'E';
    if (t.type == Token.IDENT) {
      String meant = Suggest.keyword(t.value, matcher.expectedKeywords());
      findings.add(at, severity, label + ": unknown value \"" + t.value + "\""
          + (meant != null ? "; did you mean \"" + meant + "\"?" : ""));
      return;
    }
    if (t.type == Token.FUNCTION) {
      String fn = t.value.toLowerCase(Locale.ROOT);
      if (!knownFunction(fn)) {
        String meant = Suggest.closest(fn + "()", functionNames());
        findings.add(at, severity, label + ": unknown function \"" + t.value + "()\""
            + (meant != null ? "; did you mean \"" + meant + "\"?" : ""));
      } else {
        findings.add(at, severity, label + ": \"" + t.value + "()\" is not allowed here" + expected());
      }
      return;
    }
    if (t.type == Token.DIMENSION && Units.kind(t.value) == null) {
      String meant = Suggest.closest(t.value, Units.all(), 1);
      findings.error(at, label + ": unknown unit \"" + t.value + "\" in \"" + text(item) + "\""
          + (meant != null ? "; did you mean \"" + meant + "\"?" : ""));
      return;
    }
    findings.error(at, label + ": \"" + text(item) + "\" is not valid here" + expected());
  }

  private String expected() {
    Set<String> keywords = matcher.expectedKeywords();
    if (matcher.expectedTypes.isEmpty() && keywords.isEmpty()) return "";
    List<String> all = new ArrayList<String>(matcher.expectedTypes);
    for (String k : keywords) {
      if (all.size() >= 6) break;
      all.add(k);
    }
    if (all.size() > 6) all = all.subList(0, 6);
    StringBuilder b = new StringBuilder("; expected ");
    for (int i = 0; i < all.size(); i++) {
      if (i > 0) b.append(i == all.size() - 1 ? " or " : ", ");
      b.append(all.get(i));
    }
    return b.toString();
  }

  private boolean knownFunction(String fn) {
    String bare = Values.unprefixed(fn);
    if (bare != null) fn = bare;
    return data.hasType(fn + "()") || MathCheck.FUNCTIONS.contains(fn) || fn.equals("url") || fn.equals("src")
        || Values.runTime(fn);
  }


  private List<String> functionNames() {
    List<String> names = new ArrayList<String>();
    for (String f : MathCheck.FUNCTIONS) names.add(f + "()");
    names.addAll(data.functionNames());
    return names;
  }

  private String text(Syntax.Value v) {
    String t = source.slice(v.token.start, v.end);
    return t.length() > 60 ? t.substring(0, 57) + "..." : t;
  }


  /**
   * A bad string or URL, already reported where the tokenizer met it, or a function left open
   * at the end of the sheet, which the parser reported.
   */
  private static boolean hasBadToken(List<Syntax.Value> values) {
    for (Syntax.Value v : values) {
      if (v.type() == Token.BAD_STRING || v.type() == Token.BAD_URL || !v.closed) return true;
      if (v.children != null && hasBadToken(v.children)) return true;
    }
    return false;
  }

  /** Forms kept only for one old browser, which the others drop on purpose. */
  private boolean ieHack(String label, List<Syntax.Value> value) {
    Syntax.Value last = value.get(value.size() - 1);
    // "\9" for IE 6 to 10, "\0" and "\0/" for IE 8 to 10, the last often with a note: "\0/IE9".
    String tail = source.slice(value.get(0).token.start, last.end).trim();
    if (tail.endsWith("\\9") || tail.endsWith("\\0")) return true;
    int slash = tail.lastIndexOf("\\0/");
    if (slash >= 0 && isHackNote(tail, slash + 3)) return true;
    String l = label.toLowerCase(Locale.ROOT);
    if (l.equals("filter") || l.equals("-ms-filter")) {
      for (Syntax.Value v : value) {
        if (v.token.isIdent("progid")) return true;
        if (v.type() == Token.FUNCTION && IE_FILTER_FUNCTIONS.contains(v.token.lower())) return true;
        // "dropshadow(color=#fff, offx=0)": IE's filters take name=value arguments.
        if (v.isFunction() && v.children != null) {
          for (Syntax.Value c : v.children) if (c.token.isDelim('=')) return true;
        }
        if (v.type() == Token.IDENT && IE_FILTERS.contains(v.token.value.toLowerCase(Locale.ROOT))) return true;
      }
    }
    return false;
  }

  /** Whether what follows {@code from} is empty or a note such as "IE8+9". */
  private static boolean isHackNote(String text, int from) {
    for (int i = from; i < text.length(); i++) {
      char c = text.charAt(i);
      if (!(c >= 'a' && c <= 'z' || c >= 'A' && c <= 'Z' || c >= '0' && c <= '9' || c == '+')) return false;
    }
    return true;
  }

  private static boolean hasPrefixed(List<Syntax.Value> values) {
    for (Syntax.Value v : values) {
      if ((v.type() == Token.IDENT || v.type() == Token.FUNCTION) && Values.unprefixed(v.token.value) != null) return true;
      if (v.children != null && hasPrefixed(v.children)) return true;
    }
    return false;
  }

  /** The same values with vendor prefixes taken off names and functions. */
  private static List<Syntax.Value> strip(List<Syntax.Value> values) {
    List<Syntax.Value> out = new ArrayList<Syntax.Value>(values.size());
    for (Syntax.Value v : values) {
      Token t = v.token;
      String bare = (t.type == Token.IDENT || t.type == Token.FUNCTION) ? Values.unprefixed(t.value) : null;
      Token nt = bare == null ? t : new Token(t.type, t.start, t.end, bare, t.number, t.integer, t.flag);
      Syntax.Value nv = new Syntax.Value(nt, v.children == null ? null : strip(v.children));
      nv.closed = v.closed;
      nv.end = v.end;
      out.add(nv);
    }
    return out;
  }
}
