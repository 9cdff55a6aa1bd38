package webval.html5;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import webval.warm.Server;

/**
 * {@code java -jar html5.zip html|xhtml FILE}: the Nu Html Checker, run in this process exactly as
 * its own command line runs it, with each of its messages printed in webval's form,
 * {@code FILE:LINE:COL:T: message} (T is E, W or I). Exit status 0 when clean, 1 with findings,
 * 2 on a usage or read error; never a stack trace.
 *
 * <p>{@code html-ranges} and {@code xhtml-ranges} check the same way and also say where each
 * finding that the checker gives a range ends: {@code FILE:LINE:COL-LINE:COL:T: message}, the
 * end being the range's last character. An editor underlines what the finding is about with it.
 */
public final class Html5Check {
  static final int CLEAN = 0;
  static final int FINDINGS = 1;
  static final int TROUBLE = 2;

  private Html5Check() {}

  /** Where the checkers of one run come from: one read for it, or a server's shared ones. */
  interface Checkers {
    Nu get(boolean xml) throws Exception;
  }

  public static void main(String[] args) {
    final PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true);
    final PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), true);
    if (args.length != 2 || !isCheck(args[0])) {
      err.println("usage: java -jar html5.zip html|xhtml|html-ranges|xhtml-ranges FILE");
      System.exit(TROUBLE);
    }
    // Whatever the checker writes itself, from any thread, belongs to the one document.
    routeSystemStreams(true);
    final String path = args[1];
    final boolean xml = args[0].startsWith("xhtml");
    final boolean ranges = args[0].endsWith(RANGES);
    final int[] status = {TROUBLE};
    // On a thread with room: a page's CSS nests as deeply as a sheet's.
    Thread worker = new Thread(null, new Runnable() {
      @Override
      public void run() {
        status[0] = check(xml, ranges, path, new File(path), out, err, new Checkers() {
          @Override
          public Nu get(boolean xml) throws Exception {
            Nu.prepare();
            Nu.loadLanguageProfilesMeanwhile(false);
            return new Nu(xml);
          }
        }, false);
      }
    }, "check", 256L << 20);
    worker.start();
    while (worker.isAlive()) {
      try {
        worker.join();
      } catch (InterruptedException e) {
        // nothing here interrupts; the worker has the check
      }
    }
    System.exit(status[0]);
  }

  static final String RANGES = "-ranges";

  /** One of the four checks: html or xhtml, each also with its ranges. */
  static boolean isCheck(String check) {
    String markup = check.endsWith(RANGES) ? check.substring(0, check.length() - RANGES.length()) : check;
    return markup.equals("html") || markup.equals("xhtml");
  }

  /**
   * What {@code java -jar html5.zip html|xhtml typed} writes (with {@code ranges}, the -ranges
   * check), for the document {@code file}: findings on {@code out}, anything else the checker says
   * on {@code err}; returns its exit status. {@code server}: a server's check, which lets an
   * OutOfMemoryError through, since a one-shot run, with its larger heap, may not meet it.
   */
  static int check(boolean xml, boolean ranges, String typed, File file, PrintStream out, PrintStream err,
      Checkers checkers, boolean server) {
    byte[] pathBytes = typed.getBytes(argumentCharset());
    String unreadable = file.isDirectory() ? "is a directory" : !file.exists() ? "no such file"
        : !file.canRead() ? "permission denied" : null;
    if (unreadable != null) {
      writeLine(out, pathBytes, "0:0:E: cannot read: " + unreadable);
      return TROUBLE;
    }
    // Its messages, in its own GNU form, become ours on the way out; anything else it writes is
    // passed on, stack traces left out.
    GnuLines lines = new GnuLines(out, err, pathBytes, ranges);
    Nu nu;
    int status;
    List<PageCss.Line> css;
    ROUTE.set(lines);
    lone = lines;
    try {
      try {
        nu = checkers.get(xml);
      } catch (LinkageError e) {
        writeLine(out, pathBytes, "0:0:E: cannot check: vnu.jar, the Nu Html Checker, is not beside html5.zip");
        return TROUBLE;
      }
      status = nu.check(file, lines, new PrintStream(lines.other(), true));
      try {
        css = nu.pageCss();
      } catch (LinkageError e) {
        css = Collections.singletonList(new PageCss.Line(0, 0,
            "0:0:E: cannot check the page's CSS: css.zip, webval's CSS checker, is not beside html5.zip"));
      }
    } catch (OutOfMemoryError | StackOverflowError e) {
      // A server's heap and threads are not the one-shot run's: that run gives the answer.
      if (server) throw e;
      return cannotCheck(lines, out, pathBytes, e);
    } catch (Throwable e) {
      return cannotCheck(lines, out, pathBytes, e);
    } finally {
      ROUTE.remove();
    }
    lines.flushAll(css);
    // --Werror: a warning counts as a finding for the exit status too, and so does any message.
    return status != CLEAN || lines.count() > 0 ? FINDINGS : CLEAN;
  }

  private static int cannotCheck(GnuLines lines, PrintStream out, byte[] pathBytes, Throwable e) {
    lines.flushAll(Collections.<PageCss.Line>emptyList());
    writeLine(out, pathBytes, "0:0:E: cannot check: " + e);
    return TROUBLE;
  }

  private static final ThreadLocal<GnuLines> ROUTE = new ThreadLocal<GnuLines>();
  /** The document of a one-shot run, for what the checker's other threads write. */
  private static volatile GnuLines lone;
  private static boolean anyThread;

  /**
   * Points System.out and System.err at the document being checked on the writing thread: the
   * checker's GNU messages and stray lines there become that document's. {@code anyThread}: a
   * one-shot run, where every thread's writes belong to its one document; in a server, what other
   * threads write is dropped.
   */
  static void routeSystemStreams(boolean anyThreadToo) {
    anyThread = anyThreadToo;
    System.setOut(new PrintStream(new Routed(false), true));
    System.setErr(new PrintStream(new Routed(true), true));
  }

  private static final class Routed extends OutputStream {
    private final boolean other;

    Routed(boolean other) {
      this.other = other;
    }

    private OutputStream target() {
      GnuLines lines = ROUTE.get();
      if (lines == null && anyThread) lines = lone;
      if (lines == null) return null;
      return other ? lines.other() : lines;
    }

    @Override
    public void write(int b) throws IOException {
      OutputStream t = target();
      if (t != null) t.write(b);
    }

    @Override
    public void write(byte[] b, int off, int len) throws IOException {
      OutputStream t = target();
      if (t != null) t.write(b, off, len);
    }
  }

  /**
   * {@code text} with each control character but tab shown as {@code \}{@code uXXXX}: a line
   * break in document text that a message quotes would start a line of the document's making.
   * Our own, not the CSS checker's: this line is written when css.zip is missing too.
   */
  static String escapeControls(String text) {
    StringBuilder out = null;
    for (int i = 0; i < text.length(); i++) {
      char c = text.charAt(i);
      boolean shown = (c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F) || c == '\u2028' || c == '\u2029';
      if (shown && out == null) out = new StringBuilder(text.length() + 16).append(text, 0, i);
      if (out == null) continue;
      if (shown) out.append(String.format(java.util.Locale.ROOT, "\\u%04X", (int) c));
      else out.append(c);
    }
    return out == null ? text : out.toString();
  }

  /** Thrown into a warm check whose client has gone. */
  static final class ClientGone extends RuntimeException {
    private static final long serialVersionUID = 1L;

    ClientGone() {
      super("nobody waits for this check any more", null, false, false);
    }
  }

  static void writeLine(PrintStream out, byte[] path, String rest) {
    try {
      out.write(path);
      out.write((":" + escapeControls(rest) + "\n").getBytes(StandardCharsets.UTF_8));
      out.flush();
    } catch (IOException e) {
      // nothing more can be said
    }
  }

  private static Charset argumentCharset() {
    String name = System.getProperty("sun.jnu.encoding");
    try {
      if (name != null) return Charset.forName(name);
    } catch (RuntimeException e) {
      // fall through to the default
    }
    return Charset.defaultCharset();
  }

  /**
   * Turns the checker's GNU lines, {@code "URL":L.C-L.C: type: message}, into webval's, byte for
   * byte for the message text. They are held until the check ends, when the findings about the
   * page's CSS join them at their places.
   */
  static final class GnuLines extends OutputStream {
    private final PrintStream out;
    private final PrintStream err;
    private final byte[] path;
    private final boolean ranges;
    private final ByteArrayOutputStream line = new ByteArrayOutputStream();
    private final ByteArrayOutputStream otherLine = new ByteArrayOutputStream();
    private int count;
    private final List<String> held = new ArrayList<String>();

    GnuLines(PrintStream out, PrintStream err, byte[] path, boolean ranges) {
      this.out = out;
      this.err = err;
      this.path = path;
      this.ranges = ranges;
    }

    int count() {
      return count;
    }

    @Override
    public synchronized void write(int b) {
      if (b == '\n') {
        // A warm check whose client has gone stops at its next message: some pages take a
        // server's thread for hours after the last of their bytes has been read.
        if (Server.clientGone()) throw new ClientGone();
        emit(line.toByteArray());
        line.reset();
      } else {
        line.write(b);
      }
    }

    @Override
    public synchronized void write(byte[] b, int off, int len) {
      for (int i = off; i < off + len; i++) write(b[i]);
    }

    /** The checker's standard error: passed on, but for the lines of a stack trace. */
    OutputStream other() {
      return other;
    }

    private final OutputStream other = new OutputStream() {
      @Override
      public void write(int b) {
        synchronized (GnuLines.this) {
          if (b == '\n') {
            emitOther(otherLine.toByteArray());
            otherLine.reset();
          } else {
            otherLine.write(b);
          }
        }
      }
    };

    /**
     * Writes what is held, with {@code css} (in the order of the page) merged in: each of those
     * before the first held line that stands after it.
     */
    synchronized void flushAll(List<PageCss.Line> css) {
      if (line.size() > 0) emit(line.toByteArray());
      line.reset();
      if (otherLine.size() > 0) emitOther(otherLine.toByteArray());
      otherLine.reset();
      int next = 0;
      for (String ours : held) {
        int lineNumber = leadingNumber(ours, 0);
        int column = leadingNumber(ours, ours.indexOf(':') + 1);
        while (next < css.size() && before(css.get(next), lineNumber, column)) writeLine(out, path, css.get(next++).text);
        writeLine(out, path, ours);
      }
      while (next < css.size()) writeLine(out, path, css.get(next++).text);
      count += css.size();
      held.clear();
      out.flush();
      err.flush();
    }

    private static boolean before(PageCss.Line css, int line, int column) {
      return css.line < line || (css.line == line && css.column < column);
    }

    /** The number {@code text} holds at {@code from}, up to its ':'. */
    private static int leadingNumber(String text, int from) {
      int value = 0;
      for (int i = from; i < text.length() && text.charAt(i) >= '0' && text.charAt(i) <= '9'; i++) {
        value = value * 10 + (text.charAt(i) - '0');
        if (value > 100000000) break;
      }
      return value;
    }

    private void emitOther(byte[] bytes) {
      String text = new String(bytes, StandardCharsets.UTF_8);
      String trimmed = text.trim();
      if (trimmed.startsWith("at ") || trimmed.startsWith("Caused by:") || trimmed.matches("\\.\\.\\. \\d+ more")) return;
      if (Convert.message(text, ranges) != null) {
        emit(bytes);
        return;
      }
      err.println(text);
    }

    private void emit(byte[] bytes) {
      String text = new String(bytes, StandardCharsets.UTF_8);
      String ours = Convert.message(text, ranges);
      if (ours == null) {
        if (!text.isEmpty()) err.println(text);
        return;
      }
      count++;
      held.add(ours);
    }
  }

  /**
   * One GNU line of the checker in webval's form, without the path; null for any other line.
   * {@code ranges}: a range's end too, after its start and a '-'.
   */
  static final class Convert {
    private Convert() {}

    static String message(String line, boolean ranges) {
      if (!line.startsWith("\"")) return null;
      // The document's URL is quoted, with any '"' in it written %22: its end is the next '"'.
      int close = line.indexOf('"', 1);
      if (close < 0 || close + 1 >= line.length() || line.charAt(close + 1) != ':') return null;
      String rest = line.substring(close + 2);
      String position = "1:1";
      int colon = rest.indexOf(": ");
      if (colon < 0) return null;
      String head = rest.substring(0, colon);
      if (!head.isEmpty() && Character.isDigit(head.charAt(0))) {
        int dash = head.indexOf('-');
        position = place(dash >= 0 ? head.substring(0, dash) : head);
        if (ranges && dash >= 0) position += "-" + place(head.substring(dash + 1));
        rest = rest.substring(colon + 2);
      } else if (head.isEmpty()) {
        rest = rest.substring(colon + 2);
      }
      int typeEnd = rest.indexOf(": ");
      if (typeEnd < 0) return null;
      String type = rest.substring(0, typeEnd);
      String message = rest.substring(typeEnd + 2);
      char t;
      if (type.equals("info warning")) t = 'W';
      else if (type.equals("info")) t = 'I';
      else if (type.startsWith("error") || type.startsWith("fatal") || type.startsWith("non-document-error")) t = 'E';
      else return null;
      return position + ":" + t + ": " + message;
    }

    /** "L.C" (or "L") as "L:C". */
    private static String place(String gnu) {
      int dot = gnu.indexOf('.');
      return dot < 0 ? gnu + ":1" : gnu.substring(0, dot) + ":" + gnu.substring(dot + 1);
    }
  }
}
