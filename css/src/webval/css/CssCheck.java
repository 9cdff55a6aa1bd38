package webval.css;

import java.io.BufferedOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileNotFoundException;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.util.List;

/**
 * {@code java -jar css.zip FILE}: one line per finding, {@code FILE:LINE:COL:E: message} or
 * {@code ...:W: ...}. Exit status 0 when clean, 1 with findings, 2 on a usage or read error.
 */
public final class CssCheck implements Runnable {
  static final int CLEAN = 0;
  static final int FINDINGS = 1;
  static final int TROUBLE = 2;

  /** The check's bytes and, once it has run, its findings or what it threw. */
  private final byte[] bytes;
  private Object result;

  private CssCheck(byte[] bytes) {
    this.bytes = bytes;
  }

  /** The check itself, on the thread with room: its own class, so no second one is loaded. */
  @Override
  public void run() {
    try {
      result = Checker.check(bytes);
    } catch (Throwable e) {
      result = e;
    }
  }

  public static void main(String[] args) {
    OutputStream out = new BufferedOutputStream(new FileOutputStream(FileDescriptor.out), 1 << 16);
    OutputStream err = new FileOutputStream(FileDescriptor.err);
    int status = args.length == 1 ? checkInTunedJvm(args[0], err) : NOT_TUNED;
    try {
      if (status == NOT_TUNED) status = run(args, out, err);
      out.flush();
    } catch (IOException e) {
      status = TROUBLE;
    } catch (Throwable t) {
      // Never a stack trace: one line that says what went wrong.
      status = TROUBLE;
      try {
        out.flush();
        err.write(("css.zip: internal error: " + t + "\n").getBytes(StandardCharsets.UTF_8));
      } catch (IOException ignored) {
        // nothing more can be said
      }
    }
    System.exit(status);
  }

  /** Sheets from this size on are checked in a second JVM; on smaller ones its start costs more than it gains. */
  static final long TUNED_BYTES = 256 << 10;

  /** Set in the second JVM, so that it checks the sheet itself. */
  static final String TUNED = "webval.css.tuned";

  private static final int NOT_TUNED = -1;

  /**
   * A JVM with its default flags spends a large check compiling the checker again, with the optimising
   * compiler, whose code comes too late in a run this short, and lets the collector grow the young
   * generation to hundreds of MB. The same check in a JVM with the quick compiler alone and a small young
   * generation takes about half the time and a third of the memory, even with that JVM's start. It writes
   * to this one's standard output and error itself; this one waits and passes on its status. Returns
   * {@code NOT_TUNED} when the sheet is small, is no regular file, when the user has given JVM options of
   * their own (the second JVM would not have them), or when no second JVM starts.
   */
  private static int checkInTunedJvm(String path, OutputStream err) {
    File file = new File(path);
    if (!file.isFile() || file.length() < TUNED_BYTES || System.getProperty(TUNED) != null) return NOT_TUNED;
    // The environment is read only now: its classes are not in the runtime's archive.
    for (String options : new String[] {"JDK_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"}) {
      if (System.getenv(options) != null) return NOT_TUNED;
    }
    String java = System.getProperty("java.home") + File.separator + "bin" + File.separator
        + (File.separatorChar == '\\' ? "java.exe" : "java");
    Process child;
    try {
      child = new ProcessBuilder(java, "-XX:+IgnoreUnrecognizedVMOptions", "-XX:TieredStopAtLevel=1",
              "-XX:+UseSerialGC", "-Xmn16m", "-D" + TUNED + "=1",
              "-cp", System.getProperty("java.class.path"), CssCheck.class.getName(), path)
          .inheritIO().start();
    } catch (IOException | RuntimeException e) {
      return NOT_TUNED;
    }
    int status;
    while (true) {
      try {
        status = child.waitFor();
        break;
      } catch (InterruptedException e) {
        // nothing here interrupts; keep waiting, the child has the work
      }
    }
    if (status == CLEAN || status == FINDINGS || status == TROUBLE) return status;
    try {
      String line = "css.zip: the check stopped early (status " + status + ")\n";
      err.write(line.getBytes(StandardCharsets.UTF_8));
    } catch (IOException ignored) {
      // nothing more can be said
    }
    return TROUBLE;
  }

