package webval.warm;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.OutputStream;
import java.net.BindException;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.ByteBuffer;
import java.nio.channels.ClosedChannelException;
import java.nio.channels.ServerSocketChannel;
import java.nio.channels.SocketChannel;
import java.nio.charset.Charset;
import java.nio.file.ClosedWatchServiceException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardWatchEventKinds;
import java.nio.file.WatchEvent;
import java.nio.file.WatchKey;
import java.nio.file.WatchService;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.List;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.ThreadFactory;
import java.util.concurrent.ThreadPoolExecutor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.ReentrantLock;
import jdk.net.ExtendedSocketOptions;
import jdk.net.UnixDomainPrincipal;

/**
 * A checker kept warm between runs: it listens on a Unix domain socket and answers each request with
 * the bytes, and the exit status, that the archive's one-shot command gives for the same document.
 *
 * <pre>
 * request = "wv1\n" count(u32) field*      fields: check ("css", "html", "xhtml", ...), the path as
 *                                          typed, the client's current directory (empty when the
 *                                          path is absolute); each length(u32) bytes
 * answer  = frame*
 * frame   = 'k'                            keep-alive, sent each second until the answer is ready
 *         | 'o' length(u32) bytes          what the one-shot command writes, its two streams as one
 *         | 's' status(u32)                its exit status; the last frame
 *         | 'n'                            not served here: run the one-shot command; the last frame
 * </pre>
 *
 * Numbers are big-endian. Paths are bytes in the user's locale, as a command line would pass them.
 * Only connections of the server's own user are answered. The server exits after its idle time
 * without a request, when its socket file is removed or replaced, or on SIGTERM.
 */
public final class Server {
  /** What a serving archive does with one document. */
  public interface Check {
    /**
     * Writes to {@code out} what the one-shot command writes for {@code typed} (the path as the user
     * typed it, decoded as the command line would be) read from {@code file}, and returns its exit
     * status, or {@link #DECLINE} when only a one-shot run can give the answer.
     */
    int run(String check, String typed, File file, OutputStream out) throws Exception;

    /**
     * Readies the checker, while the server's socket is still being set up: a fresh runtime takes
     * as long to open a Unix domain socket as a small check takes. It may do nothing.
     */
    void warmUp() throws Exception;

    /**
     * Lets go of what the checks kept for the next ones, once a burst is over and before the
     * server collects its heap for idle. A check may start meanwhile. It may do nothing.
     */
    void idle();

    /**
     * Checks a few documents of the usual kinds and throws their answers away: what a runtime
     * that makes the server's class archive loads, so that the archive holds it.
     */
    void rehearse() throws Exception;
  }

  /** The stack of a check: deeply nested documents recurse deeply, as in the one-shot check. */
  private static final long CHECK_STACK = 256L << 20;

  /** The argument that makes a server's runtime rehearse and end, for its class archive. */
  static final String REHEARSE = "--rehearse";
  /** The argument that makes one end at once: a trial of an archive it maps. */
  static final String TRIAL = "--trial";

  /** The status of a request that only a one-shot run can answer. */
  public static final int DECLINE = -1;

  /** The connection whose request this thread is answering; none outside a server. */
  private static final ThreadLocal<Connection> ANSWERING = new ThreadLocal<Connection>();

  /**
   * Whether the client of the check on this thread has gone (it ended, or gave up at its time
   * limit): its answer would go nowhere, so the check may stop. Always false in a one-shot run.
   */
  public static boolean clientGone() {
    Connection c = ANSWERING.get();
    return c != null && c.gone;
  }

  static final byte KEEP_ALIVE = 'k';
  static final byte OUTPUT = 'o';
  static final byte STATUS = 's';
  static final byte DECLINED = 'n';
  private static final byte[] MAGIC = {'w', 'v', '1', '\n'};
  private static final int MAX_FIELD = 1 << 16;
  private static final int FIELDS = 3;
  /** A client that has not sent its whole request by then is dropped. */
  private static final long REQUEST_MILLIS = 10_000;
  private static final long TICK_MILLIS = 1_000;
  private static final long SETTLE_MILLIS = 5_000;
  /** The heap's free space once idle, in percent of it: at least this, at most that. */
  private static final int IDLE_MIN_FREE = 5;
  private static final int IDLE_MAX_FREE = 15;

