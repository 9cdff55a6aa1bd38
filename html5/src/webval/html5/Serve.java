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
    // First of all: every check waits for the language profiles, the longest part of a start.
    Nu.loadLanguageProfilesMeanwhile(true);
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
    // beside it what every first check would load (started by main already
    // in a server).
    Nu.loadLanguageProfilesMeanwhile(true);
    rehearseWhileSchemaLoads();
    get(false);
    rehearseWhileProfilesLoad();
  }

  /**
   * Where there are cores to spare, all of a check but the schema runs beside its reading on a
   * page of the usual parts, until the schema is in, and but the language checker until the
   * profiles are: the parser, the assertions, the language guesser and the messages are compiled
   * by the time the first request can go on. Answers are thrown away; the checker it uses has
   * none of the schema's, and the caches it fills are of what they compute.
   */
  private void rehearseWhileSchemaLoads() {
    if (Runtime.getRuntime().availableProcessors() < 4) return;
    Thread t = new Thread(new Runnable() {
      @Override
      public void run() {
        try {
          if (Nu.schemaless() == null) return;
          rehearse(new Html5Check.Checkers() {
            @Override
            public Nu get(boolean xml) {
              return Nu.schemaless();
            }
          }, new java.util.function.BooleanSupplier() {
            @Override
            public boolean getAsBoolean() {
              return htmlRead;
            }
          });
        } catch (Exception | LinkageError e) {
          // a rehearsal only: the checks meet any trouble themselves
        }
      }
    }, "rehearsal");
    t.setDaemon(true);
    t.start();
  }

  /** Whether the schema of most documents is read; read without waiting for its reading. */
  private volatile boolean htmlRead;

  /** Rehearsals at most, while the language profiles load, each of a page of so many parts. */
  private static final int REHEARSALS = 20;
  private static final int REHEARSAL_PARTS = 8;

  /**
   * Where the language profiles take longer to load than the schema to read (on fewer than six
   * cores, where they load as the checker loads them), every check waits for them. Meanwhile the
   * rest of a check runs here on a page of the usual parts, its answers thrown away: its classes
   * are loaded and its code compiled by the time the first request may go on.
   * Nothing a check answers depends on what a rehearsal leaves: the schema's derivatives are this
   * thread's own, and the rest are the checker's caches of what it computes.
   */
  private void rehearseWhileProfilesLoad() throws Exception {
    final Nu model;
    synchronized (models) {
      model = models[0];
    }
    // Where the checker is not built as known here, there is no rehearsal.
    if (model == null || Nu.profilesLoaded() || Nu.rehearsing(model) == null) return;
    rehearse(new Html5Check.Checkers() {
      @Override
      public Nu get(boolean xml) {
        return Nu.rehearsing(model);
      }
    }, new java.util.function.BooleanSupplier() {
      @Override
      public boolean getAsBoolean() {
        return Nu.profilesLoaded();
      }
    });
  }

  /** Checks a page of the usual parts with {@code checkers}, at most so often, until {@code done}. */
  private static void rehearse(Html5Check.Checkers checkers, java.util.function.BooleanSupplier done)
      throws Exception {
    java.nio.file.Path page = java.nio.file.Files.createTempFile("webval-rehearsal", ".html");
    // Also where the runtime ends in the middle of one: the archive's run ends once its own are done.
    page.toFile().deleteOnExit();
    try {
      // The usual parts many times over, so that the code of each is compiled by the end.
      String inner = BODY.substring("<body>".length(), BODY.indexOf("</body>"));
      StringBuilder text = new StringBuilder("<!DOCTYPE html>\n<html lang=\"en\">").append(HEAD).append("<body>");
      for (int i = 0; i < REHEARSAL_PARTS; i++) text.append(inner);
      text.append("</body></html>\n");
      java.nio.file.Files.write(page, text.toString().getBytes(java.nio.charset.StandardCharsets.UTF_8));
      PrintStream nowhere = new PrintStream(OutputStream.nullOutputStream());
      for (int i = 0; i < REHEARSALS && !done.getAsBoolean(); i++) {
        System.setProperty(Nu.RDFA_FULL, "1");
        Html5Check.check(false, false, "page.html", page.toFile(), nowhere, nowhere, checkers, true);
      }
    } finally {
      java.nio.file.Files.deleteIfExists(page);
    }
  }

  /** A page of the usual parts: its head, text, a form, a table, media, style and a few faults. */
  private static final String BODY = "<body><header><h1 id=\"top\">A page</h1><nav><ul><li><a href=\"#a\">a</a></li>"
      + "<li><a href=\"b.html?x=1&amp;y=2\">b</a></li></ul></nav></header><main><article><h2>Part</h2>"
      + "<p class=\"x\" style=\"color: red; margin: 0 auto\">Text, <em>some</em> <strong>of it</strong>, "
      + "<code>code</code> and a <span lang=\"fr\">mot</span>.</p><img src=\"a.png\"/><img src=\"b.png\" alt=\"b\" "
      + "width=\"10\" height=\"10\"/><form action=\"/s\" method=\"post\"><label for=\"q\">Q</label><input id=\"q\" "
      + "name=\"q\" type=\"email\" required=\"required\"/><select name=\"s\"><option value=\"1\">1</option></select>"
      + "<textarea name=\"t\"></textarea><button type=\"submit\">Go</button></form><table><caption>T</caption>"
      + "<thead><tr><th scope=\"col\">h</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>"
      + "<video src=\"v.mp4\" controls=\"controls\"></video><svg width=\"1\" height=\"1\"><rect width=\"1\" "
      + "height=\"1\"/></svg><center>old</center><p id=\"top\">again</p></article><section><p>x</p></section></main>"
      + "<footer><p>&copy; 2024</p></footer><script>var a = 1;</script></body></html>\n";
  private static final String HEAD = "<head><meta charset=\"utf-8\"/><title>A page</title><meta name=\"viewport\" "
      + "content=\"width=device-width\"/><link rel=\"stylesheet\" href=\"s.css\"/><style>body { color: #333; "
      + "font: 12px/1.5 sans-serif } @media (max-width: 600px) { .x { display: none } } a:hover { colr: red }"
      + "</style></head>";

  @Override
  public void rehearse() throws Exception {
    java.nio.file.Path folder = java.nio.file.Files.createTempDirectory("webval-rehearsal");
    try {
      String[][] pages = {
          {"html", "page.html", "<!DOCTYPE html>\n<html lang=\"en\">" + HEAD + BODY},
          {"html-ranges", "page.html", "<!DOCTYPE html>\n<html>" + HEAD + BODY},
          {"xhtml", "page.xhtml", "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">"
              + HEAD + BODY},
      };
      for (String[] page : pages) {
        File file = folder.resolve(page[1]).toFile();
        java.nio.file.Files.write(file.toPath(), page[2].getBytes(java.nio.charset.StandardCharsets.UTF_8));
        run(page[0], page[1], file, OutputStream.nullOutputStream());
        java.nio.file.Files.delete(file.toPath());
      }
    } finally {
      java.nio.file.Files.deleteIfExists(folder);
    }
  }

  @Override
  public Nu get(boolean xml) throws Exception {
    int i = xml ? 1 : 0;
    Nu model;
    synchronized (models) {
      if (models[i] == null) models[i] = readSchema(xml);
      model = models[i];
      if (!xml) htmlRead = true;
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
