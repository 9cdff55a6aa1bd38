package webval.css;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** Plain test main for the CSS checker: prints each failure, then "N passed, N failed". */
public final class CssCheckTest {
  private static int passed;
  private static int failed;

  private CssCheckTest() {}

  private static void expect(boolean condition, String what) {
    if (condition) {
      passed++;
    } else {
      failed++;
      System.out.println("FAILED: " + what);
    }
  }

  private static void expectEquals(Object expected, Object actual, String what) {
    boolean same = expected == null ? actual == null : expected.equals(actual);
    expect(same, what + ": expected <" + expected + "> but was <" + actual + ">");
  }

  public static void main(String[] args) throws IOException {
    propertyTable();
    suggestions();
    encodings();
    outputShape();
    System.out.println(passed + " passed, " + failed + " failed");
    System.exit(failed == 0 ? 0 : 1);
  }

  private static void propertyTable() throws IOException {
    PropertyTable table = PropertyTable.standard();
    expect(table.size() > 400, "the table lists the standard properties");
    String[] accepted = {"color", "COLOR", "Background-Color", "grid-template-areas", "-webkit-tap-highlight-color",
                         "-moz-anything", "--accent", "--"};
    for (String name : accepted) expect(table.accepts(name), name + " is accepted");
    String[] rejected = {"colr", "colour", "-", "font-sise", "backgroundcolor", ""};
    for (String name : rejected) expect(!table.accepts(name), name + " is not accepted");
  }

  private static void suggestions() throws IOException {
    PropertyTable table = PropertyTable.standard();
    String[][] cases = {
      {"colr", "color"},
      {"COLR", "color"},
      {"flaot", "float"},
      {"backgrund-color", "background-color"},
      {"marginn-top", "margin-top"},
      {"paddin", "padding"},
      {"zz", null},
      {"qwertyuiop", null},
      {"x1", null},
    };
    for (String[] c : cases) expectEquals(c[1], table.suggest(c[0]), "suggestion for " + c[0]);
  }

  private static String decoded(byte[] bytes, List<Finding> findings) {
    return StyleSheetText.decode(bytes, findings);
  }

  private static byte[] concat(byte[] a, byte[] b) {
    byte[] all = new byte[a.length + b.length];
    System.arraycopy(a, 0, all, 0, a.length);
    System.arraycopy(b, 0, all, a.length, b.length);
    return all;
  }

  private static void encodings() {
    List<Finding> findings = new ArrayList<Finding>();
    String text = "a { content: \"\u00e9\u20ac\" }";
    byte[] bom8 = {(byte) 0xEF, (byte) 0xBB, (byte) 0xBF};
    expectEquals(text, decoded(concat(bom8, text.getBytes(StandardCharsets.UTF_8)), findings), "UTF-8 with a BOM");
    byte[] bom16le = {(byte) 0xFF, (byte) 0xFE};
    expectEquals(text, decoded(concat(bom16le, text.getBytes(StandardCharsets.UTF_16LE)), findings), "UTF-16LE");
    byte[] bom16be = {(byte) 0xFE, (byte) 0xFF};
    expectEquals(text, decoded(concat(bom16be, text.getBytes(StandardCharsets.UTF_16BE)), findings), "UTF-16BE");
    expectEquals(text, decoded(text.getBytes(StandardCharsets.UTF_8), findings), "UTF-8 without a BOM");
    String latin = "@charset \"ISO-8859-1\"; a { content: \"\u00e9\" }";
    expectEquals(latin, decoded(latin.getBytes(StandardCharsets.ISO_8859_1), findings), "@charset ISO-8859-1");
    expect(findings.isEmpty(), "good encodings give no findings");

    String unknown = "@charset \"no-such-set\"; a {}";
    expectEquals(unknown, decoded(unknown.getBytes(StandardCharsets.US_ASCII), findings), "unknown @charset read as UTF-8");
    expectEquals(1, findings.size(), "unknown @charset is a warning");
    expectEquals(":1:1:W: unknown @charset \"no-such-set\"; read as UTF-8", findings.get(0).afterPath(), "its line");

    findings.clear();
    byte[] broken = {'a', '{', '\n', ' ', ' ', 'b', (byte) 0xFF, 'c', '}'};
    expectEquals("a{\n  b\uFFFDc}", decoded(broken, findings), "a bad byte becomes U+FFFD");
    expectEquals(1, findings.size(), "a bad byte is one warning");
    expectEquals(":2:4:W: bytes that are not valid UTF-8; read as U+FFFD", findings.get(0).afterPath(), "where the bad byte is");
  }

  private static final class Outcome {
    String out;
    String err;
    int status;
  }

  private static Outcome run(String... args) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    ByteArrayOutputStream err = new ByteArrayOutputStream();
    Outcome outcome = new Outcome();
    outcome.status = CssCheck.run(args, out, err);
    outcome.out = out.toString(StandardCharsets.UTF_8);
    outcome.err = err.toString(StandardCharsets.UTF_8);
    return outcome;
  }

  private static void outputShape() throws IOException {
    Path dir = Files.createTempDirectory("css-check-test");
    try {
      Path sheet = dir.resolve("-sheet.css");
      Files.write(sheet, ("body { colr: red; }\n"
          + "h1 { color: #12345; }\n"
          + "h2 { margin: 0\n"
          + "p { padding: 0 }\n"
          + "em { -webkit-foo: 1; --bar: 2; }\n").getBytes(StandardCharsets.UTF_8));
      String path = sheet.toString();
      Outcome o = run(path);
      expectEquals(path + ":1:8:E: unknown property \"colr\"; did you mean \"color\"?\n"
          + path + ":2:13:E: Invalid color \"#12345\".\n"
          + path + ":4:2:E: Error in style rule. (Invalid token \" {\".)\n"
          + path + ":4:2:W: Ignoring the following declarations in this rule.\n", o.out, "findings");
      expectEquals(1, o.status, "status with findings");
      expectEquals("", o.err, "nothing on stderr with findings");

      Path clean = dir.resolve("clean.css");
      Files.write(clean, "a:hover { color: red; font: 12px/1.2 serif }\n".getBytes(StandardCharsets.UTF_8));
      o = run(clean.toString());
      expectEquals("", o.out, "a clean sheet prints nothing");
      expectEquals(0, o.status, "status when clean");

      String missing = dir.resolve("missing.css").toString();
      o = run(missing);
      expectEquals(missing + ":0:0:E: cannot read: no such file\n", o.out, "missing file");
      expectEquals(2, o.status, "status for a missing file");
      o = run(dir.toString());
      expectEquals(dir + ":0:0:E: cannot read: is a directory\n", o.out, "directory");

      o = run();
      expectEquals(2, o.status, "status without an argument");
      expectEquals("usage: java -jar css.zip FILE\n", o.err, "usage line");
      o = run("a.css", "b.css");
      expectEquals(2, o.status, "status with two arguments");
    } finally {
      for (Path p : Files.list(dir).toArray(Path[]::new)) Files.delete(p);
      Files.delete(dir);
    }
  }
}