  private final Path socket;
  private final long idleMillis;
  private final Check check;
  private final Charset pathCharset;
  private final ServerSocketChannel listener;
  private final ThreadPoolExecutor pool;
  private final List<Connection> open = new ArrayList<Connection>();
  private long lastActive = System.currentTimeMillis();
  private final Object firstCheck = new Object();
  private volatile boolean warm;
  /** When the next keep-alives are due. */
  private long nextTick;
  /** Whether the heap has been collected since the last request. */
  private boolean collected = true;
  private Object inode;
  private UserPrincipal owner;
  /** Where to make the class archive this server's runtime started without; null: none. */
  private String archivePrefix;

  private Server(Path socket, long idleMillis, Check check) throws IOException {
    this.socket = socket;
    this.idleMillis = idleMillis;
    this.check = check;
    this.pathCharset = pathCharset();
    this.listener = ServerSocketChannel.open(StandardProtocolFamily.UNIX);
    int cores = Math.max(1, Runtime.getRuntime().availableProcessors());
    this.pool = new ThreadPoolExecutor(cores, cores, 0, TimeUnit.MILLISECONDS,
        new LinkedBlockingQueue<Runnable>(), new ThreadFactory() {
          private int made;

          @Override
          public synchronized Thread newThread(Runnable r) {
            Thread t = new Thread(null, r, "check " + ++made, CHECK_STACK);
            t.setDaemon(true);
            return t;
          }
        });
  }

  /** {@code args}: the socket's path and the idle time in seconds. Never returns. */
  public static void serve(String[] args, final Check check) {
    if (args.length == 1 && args[0].equals(TRIAL)) System.exit(0);
    if (args.length == 1 && args[0].equals(REHEARSE)) {
      final int[] status = {1};
      // On a thread with a check's room: reading the schema recurses deeply.
      Thread t = new Thread(null, new Runnable() {
        @Override
        public void run() {
          try {
            check.warmUp();
            check.rehearse();
            status[0] = 0;
          } catch (Exception | LinkageError e) {
            // for whoever runs it by hand: the checker's streams may go nowhere by now
            e.printStackTrace(new java.io.PrintStream(new java.io.FileOutputStream(java.io.FileDescriptor.err), true));
          }
        }
      }, "rehearsal", CHECK_STACK);
      t.start();
      try {
        t.join();
      } catch (InterruptedException e) {
        status[0] = 1;
      }
      System.exit(status[0]);
    }
    if (args.length != 2 && args.length != 3) {
      System.err.println("usage: Serve SOCKET IDLE-SECONDS [CLASS-ARCHIVE-PREFIX]");
      System.exit(2);
    }
    startWarmUp(check);
    int status = 0;
    try {
      Server server = new Server(Path.of(args[0]), Math.max(1, Long.parseLong(args[1])) * 1000, check);
      server.archivePrefix = args.length == 3 ? args[2] : null;
      if (server.listen()) server.run();
    } catch (IOException | RuntimeException e) {
      status = 1;
    }
    System.exit(status);
  }

  /**
   * Starts {@code check}'s warm-up beside the socket's setup, with a check's room: reading a
   * schema recurses deeply, and on a thread's usual stack it overflowed near its end, so that the
   * first request read the whole schema again.
   */
  static Thread startWarmUp(final Check check) {
    Thread t = new Thread(null, new Runnable() {
      @Override
      public void run() {
        try {
          check.warmUp();
        } catch (Exception | LinkageError | StackOverflowError e) {
          // the first request meets the same trouble, and says so
        }
      }
    }, "warm-up", CHECK_STACK);
    t.setDaemon(true);
    t.start();
    return t;
  }

