package webval.css;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** {@code java -jar css.zip FILE} as a caller sees it: its lines, its streams, its status. */
class CssCheckTest {
  @TempDir Path dir;

  private static final class Outcome {
    String out;
    String err;
    int status;
  }

  private static Outcome run(String... args) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    ByteArrayOutputStream err = new ByteArrayOutputStream();
    Outcome o = new Outcome();
    o.status = CssCheck.run(args, out, err);
    o.out = out.toString(StandardCharsets.UTF_8);
    o.err = err.toString(StandardCharsets.UTF_8);
    return o;
  }

  @Test
  void findingsCleanSheetsAndErrors() throws IOException {
    Path sheet = dir.resolve("-sheet.css");
    Files.write(sheet, "body { colr: red; }\nh1 { color: #12345; }\n".getBytes(StandardCharsets.UTF_8));
    String path = sheet.toString();
    Outcome o = run(path);
    assertEquals(path + ":1:8:E: unknown property \"colr\"; did you mean \"color\"?\n"
        + path + ":2:13:E: color: bad hex color \"#12345\": it takes 3, 4, 6 or 8 hex digits (0-9, a-f)\n", o.out);
    assertEquals("", o.err);
    assertEquals(1, o.status);

    Path clean = dir.resolve("clean.css");
    Files.write(clean, "a:hover { color: red; font: 12px/1.2 serif }\n".getBytes(StandardCharsets.UTF_8));
    o = run(clean.toString());
    assertEquals("", o.out);
    assertEquals(0, o.status);

    String missing = dir.resolve("missing.css").toString();
    o = run(missing);
    assertEquals(missing + ":0:0:E: cannot read: no such file\n", o.out);
    assertEquals(2, o.status);
    o = run(dir.toString());
    assertEquals(dir + ":0:0:E: cannot read: is a directory\n", o.out);
    assertEquals(2, o.status);

    o = run();
    assertEquals("usage: java -jar css.zip FILE\n", o.err);
    assertEquals(2, o.status);
    assertEquals(2, run("a.css", "b.css").status);
  }

  @Test
  void encodingsByByteOrderMarkAndCharset() {
    String text = ".a { content: \"\u00e9\u20ac\"; colr: red }";
    String expected = "1:21:E: unknown property \"colr\"; did you mean \"color\"?";
    List<byte[]> forms = new ArrayList<byte[]>();
    forms.add(text.getBytes(StandardCharsets.UTF_8));
    forms.add(concat(new byte[] {(byte) 0xEF, (byte) 0xBB, (byte) 0xBF}, text.getBytes(StandardCharsets.UTF_8)));
    forms.add(concat(new byte[] {(byte) 0xFF, (byte) 0xFE}, text.getBytes(StandardCharsets.UTF_16LE)));
    forms.add(concat(new byte[] {(byte) 0xFE, (byte) 0xFF}, text.getBytes(StandardCharsets.UTF_16BE)));
    for (byte[] form : forms) assertEquals(expected, String.join("\n", Sheets.findings(form)));

    String latin = "@charset \"ISO-8859-1\"; .a { content: \"\u00e9\"; }";
    assertEquals("", String.join("\n", Sheets.findings(latin.getBytes(StandardCharsets.ISO_8859_1))));
    assertEquals("1:1:W: unknown @charset \"no-such-set\"; read as UTF-8",
        String.join("\n", Sheets.findings("@charset \"no-such-set\"; a {}".getBytes(StandardCharsets.US_ASCII))));
  }

  @Test
  void aHundredThousandFindingsAreAllPrinted() throws IOException {
    StringBuilder many = new StringBuilder();
    for (int i = 0; i < 100000; i++) many.append(".a { colr: red; }\n");
    Path sheet = dir.resolve("many.css");
    Files.write(sheet, many.toString().getBytes(StandardCharsets.UTF_8));
    Outcome o = run(sheet.toString());
    assertEquals(100000, o.out.split("\n").length);
    assertEquals(1, o.status);
  }

  /** What {@code java -jar css.zip} wrote and ended with, and whether it started the tuned second JVM. */
  private static final class Launch {
    byte[] out;
    String err;
    int status;
    boolean tuned;
  }

  /**
   * Runs {@code java -jar css.zip path} as a caller does; with {@code killTuned}, kills the second JVM as
   * soon as it is seen, as the system's out-of-memory killer might.
   */
  private Launch launch(String path, String javaOptions, boolean killTuned) throws Exception {
    String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
    ProcessBuilder builder = new ProcessBuilder(java, "-jar", System.getProperty("webval.csszip"), path);
    builder.environment().remove("JDK_JAVA_OPTIONS");
    builder.environment().remove("JAVA_TOOL_OPTIONS");
    builder.environment().remove("_JAVA_OPTIONS");
    if (javaOptions != null) builder.environment().put("JDK_JAVA_OPTIONS", javaOptions);
    Path out = dir.resolve("launch.out");
    Path err = dir.resolve("launch.err");
    Process parent = builder.redirectOutput(out.toFile()).redirectError(err.toFile()).start();
    Launch l = new Launch();
    while (parent.isAlive()) {
      for (ProcessHandle child : (Iterable<ProcessHandle>) parent.descendants()::iterator) {
        if (child.info().commandLine().orElse("").contains("-D" + CssCheck.TUNED + "=1")) {
          l.tuned = true;
          if (killTuned) child.destroyForcibly();
        }
      }
      Thread.sleep(1);
    }
    l.status = parent.waitFor();
    l.out = Files.readAllBytes(out);
    l.err = Files.readString(err);
    return l;
  }

  @Test
  void aLargeSheetIsCheckedInASecondJvmWithTheSameOutcome() throws Exception {
    StringBuilder text = new StringBuilder();
    while (text.length() < CssCheck.TUNED_BYTES) {
      text.append(".a:hover > .b { margin: 0 auto; color: rgb(0 0 0 / 50%); }\n.c { colr: red; }\n");
    }
    text.append("p { color: bleu }\n");
    Path sheet = dir.resolve("-large sheet.css");
    Files.write(sheet, text.toString().getBytes(StandardCharsets.UTF_8));
    String path = sheet.toString();
    Outcome here = run(path);
    assertEquals(1, here.status);

    Launch l = launch(path, null, false);
    assertEquals(true, l.tuned);
    assertEquals(here.out, new String(l.out, StandardCharsets.UTF_8));
    assertEquals("", l.err);
    assertEquals(1, l.status);

    // The user's own JVM options would not reach a second JVM: the check stays in the first one.
    l = launch(path, "-Dwebval.unused=1", false);
    assertEquals(false, l.tuned);
    assertEquals(here.out, new String(l.out, StandardCharsets.UTF_8));
    assertEquals("NOTE: Picked up JDK_JAVA_OPTIONS: -Dwebval.unused=1\n", l.err);
    assertEquals(1, l.status);

    // A second JVM that dies is a failure, said as one, never a clean sheet.
    Path clean = dir.resolve("clean.css");
    Files.write(clean, text.substring(0, text.indexOf(".c")).repeat(5000).getBytes(StandardCharsets.UTF_8));
    assertEquals(0, run(clean.toString()).status);
    l = launch(clean.toString(), null, true);
    assertEquals(true, l.tuned);
    assertEquals("css.zip: the check stopped early (status 137)\n", l.err);
    assertEquals(2, l.status);

    // Below the size, the check runs here.
    Path small = dir.resolve("small.css");
    Files.write(small, "p { color: bleu }\n".getBytes(StandardCharsets.UTF_8));
    l = launch(small.toString(), null, false);
    assertEquals(false, l.tuned);
    assertEquals(1, l.status);
  }

  private static byte[] concat(byte[] a, byte[] b) {
    byte[] all = new byte[a.length + b.length];
    System.arraycopy(a, 0, all, 0, a.length);
    System.arraycopy(b, 0, all, a.length, b.length);
    return all;
  }
}
