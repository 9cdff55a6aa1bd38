package webval.warm;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * The class-data archive a server's runtime maps at its start instead of reading and verifying the
 * classes of a check one by one: made once, after a server's first burst, by a runtime of its own
 * started as the server was, which rehearses a check and writes what it loaded as it exits.
 *
 * <p>The archive is code the runtime runs. It is written under a temporary name in the user's own
 * cache folder, tried by a runtime that refuses to start without it, and only then renamed into
 * place, its size in its name: the runtime crashes on a part of one, and the client checks the size
 * before it names one. A runtime that cannot use a whole one (another version, other archives)
 * starts as it would without. Where making one fails, a mark says so, and no server tries again.
 */
final class ClassArchive {
  /** A rehearsal or a trial that takes longer than this has hung. */
  private static final long MAKE_SECONDS = 300;
  private static final long TRY_SECONDS = 60;

  private ClassArchive() {}

  /**
   * Makes the archive of {@code main}'s server at {@code prefix + "-" + size + ".jsa"}, unless
   * another server is making it, has made it, or found that it cannot be made.
   */
  static void make(String prefix, String main) {
    Path lockPath = Path.of(prefix + ".lock");
    Path failed = Path.of(prefix + ".failed");
    try (FileChannel lockFile = FileChannel.open(lockPath, StandardOpenOption.CREATE, StandardOpenOption.WRITE);
        FileLock lock = lockFile.tryLock()) {
      if (lock == null || Files.exists(failed) || made(prefix)) return;
      // Left by a maker that ended before it was done: nobody else makes one now.
      for (Path old : siblings(prefix, ".tmp")) Files.deleteIfExists(old);
      Path made = Path.of(prefix + "." + ProcessHandle.current().pid() + ".tmp");
      if (!build(made, main)) {
        Files.deleteIfExists(made);
        Files.write(failed, new byte[0]);
        return;
      }
      long size = Files.size(made);
      Files.move(made, Path.of(prefix + "-" + size + ".jsa"), StandardCopyOption.ATOMIC_MOVE,
          StandardCopyOption.REPLACE_EXISTING);
    } catch (IOException | RuntimeException e) {
      // no archive: the next server starts as this one did
    }
  }

  /** Rehearses into {@code made}, then starts a runtime that must map it. */
  private static boolean build(Path made, String main) throws IOException {
    List<String> runtime = runtime();
    List<String> rehearse = new ArrayList<String>(runtime);
    rehearse.add("-XX:ArchiveClassesAtExit=" + made);
    rehearse.addAll(List.of("-cp", System.getProperty("java.class.path"), main, Server.REHEARSE));
    if (!run(rehearse, MAKE_SECONDS) || !Files.isRegularFile(made) || Files.size(made) == 0) return false;
    List<String> trial = new ArrayList<String>(runtime);
    trial.addAll(List.of("-Xshare:on", "-XX:SharedArchiveFile=" + made));
    trial.addAll(List.of("-cp", System.getProperty("java.class.path"), main, Server.TRIAL));
    return run(trial, TRY_SECONDS);
  }

  /** This runtime's program and options, but those of an archive of its own. */
  private static List<String> runtime() {
    List<String> command = new ArrayList<String>();
    command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
    for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
      if (option.startsWith("-XX:SharedArchiveFile=") || option.startsWith("-XX:ArchiveClassesAtExit=")
          || option.startsWith("-Xshare") || option.startsWith("-Djava.class.path="))
        continue;
      command.add(option);
    }
    return command;
  }

  private static boolean run(List<String> command, long seconds) {
    try {
      Process p = new ProcessBuilder(command).redirectInput(ProcessBuilder.Redirect.from(new java.io.File(nullDevice())))
          .redirectOutput(ProcessBuilder.Redirect.DISCARD).redirectError(ProcessBuilder.Redirect.DISCARD).start();
      if (!p.waitFor(seconds, TimeUnit.SECONDS)) {
        p.destroyForcibly();
        return false;
      }
      return p.exitValue() == 0;
    } catch (IOException e) {
      return false;
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      return false;
    }
  }

  private static String nullDevice() {
    return System.getProperty("os.name", "").startsWith("Windows") ? "NUL" : "/dev/null";
  }

  /** Whether a whole archive is in place; one that is not whole is removed. */
  private static boolean made(String prefix) throws IOException {
    int start = Path.of(prefix).getFileName().toString().length() + 1;
    boolean whole = false;
    for (Path archive : siblings(prefix, ".jsa")) {
      String name = archive.getFileName().toString();
      String digits = name.substring(start, name.length() - ".jsa".length());
      if (!digits.isEmpty() && digits.length() <= 12 && digits.chars().allMatch(Character::isDigit)
          && Files.isRegularFile(archive, java.nio.file.LinkOption.NOFOLLOW_LINKS)
          && Files.size(archive) == Long.parseLong(digits))
        whole = true;
      else
        Files.deleteIfExists(archive);
    }
    return whole;
  }

  /** The files beside {@code prefix} whose names start with its own and end in {@code suffix}. */
  private static List<Path> siblings(String prefix, String suffix) throws IOException {
    Path p = Path.of(prefix);
    String name = p.getFileName().toString();
    List<Path> found = new ArrayList<Path>();
    try (DirectoryStream<Path> all = Files.newDirectoryStream(p.toAbsolutePath().getParent())) {
      for (Path entry : all) {
        String n = entry.getFileName().toString();
        if (n.startsWith(name) && n.length() > name.length() && (n.charAt(name.length()) == '.'
            || n.charAt(name.length()) == '-') && n.endsWith(suffix))
          found.add(entry);
      }
    }
    return found;
  }
}