  /** Binds the socket; false when another server has it already, which then serves. */
  private boolean listen() throws IOException {
    // Watched from before it exists, so that no removal goes unseen.
    final WatchService service = socket.toAbsolutePath().getParent().getFileSystem().newWatchService();
    socket.toAbsolutePath().getParent().register(service, StandardWatchEventKinds.ENTRY_DELETE,
        StandardWatchEventKinds.ENTRY_CREATE);
    try {
      listener.bind(UnixDomainSocketAddress.of(socket), 1024);
    } catch (BindException e) {
      return false;
    }
    Files.setPosixFilePermissions(socket, EnumSet.of(PosixFilePermission.OWNER_READ, PosixFilePermission.OWNER_WRITE));
    inode = Files.getAttribute(socket, "unix:ino", LinkOption.NOFOLLOW_LINKS);
    owner = Files.getOwner(socket, LinkOption.NOFOLLOW_LINKS);
    Runtime.getRuntime().addShutdownHook(new Thread() {
      @Override
      public void run() {
        removeSocket();
      }
    });
    daemon("socket file", new Runnable() {
      @Override
      public void run() {
        watchSocketFile(service);
      }
    });
    return true;
  }

  private void run() throws IOException {
    daemon("watch", new Runnable() {
      @Override
      public void run() {
        watch();
      }
    });
    while (true) {
      SocketChannel channel;
      try {
        channel = listener.accept();
      } catch (ClosedChannelException e) {
        return;
      }
      final Connection c = new Connection(channel);
      synchronized (this) {
        open.add(c);
        notifyAll();
      }
      pool.execute(new Runnable() {
        @Override
        public void run() {
          serve(c);
        }
      });
    }
  }

  private static void daemon(String name, Runnable r) {
    Thread t = new Thread(r, name);
    t.setDaemon(true);
    t.start();
  }

  /** One client's request and answer. */
  private static final class Connection {
    final SocketChannel channel;
    final ReentrantLock sending = new ReentrantLock();
    /** When a worker began to read the request; 0 while it waits for one. */
    volatile long reading;
    volatile boolean requested;
    /** A keep-alive could not be sent: nobody reads the answer. */
    volatile boolean gone;
    boolean answered;

    Connection(SocketChannel channel) {
      this.channel = channel;
    }

    /** Sends {@code frames} whole, unless the answer is out already. */
    void send(ByteBuffer frames, boolean last) throws IOException {
      sending.lock();
      try {
        if (answered) return;
        while (frames.hasRemaining()) channel.write(frames);
        if (last) answered = true;
      } finally {
        sending.unlock();
      }
    }

    void close() {
      try {
        channel.close();
      } catch (IOException e) {
        // gone already
      }
    }
  }

  private void serve(Connection c) {
    try {
      // Here rather than where connections are accepted: the look-up of the peer's user name
      // takes a millisecond, and a burst of runs must not wait on it one by one.
      if (!peerIsOwner(c.channel)) return;
      c.reading = System.currentTimeMillis();
      List<byte[]> fields = readRequest(c.channel);
      c.requested = true;
      if (fields == null) return;
      ANSWERING.set(c);
      answer(c, fields);
    } catch (IOException | RuntimeException e) {
      // the client has gone, or spoke wrongly: it runs the one-shot command itself
    } finally {
      ANSWERING.remove();
      c.close();
      synchronized (this) {
        open.remove(c);
        lastActive = System.currentTimeMillis();
        collected = false;
        notifyAll();
      }
    }
  }

  private boolean peerIsOwner(SocketChannel channel) {
    try {
      UnixDomainPrincipal peer = channel.getOption(ExtendedSocketOptions.SO_PEERCRED);
      return peer != null && peer.user().equals(owner);
    } catch (IOException | RuntimeException e) {
      return false;
    }
  }

