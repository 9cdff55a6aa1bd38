package webval.css;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.util.List;
import org.junit.jupiter.api.Test;

class GrammarTest {
  /**
   * Whether {@code value} matches {@code syntax}, read as a declaration's value, from the text or
   * from the compact form the build stores.
   */
  private static boolean matches(String syntax, String value, boolean compact) throws IOException {
    String css = "a{x:" + value + "}";
    Source source = new Source(css);
    Findings findings = new Findings(source);
    List<Syntax.Rule> rules = Parser.parseStyleSheet(css, findings);
    Syntax.Declaration d = (Syntax.Declaration) rules.get(0).block.items.get(0);
    Matcher m = new Matcher(Data.standard(), source);
    Grammar.Term term = Grammar.parse(syntax);
    if (compact) term = Grammar.decode(Grammar.encode(term));
    return m.matchesAll(term, m.items(d.value, css.length() - 1));
  }

  @Test
  void theValueDefinitionNotation() throws IOException {
    Object[][] cases = {
      // juxtaposition, |, ||, &&, brackets
      {"a b", "a b", true}, {"a b", "b a", false}, {"a | b", "b", true}, {"a | b", "a b", false},
      {"a || b || c", "c a", true}, {"a || b", "", false}, {"a || b", "a a", false},
      {"a && b", "b a", true}, {"a && b", "a", false}, {"[ a | b ] c", "b c", true},
      {"[ a b ]? c", "c", true}, {"[ a b ]? c", "a c", false},
      // multipliers
      {"a*", "", true}, {"a*", "a a a", true}, {"a+", "", false}, {"a?", "a a", false},
      {"a{2}", "a a", true}, {"a{2}", "a", false}, {"a{1,3}", "a a a a", false}, {"a{2,}", "a a a a", true},
      {"a#", "a, a, a", true}, {"a#", "a a", false}, {"a#{2}", "a, a", true}, {"a#{2}", "a, a, a", false},
      {"[ a? b? ]!", "", false}, {"[ a? b? ]!", "b", true},
      // commas left out beside what is left out
      {"a? , b", "b", true}, {"a , b?", "a", true}, {"a , b?", "a ,", false}, {"a#? , b", "a, a, b", true},
      {"a? , b", ", b", false}, {"a , b? , c", "a, c", true}, {"a , b? , c", "a, , c", false},
      {"a , b? , c", "a c", false}, {"[ a b? , ]* c", "a, a b, c", true}, {"[ a b? , ]* c", "a c", false},
      {"a [ , b | , c , d ]", "a, c, d", true}, {"a [ , b ]?", "a b", false}, {"a [ , b ]?", "a", true},
      // types and ranges
      {"<length>", "10px", true}, {"<length>", "0", true}, {"<length>", "10", false}, {"<length>", "10%", false},
      {"<length [0,∞]>", "-1px", false}, {"<length-percentage>", "calc(100% - 2em)", true},
      {"<length>", "calc(100% - 2em)", false}, {"<number [0,1]>", "1.5", false}, {"<integer>", "3", true},
      {"<integer>", "3.5", false}, {"<integer>", "round(3.5)", true}, {"<angle>", "45deg", true},
      {"<time>", "200ms", true}, {"<resolution>", "2x", true}, {"<flex>", "1fr", true},
      {"<percentage>", "50%", true}, {"<string>", "'a'", true}, {"<url>", "url(a.png)", true},
      {"<url>", "url('a.png')", true}, {"<custom-ident>", "foo", true}, {"<custom-ident>", "inherit", false},
      {"<dashed-ident>", "--x", true}, {"<dashed-ident>", "x", false},
      // functions and blocks
      {"f( <number> , <number> )", "f(1, 2)", true}, {"f( <number> , <number> )", "f(1 2)", false},
      {"f( <number> , <number> )", "g(1, 2)", false}, {"( a )", "(a)", true}, {"'[' <custom-ident>* ']'", "[a b]", true},
      {"<'opacity'>", "0.5", true}, {"<'margin'>", "1px 2px 3px 4px", true}, {"<'margin'>", "1px 2px 3px 4px 5px", false},
      // the data's own types
      {"<color>", "#fff", true}, {"<color>", "#ffff", true}, {"<color>", "#fffff", false}, {"<color>", "rebeccapurple", true},
      {"<color>", "rgb(0 0 0 / 50%)", true}, {"<color>", "rgba(0, 0, 0, .5)", true}, {"<color>", "hsl(120deg 50% 50%)", true},
      {"<color>", "oklch(70% 0.1 200)", true}, {"<color>", "color-mix(in srgb, red 40%, blue)", true},
      {"<color>", "bleu", false}, {"<position>", "left 10px top 20%", true}, {"<image>", "linear-gradient(to right, red, blue)", true},
      {"<easing-function>", "cubic-bezier(.2, .8, .2, 1)", true}, {"<easing-function>", "steps(4, jump-end)", true},
      // numbers written as themselves, bounds with units and fractions
      {"0 | 1", "1", true}, {"0 | 1", "2", false}, {"<time [0s,∞]>", "-1s", false}, {"<number [0.5,1.5]>", "1.25", true},
      {"<number [0.5,1.5]>", "0.25", false}, {"<integer [-3,3]>", "-3", true}, {"<integer [-3,3]>", "-4", false},
    };
    for (Object[] c : cases) {
      for (boolean compact : new boolean[] {false, true}) {
        assertEquals(c[2], matches((String) c[0], (String) c[1], compact),
            c[0] + " on \"" + c[1] + "\"" + (compact ? ", compact" : ""));
      }
    }
  }

  @Test
  void everyGrammarOfTheTablesCanBeRead() throws IOException {
    Data data = Data.standard();
    for (String name : data.propertyNames()) data.property(name);
    for (String name : data.typeNames()) data.type(name);
    for (String rule : data.atRuleNames()) {
      if (data.descriptorNames(rule) == null) continue;
      for (String d : data.descriptorNames(rule)) data.descriptor(rule, d);
    }
  }
}
