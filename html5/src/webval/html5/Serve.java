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
    // The checker's setting for the markup type is this thread's own: checks of HTML and XHTML
    // run side by side.
    System.setProperty(Nu.RDFA_FULL, xml ? "0" : "1");
    return Html5Check.check(xml, check.endsWith(Html5Check.RANGES), typed, file, joined, joined, this, true);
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
}