  /** Checks the one file named in {@code args}; the path is taken as given, even if it starts with '-'. */
  static int run(String[] args, OutputStream out, OutputStream err) throws IOException {
    if (args.length != 1) {
      err.write("usage: java -jar css.zip FILE\n".getBytes(StandardCharsets.UTF_8));
      return TROUBLE;
    }
    return check(args[0], new File(args[0]), out, true);
  }

  /**
   * Checks {@code file}, whose findings name it {@code typed}, the path as the user gave it.
   * {@code ownThread}: on a thread of its own with room for deep recursion, and an OutOfMemoryError
   * told as a finding; else on this thread, which has that room, letting an OutOfMemoryError through.
   */
  static int check(String typed, File file, OutputStream out, boolean ownThread) throws IOException {
    // The path goes back out in the bytes it came in, the rest in UTF-8.
    byte[] pathBytes = typed.getBytes(argumentCharset());
    byte[] bytes;
    try {
      bytes = read(file);
    } catch (IOException e) {
      writeLine(out, pathBytes, new Finding(0, 0, 'E', "cannot read: " + reason(e)));
      return TROUBLE;
    }
    List<Finding> findings;
    try {
      findings = ownThread ? checkWithRoom(bytes) : Checker.check(bytes);
    } catch (StackOverflowError e) {
      // A server's thread is not the one-shot run's: that run gives the answer.
      if (!ownThread) throw e;
      writeLine(out, pathBytes, new Finding(0, 0, 'E', "cannot check: " + e));
      return TROUBLE;
    } catch (IOException | RuntimeException e) {
      String why = e instanceof IOException ? reason((IOException) e) : e.toString();
      writeLine(out, pathBytes, new Finding(0, 0, 'E', "cannot check: " + why));
      return TROUBLE;
    }
    for (Finding finding : findings) writeLine(out, pathBytes, finding);
    return findings.isEmpty() ? CLEAN : FINDINGS;
  }

  /** Runs the check on a thread with a large stack: deeply nested sheets recurse deeply. */
  private static List<Finding> checkWithRoom(byte[] bytes) throws IOException {
    CssCheck check = new CssCheck(bytes);
    Thread worker = new Thread(null, check, "check", 256L << 20);
    worker.start();
    try {
      worker.join();
    } catch (InterruptedException e) {
      throw new IOException("interrupted");
    }
    Object result = check.result;
    if (result instanceof IOException) throw (IOException) result;
    if (result instanceof RuntimeException) throw (RuntimeException) result;
    if (result instanceof OutOfMemoryError) throw new IOException("out of memory");
    if (result instanceof Error) throw (Error) result;
    @SuppressWarnings("unchecked")
    List<Finding> findings = (List<Finding>) result;
    return findings;
  }

  /** The file's bytes; java.io, whose classes the runtime has loaded already. */
  private static byte[] read(File file) throws IOException {
    if (file.isDirectory()) throw new IOException("is a directory");
    if (!file.exists()) throw new IOException("no such file");
    FileInputStream in;
    try {
      in = new FileInputStream(file);
    } catch (FileNotFoundException e) {
      throw new IOException(file.canRead() ? "cannot open" : "permission denied");
    }
    try {
      return in.readAllBytes();
    } finally {
      in.close();
    }
  }

  private static String reason(IOException e) {
    String message = e.getMessage();
    return message != null ? message : e.getClass().getSimpleName();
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

  private static void writeLine(OutputStream out, byte[] path, Finding finding) throws IOException {
    out.write(path);
    String rest = finding.afterPath() + "\n";
    out.write(rest.getBytes(StandardCharsets.UTF_8));
  }
}