  private void answer(Connection c, List<byte[]> fields) throws IOException {
    String kind = new String(fields.get(0), java.nio.charset.StandardCharsets.US_ASCII);
    String typed = new String(fields.get(1), pathCharset);
    byte[] dirBytes = fields.get(2);
    String dir = new String(dirBytes, pathCharset);
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    int status;
    // The one-shot command resolves a relative path against the client's directory with its bytes
    // as they are; Java can do the same only for a directory whose name it can encode back.
    if (dirBytes.length > 0 && !Arrays.equals(dir.getBytes(pathCharset), dirBytes)) {
      status = DECLINE;
    } else {
      File file = dirBytes.length == 0 ? new File(typed) : new File(dir, typed);
      try {
        boolean checked = false;
        status = DECLINE;
        if (!warm) {
          // The first check alone: it loads and initialises the checker's classes, which many
          // checks at once, all in the interpreter, would do many times more slowly. Those that
          // waited for it then go on together, not one by one.
          synchronized (firstCheck) {
            if (!warm) {
              status = check.run(kind, typed, file, out);
              checked = true;
              warm = true;
            }
          }
        }
        if (!checked) status = check.run(kind, typed, file, out);
      } catch (Exception | OutOfMemoryError | StackOverflowError e) {
        // A smaller heap than a one-shot run's, or anything unforeseen: that run gives the answer.
        status = DECLINE;
      }
    }
    if (status == DECLINE) {
      c.send(ByteBuffer.wrap(new byte[] {DECLINED}), true);
      return;
    }
    byte[] report = out.toByteArray();
    ByteBuffer frames = ByteBuffer.allocate(report.length + 10);
    frames.put(OUTPUT).putInt(report.length).put(report).put(STATUS).putInt(status).flip();
    c.send(frames, true);
  }

  private static List<byte[]> readRequest(SocketChannel channel) throws IOException {
    ByteBuffer head = ByteBuffer.allocate(MAGIC.length + 4);
    if (!readFully(channel, head)) return null;
    head.flip();
    byte[] magic = new byte[MAGIC.length];
    head.get(magic);
    int count = head.getInt();
    if (!Arrays.equals(magic, MAGIC) || count != FIELDS) return null;
    List<byte[]> fields = new ArrayList<byte[]>();
    for (int i = 0; i < count; i++) {
      ByteBuffer length = ByteBuffer.allocate(4);
      if (!readFully(channel, length)) return null;
      int n = length.getInt(0);
      if (n < 0 || n > MAX_FIELD) return null;
      ByteBuffer field = ByteBuffer.allocate(n);
      if (!readFully(channel, field)) return null;
      fields.add(field.array());
    }
    return fields;
  }

  private static boolean readFully(SocketChannel channel, ByteBuffer into) throws IOException {
    while (into.hasRemaining()) {
      if (channel.read(into) < 0) return false;
    }
    return true;
  }

  /**
   * Sends each waiting client a keep-alive byte a second, drops one that does not send its request,
   * and ends the server after its idle time. Sleeps without waking while nothing is open.
   */
  private void watch() {
    final ByteBuffer keepAlive = ByteBuffer.wrap(new byte[] {KEEP_ALIVE});
    while (true) {
      List<Connection> now;
      boolean collect = false;
      synchronized (this) {
        try {
          if (open.isEmpty()) {
            long time = System.currentTimeMillis();
            long end = lastActive + idleMillis;
            if (time >= end) break;
            // Once a burst of checks is over, what its documents took goes back to the system.
            long settled = lastActive + SETTLE_MILLIS;
            if (!collected && time >= settled) {
              collected = true;
              collect = true;
            } else {
              wait((collected ? end : Math.min(end, settled)) - time);
              continue;
            }
          } else {
            // Connections come and go all the time in a burst: keep-alives go out once a second.
            long time = System.currentTimeMillis();
            if (time < nextTick) {
              wait(nextTick - time);
              continue;
            }
            nextTick = time + TICK_MILLIS;
          }
        } catch (InterruptedException e) {
          continue;
        }
        now = new ArrayList<Connection>(open);
      }
      if (collect) {
        try {
          check.idle();
        } catch (RuntimeException | LinkageError e) {
          // the collection runs all the same
        }
        collectForIdle();
        // Once, after the first burst: the next servers start from what this one loaded.
        if (archivePrefix != null) {
          final String prefix = archivePrefix;
          final String main = check.getClass().getName();
          archivePrefix = null;
          daemon("class archive", new Runnable() {
            @Override
            public void run() {
              ClassArchive.make(prefix, main);
            }
          });
        }
        continue;
      }
      long time = System.currentTimeMillis();
      for (Connection c : now) {
        // One still waiting for a worker is kept waiting with keep-alives, like one being answered.
        if (!c.requested && c.reading != 0 && time - c.reading > REQUEST_MILLIS) {
          c.close();
          continue;
        }
        // One that is being answered needs no keep-alive.
        if (!c.sending.tryLock()) continue;
        try {
          if (!c.answered) {
            keepAlive.rewind();
            c.channel.write(keepAlive);
          }
        } catch (IOException e) {
          c.gone = true;
          c.close();
        } finally {
          c.sending.unlock();
        }
      }
    }
    stop();
  }

