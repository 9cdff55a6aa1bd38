package webval.warm;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.OutputStream;
import java.lang.reflect.Constructor;
import java.lang.reflect.Method;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.ByteBuffer;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.BrokenBarrierException;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.Test;

class ServerTest {
  /** How deep a call can go on the current thread before its stack runs out. */
  private static int depth() {
    try {
      return 1 + depth();
    } catch (StackOverflowError e) {
      return 0;
    }
  }

  private static int depthOnAThreadOfItsOwn() throws InterruptedException {
    final int[] got = new int[1];
    Thread t = new Thread(() -> got[0] = depth());
    t.start();
    t.join();
    return got[0];
  }

  /** A check whose warm-up measures the stack it is given, as reading a schema uses it. */
  private static final class Measuring implements Server.Check {
    volatile int depth = -1;

    @Override
    public int run(String check, String typed, File file, OutputStream out) {
      return Server.DECLINE;
    }

    @Override
    public void warmUp() {
      depth = depth();
    }

    @Override
    public void idle() {}

    @Override
    public void rehearse() {}
  }

  @Test
  void theWarmUpHasACheckStackRoom() throws InterruptedException {
    Measuring check = new Measuring();
    int before = depthOnAThreadOfItsOwn();
    Server.startWarmUp(check).join(60_000);
    // Measured before and after, as the compiler may shrink the frames meanwhile.
    int usual = Math.max(before, depthOnAThreadOfItsOwn());
    // A check's stack is four times the usual one of this test's runtime, and more than that
    // of any runtime's default: a warm-up that overflows where a check would not is wasted.
    assertTrue(check.depth > 2 * usual, "warm-up reached " + check.depth + " calls, a usual thread " + usual);
  }

  /** Sends a request for {@code kind} to the server at {@code socket}, as webval does. */
  private static SocketChannel request(Path socket, String kind) throws Exception {
    SocketChannel channel = SocketChannel.open(StandardProtocolFamily.UNIX);
    channel.connect(UnixDomainSocketAddress.of(socket));
    ByteArrayOutputStream frames = new ByteArrayOutputStream();
    frames.write(new byte[] {'w', 'v', '1', '\n', 0, 0, 0, 3});
    for (String field : new String[] {kind, "page.html", ""}) {
      byte[] bytes = field.getBytes(StandardCharsets.UTF_8);
      frames.write(ByteBuffer.allocate(4).putInt(bytes.length).array());
      frames.write(bytes);
    }
    ByteBuffer out = ByteBuffer.wrap(frames.toByteArray());
    while (out.hasRemaining()) channel.write(out);
    return channel;
  }

  /** The answer on {@code channel}, to its end, keep-alives left out. */
  private static byte[] answer(SocketChannel channel) throws Exception {
    ByteArrayOutputStream got = new ByteArrayOutputStream();
    ByteBuffer buffer = ByteBuffer.allocate(256);
    while (channel.read(buffer) >= 0) {
      buffer.flip();
      while (buffer.hasRemaining()) got.write(buffer.get());
      buffer.clear();
    }
    channel.close();
    byte[] bytes = got.toByteArray();
    int start = 0;
    while (start < bytes.length && bytes[start] == 'k') start++;
    return java.util.Arrays.copyOfRange(bytes, start, bytes.length);
  }

  @Test
  void checksThatWaitedForTheFirstGoOnTogether() throws Exception {
    final CountDownLatch firstIn = new CountDownLatch(1);
    final CountDownLatch firstMayEnd = new CountDownLatch(1);
    final CyclicBarrier both = new CyclicBarrier(2);
    final AtomicInteger calls = new AtomicInteger();
    final AtomicBoolean apart = new AtomicBoolean();
    Server.Check check = new Server.Check() {
      @Override
      public int run(String kind, String typed, File file, OutputStream out) throws Exception {
        if (calls.incrementAndGet() == 1) {
          firstIn.countDown();
          firstMayEnd.await();
        } else {
          // Each of the two that waited waits here for the other.
          try {
            both.await(10, TimeUnit.SECONDS);
          } catch (TimeoutException | BrokenBarrierException e) {
            apart.set(true);
          }
        }
        out.write('x');
        return 0;
      }

      @Override
      public void warmUp() {}

      @Override
      public void idle() {}

      @Override
      public void rehearse() {}
    };
    // Its folder stays until the runtime ends: a server ends when its socket file goes.
    Path folder = Files.createTempDirectory("webval-server-test");
    folder.toFile().deleteOnExit();
    final Path socket = folder.resolve("s");
    socket.toFile().deleteOnExit();
    Constructor<Server> make = Server.class.getDeclaredConstructor(Path.class, long.class, Server.Check.class);
    make.setAccessible(true);
    final Server server = make.newInstance(socket, 600_000L, check);
    Method listen = Server.class.getDeclaredMethod("listen");
    listen.setAccessible(true);
    assertTrue((Boolean) listen.invoke(server));
    final Method run = Server.class.getDeclaredMethod("run");
    run.setAccessible(true);
    Thread serving = new Thread(() -> {
      try {
        run.invoke(server);
      } catch (ReflectiveOperationException e) {
        // the test's requests go unanswered, and it fails
      }
    });
    serving.setDaemon(true);
    serving.start();

    SocketChannel first = request(socket, "html");
    assertTrue(firstIn.await(10, TimeUnit.SECONDS));
    SocketChannel second = request(socket, "html");
    SocketChannel third = request(socket, "html");
    // Both wait for the first by then.
    Thread.sleep(500);
    firstMayEnd.countDown();
    byte[] answered = {'o', 0, 0, 0, 1, 'x', 's', 0, 0, 0, 0};
    for (SocketChannel channel : new SocketChannel[] {first, second, third})
      assertArrayEquals(answered, answer(channel));
    assertFalse(apart.get(), "the checks that waited for the first ran one after the other");
  }
}
