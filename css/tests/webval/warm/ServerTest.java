package webval.warm;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.OutputStream;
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
}