  /**
   * Collects the heap once a burst is over, with the free-space bounds of an idle server: a server
   * that keeps room for a burst while it works (its heap is not shrunk between checks) gives it
   * back here. Where the runtime does not let the bounds be set, the collection still runs.
   */
  private static void collectForIdle() {
    com.sun.management.HotSpotDiagnosticMXBean vm = null;
    String min = null;
    String max = null;
    try {
      vm = java.lang.management.ManagementFactory.getPlatformMXBean(com.sun.management.HotSpotDiagnosticMXBean.class);
      min = vm.getVMOption("MinHeapFreeRatio").getValue();
      max = vm.getVMOption("MaxHeapFreeRatio").getValue();
      if (Integer.parseInt(max) <= IDLE_MAX_FREE) {
        vm = null;
      } else {
        // The lower bound first: the two must stay in order at every step.
        vm.setVMOption("MinHeapFreeRatio", Integer.toString(IDLE_MIN_FREE));
        vm.setVMOption("MaxHeapFreeRatio", Integer.toString(IDLE_MAX_FREE));
      }
    } catch (RuntimeException | LinkageError e) {
      vm = null;
    }
    System.gc();
    if (vm == null) return;
    try {
      vm.setVMOption("MaxHeapFreeRatio", max);
      vm.setVMOption("MinHeapFreeRatio", min);
    } catch (RuntimeException e) {
      // the bounds stay those of an idle server: slower bursts, nothing wrong
    }
    // What the burst's compilations and buffers took from the C heap goes back
    // now, not at the next periodic trim, minutes later: a third of the
    // server's memory after a site's pages.
    try {
      java.lang.management.ManagementFactory.getPlatformMBeanServer().invoke(
          new javax.management.ObjectName("com.sun.management:type=DiagnosticCommand"), "systemTrimNativeHeap",
          new Object[] {new String[0]}, new String[] {String[].class.getName()});
    } catch (Exception | LinkageError e) {
      // a runtime without the command trims on its own schedule
    }
  }

  /** A server whose socket file is removed or replaced can no longer be reached: it ends. */
  private void watchSocketFile(WatchService service) {
    try {
      if (!ours()) {
        stop();
        return;
      }
      while (true) {
        WatchKey key = service.take();
        for (WatchEvent<?> event : key.pollEvents()) {
          if (event.kind() == StandardWatchEventKinds.OVERFLOW || socket.getFileName().equals(event.context())) {
            if (!ours()) {
              stop();
              return;
            }
          }
        }
        if (!key.reset()) break;
      }
    } catch (InterruptedException | ClosedWatchServiceException e) {
      // no watching: the idle time still ends the server
      return;
    }
    // The folder itself is gone.
    stop();
  }

  private boolean ours() {
    try {
      return inode.equals(Files.getAttribute(socket, "unix:ino", LinkOption.NOFOLLOW_LINKS));
    } catch (IOException | RuntimeException e) {
      return false;
    }
  }

  private void removeSocket() {
    try {
      if (ours()) Files.delete(socket);
    } catch (IOException | RuntimeException e) {
      // someone else's now, or gone
    }
  }

  private void stop() {
    try {
      listener.close();
    } catch (IOException e) {
      // closing anyway
    }
    removeSocket();
    System.exit(0);
  }

  /** How the Java launcher decodes a command line's arguments, which the one-shot command gets. */
  private static Charset pathCharset() {
    String name = System.getProperty("sun.jnu.encoding");
    try {
      if (name != null) return Charset.forName(name);
    } catch (RuntimeException e) {
      // fall through to the default
    }
    return Charset.defaultCharset();
  }
}
