package webval.html5;

import java.io.File;
import java.io.OutputStream;
import java.io.PrintStream;
import webval.warm.Server;

/**
 * {@code java -cp html5.zip webval.html5.Serve SOCKET IDLE-SECONDS}: html5.zip kept warm. Each
 * schema is read once, on first use, and shared by every check after it.
 */
public final class Serve implements Server.Check, Html5Check.Checkers {
  private final Nu[] models = new Nu[2];
  /** Checkers of this thread, where the schemas cannot be shared. */
  private final ThreadLocal<Nu[]> own = new ThreadLocal<Nu[]>();
  /** Checks of one markup type run at a time: the checker reads a global setting for each. */
  private int running;
  private boolean runningXml;
  /** Checks waiting for their turn, of each type: a type waited for lets no more of the other in. */
  private final int[] waiting = new int[2];

  private Serve() {}

  public static void main(String[] args) {
    Nu.prepare();
    Html5Check.routeSystemStreams(false);
    Server.serve(args, new Serve());
  }

  @Override
  public int run(String check, String typed, File file, OutputStream out) throws Exception {
    if (!Html5Check.isCheck(check)) return Server.DECLINE;
    boolean xml = check.startsWith("xhtml");
    PrintStream joined = new PrintStream(out, true);
    enter(xml);
    try {
      return Html5Check.check(xml, check.endsWith(Html5Check.RANGES), typed, file, joined, joined, this, true);
    } finally {
      leave();
    }
  }

  @Override
  public void idle() {
    KeptDerivatives.dropAll();
  }

  @Override
  public void warmUp() throws Exception {
    // The schema of most documents, read while the socket is set up, and
    // beside it what every first check would load.
    Nu.loadLanguageProfilesMeanwhile();
    get(false);
  }

  @Override
  public Nu get(boolean xml) throws Exception {
    int i = xml ? 1 : 0;
    Nu model;
    synchronized (models) {
      if (models[i] == null) models[i] = readSchema(xml);
      model = models[i];
    }
    Nu shared = Nu.sharing(model);
    if (shared != null) return shared;
    Nu[] mine = own.get();
    if (mine == null) own.set(mine = new Nu[2]);
    if (mine[i] == null) mine[i] = readSchema(xml);
    return mine[i];
  }

  /** Reading a schema sets the checker's global setting for it on the way: it is set back. */
  private static Nu readSchema(boolean xml) throws Exception {
    try {
      Nu nu = new Nu(xml);
      // Where it cannot be done, every check makes its own, as before.
      nu.keepDerivatives();
      return nu;
    } finally {
      System.setProperty(Nu.RDFA_FULL, xml ? "0" : "1");
    }
  }

  private synchronized void enter(boolean xml) throws InterruptedException {
    int mine = xml ? 1 : 0;
    waiting[mine]++;
    try {
      while (running > 0 && (runningXml != xml || waiting[1 - mine] > 0)) wait();
    } finally {
      waiting[mine]--;
    }
    runningXml = xml;
    running++;
    System.setProperty(Nu.RDFA_FULL, xml ? "0" : "1");
  }

  private synchronized void leave() {
    if (--running == 0) notifyAll();
  }
}
