package webval.css;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.Test;

class TokenizerTest {
  /** Tokens in short form: type letters and values, white space as "_". */
  private static String tokens(String css) {
    Findings findings = new Findings(new Source(css));
    List<Token> tokens = Tokenizer.tokenize(css, findings);
    StringBuilder b = new StringBuilder();
    for (Token t : tokens) {
      if (t.type == Token.EOF) break;
      if (b.length() > 0) b.append(' ');
      switch (t.type) {
        case Token.IDENT: b.append("id(").append(t.value).append(')'); break;
        case Token.FUNCTION: b.append("fn(").append(t.value).append(')'); break;
        case Token.AT_KEYWORD: b.append("at(").append(t.value).append(')'); break;
        case Token.HASH: b.append(t.flag == 1 ? "hash-id(" : "hash(").append(t.value).append(')'); break;
        case Token.STRING: b.append("str(").append(t.value).append(')'); break;
        case Token.BAD_STRING: b.append("bad-str"); break;
        case Token.URL: b.append("url(").append(t.value).append(')'); break;
        case Token.BAD_URL: b.append("bad-url"); break;
        case Token.DELIM: b.append("delim(").append((char) t.flag).append(')'); break;
        case Token.NUMBER: b.append(t.integer ? "int(" : "num(").append(t.number).append(')'); break;
        case Token.PERCENTAGE: b.append("pct(").append(t.number).append(')'); break;
        case Token.DIMENSION: b.append("dim(").append(t.number).append(t.value).append(')'); break;
        case Token.WHITESPACE: b.append('_'); break;
        case Token.CDO: b.append("<!--"); break;
        case Token.CDC: b.append("-->"); break;
        case Token.COLON: b.append(':'); break;
        case Token.SEMICOLON: b.append(';'); break;
        case Token.COMMA: b.append(','); break;
        default: b.append(css, t.start, t.end);
      }
    }
    if (!findings.isEmpty()) b.append(" !").append(findings.size());
    return b.toString();
  }

  @Test
  void tokensFollowTheSyntaxModule() {
    String[][] cases = {
      {"a{color:red}", "id(a) { id(color) : id(red) }"},
      {"10px 1.5em -3 +.5 50%", "dim(10.0px) _ dim(1.5em) _ int(-3.0) _ num(0.5) _ pct(50.0)"},
      {"1e3 2E-2 10e", "num(1000.0) _ num(0.02) _ dim(10.0e)"},
      {"#fff #1a #-x # ", "hash-id(fff) _ hash(1a) _ hash-id(-x) _ delim(#) _"},
      {"@media @-webkit-keyframes @1", "at(media) _ at(-webkit-keyframes) _ delim(@) int(1.0)"},
      {"url(a.png) url( \"b\" ) URL(c)", "url(a.png) _ fn(url) _ str(b) _ ) _ url(c)"},
      {"\"a\\\"b\" 'c'", "str(a\"b) _ str(c)"},
      {"\\31 0 \\66oo a\\:b", "id(10) _ id(foo) _ id(a:b)"},
      {"<!-- --> -->", "<!-- _ --> _ -->"},
      {"/* c */a/**/b", "id(a) id(b)"},
      {"--x -- -a -1a", "id(--x) _ id(--) _ id(-a) _ dim(-1.0a)"},
      {"U+0025-00FF", "id(U) int(25.0) dim(-0.0FF)"},
      {"calc(1px+2px)", "fn(calc) dim(1.0px) dim(2.0px) )"},
      // A NUL is read as U+FFFD, which a name may hold.
      {"a\u0000b", "id(a\uFFFDb)"},
    };
    for (String[] c : cases) assertEquals(c[1], tokens(c[0]), c[0]);
  }

  @Test
  void unclosedThingsAreOneFindingEachAndTheTextGoesOn() {
    String[][] cases = {
      {"a \"open", "id(a) _ str(open) !1"},
      {"'line\n' b", "bad-str _ str( b) !2"},
      {"a /* never closed", "id(a) _ !1"},
      {"url(open", "url(open) !1"},
      {"url(a b) c", "bad-url _ id(c) !1"},
      {"url(a\"b) c", "bad-url _ id(c) !1"},
    };
    for (String[] c : cases) assertEquals(c[1], tokens(c[0]), c[0]);
  }

  /** The quick reader of plain decimals gives the very double the runtime's reader gives. */
  @Test
  void plainDecimalsReadAsTheRuntimeReadsThem() {
    Random random = new Random(42);
    StringBuilder all = new StringBuilder();
    String[] edges = {"0", "-0", "+0", "1", ".5", "0.1", "0.3", "-.7", "+1.25", "999999999999999",
      "0.000000000000001", "123456789.012345", "1.", "7.0", ".000000000000000000001"};
    for (String e : edges) all.append(e).append(' ');
    for (int i = 0; i < 20000; i++) {
      StringBuilder n = new StringBuilder();
      if (random.nextInt(4) == 0) n.append(random.nextBoolean() ? '-' : '+');
      int whole = random.nextInt(9);
      for (int d = 0; d < whole; d++) n.append((char) ('0' + random.nextInt(10)));
      int fraction = whole == 0 ? 1 + random.nextInt(9) : random.nextInt(9);
      if (fraction > 0) n.append('.');
      for (int d = 0; d < fraction; d++) n.append((char) ('0' + random.nextInt(10)));
      all.append(n).append(' ');
    }
    for (String n : all.toString().trim().split(" ")) {
      char[] text = n.toCharArray();
      double quick = Tokenizer.decimal(text, 0, text.length);
      String shape = n.replaceAll("[-+]", "");
      boolean plain = shape.replace(".", "").length() <= 15 && !shape.endsWith(".");
      if (plain) {
        assertEquals(Double.parseDouble(n), quick, 0.0, n);
        assertEquals(Double.doubleToRawLongBits(Double.parseDouble(n)), Double.doubleToRawLongBits(quick), n);
      } else {
        assertEquals(true, Double.isNaN(quick) || quick == Double.parseDouble(n), n);
      }
    }
  }
}
