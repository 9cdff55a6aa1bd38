package webval.css;

import java.util.ArrayList;
import java.util.List;
import java.util.Set;

/**
 * Threads that check a large sheet's rules while the parser reads on. Each has its own checker;
 * each rule comes with the list its findings go to, which the caller keeps in the order of the
 * sheet, so the report is the same as a check on one thread would make.
 */
final class Helpers {
  /** Rules handed over at a time: fewer hand-overs, and still small next to a framework sheet. */
  private static final int BATCH = 16;
  /** Batches waiting at most: the parser stays only a little ahead of the checkers. */
  private static final int WAITING = 64;

  private static final class Batch {
    final Syntax.Rule[] rules = new Syntax.Rule[BATCH];
    final List<?>[] parts = new List<?>[BATCH];
    int size;
  }

  private static final Batch END = new Batch();

  private final Batch[] queue = new Batch[WAITING];
  private int head;
  private int count;
  private final Thread[] threads;
  private Batch filling = new Batch();
  private Throwable failure;

  /** How many helpers are worth starting here: none on a machine with one or two processors. */
  static int worth() {
    return Math.min(4, Runtime.getRuntime().availableProcessors() - 2);
  }

  /** {@code namespaces}: the prefixes the sheet declares, which no rule a helper takes can add to. */
  Helpers(int n, final Data data, final Source source, final Set<String> namespaces) {
    threads = new Thread[n];
    for (int i = 0; i < n; i++) {
      Runnable work = new Runnable() {
        @Override
        public void run() {
          Findings findings = new Findings(source);
          Checker checker = Checker.helper(data, source, findings, namespaces);
          for (Batch b = take(); b != END; b = take()) {
            if (failed()) continue;
            try {
              for (int k = 0; k < b.size; k++) {
                @SuppressWarnings("unchecked")
                List<Finding> part = (List<Finding>) b.parts[k];
                findings.collectInto(part);
                checker.topLevel(b.rules[k]);
              }
            } catch (Throwable e) {
              fail(e);
            }
          }
        }
      };
      // Deeply nested rules recurse deeply here too.
      threads[i] = new Thread(null, work, "check " + (i + 1), 256L << 20);
      threads[i].setDaemon(true);
      threads[i].start();
    }
  }

  /** Hands {@code rule} over; its findings go to {@code part}, after what the parser put there. */
  void check(Syntax.Rule rule, List<Finding> part) throws InterruptedException {
    filling.rules[filling.size] = rule;
    filling.parts[filling.size] = part;
    if (++filling.size == BATCH) {
      put(filling);
      filling = new Batch();
    }
  }

  /** Waits for every rule handed over to be checked, and passes on what a helper threw. */
  void finish() throws InterruptedException {
    if (filling.size > 0) put(filling);
    filling = new Batch();
    for (int i = 0; i < threads.length; i++) put(END);
    for (Thread t : threads) t.join();
    Throwable e = failure;
    if (e instanceof RuntimeException) throw (RuntimeException) e;
    if (e instanceof Error) throw (Error) e;
    if (e != null) throw new IllegalStateException(e);
  }

  /** After the parser failed: the helpers skip what is left and stop; nothing waits for them. */
  void abandon() {
    fail(new IllegalStateException("abandoned"));
    try {
      for (int i = 0; i < threads.length; i++) put(END);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  private synchronized void put(Batch b) throws InterruptedException {
    while (count == WAITING) wait();
    queue[(head + count) % WAITING] = b;
    count++;
    notifyAll();
  }

  private synchronized Batch take() {
    while (count == 0) {
      try {
        wait();
      } catch (InterruptedException e) {
        return END;
      }
    }
    Batch b = queue[head];
    queue[head] = null;
    head = (head + 1) % WAITING;
    count--;
    notifyAll();
    return b;
  }

  private synchronized boolean failed() {
    return failure != null;
  }

  private synchronized void fail(Throwable e) {
    if (failure == null) failure = e;
  }

  /** The parts in order, one list. */
  static List<Finding> joined(List<List<Finding>> parts) {
    int n = 0;
    for (List<Finding> p : parts) n += p.size();
    List<Finding> all = new ArrayList<Finding>(n);
    for (List<Finding> p : parts) all.addAll(p);
    return all;
  }
}
