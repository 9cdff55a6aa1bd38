package webval.html5;

import java.io.File;
import java.io.FileInputStream;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.lang.reflect.Field;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.regex.Pattern;
import nu.validator.checker.jing.CheckerSchema;
import nu.validator.messages.GnuMessageEmitter;
import nu.validator.messages.MessageEmitterAdapter;
import nu.validator.servlet.imagereview.ImageCollector;
import nu.validator.source.SourceCode;
import nu.validator.validation.SimpleDocumentValidator;
import nu.validator.vendor.thaiopensource.util.PropertyMap;
import nu.validator.xml.SystemErrErrorHandler;
import org.xml.sax.InputSource;
import org.xml.sax.SAXException;
import webval.warm.Server;

/**
 * One document through the Nu Html Checker, set up and called as its own command line does for
 * {@code --format gnu --stdout --Werror --html FILE} or {@code ... --xml FILE}, but for its CSS,
 * which css.zip checks (PageCss). With NuAssertions and KeptDerivatives, the only classes that name
 * the checker's own: when vnu.jar is missing, loading this one fails, and only this one.
 */
final class Nu {
  static final String HTML_SCHEMA = "http://s.validator.nu/html5-all.rnc";
  static final String XHTML_SCHEMA = "http://s.validator.nu/xhtml5-all.rnc";
  /** Read by the checker's assertions as it checks: whether the schema has full RDFa. */
  static final String RDFA_FULL = "nu.validator.schema.rdfa-full";
  /**
   * The seed of the language guesser, read once as its profiles load. It guesses from n-grams
   * drawn from the text at random: unseeded, a page near the bounds of its advice got the advice
   * on one run and not on the next. Seeded, the same text gets the same guess, in every run.
   */
  static final String LANGUAGE_SEED = "nu.validator.checker.langDetectionSeed";

  private static final String[] SCHEMA_FIELDS = {"mainSchema", "mainSchemaUrl", "hasHtml5Schema",
      "assertionSchema", "langdetectSchema"};
  /** The checker's own assertions, with its bundled CSS checker handed nothing to check. */
  private static final CheckerSchema ASSERTIONS = new CheckerSchema(PropertyMap.EMPTY, NuAssertions.class);
  /**
   * How the checker marks what its bundled CSS checker found; its own message filter drops those
   * that are left (none, while NuAssertions hands it nothing).
   */
  private static final Pattern BUNDLED_CSS = Pattern.compile(Pattern.quote(PageCss.PREFIX) + ".*", Pattern.DOTALL);
  private static boolean logging;

  private final SimpleDocumentValidator validator;
  private final boolean xml;

  /** The checker's command line sets this before anything else. */
  static void prepare() {
    CheckProperties.install();
    System.setProperty("nu.validator.datatype.warn", "true");
    System.setProperty(LANGUAGE_SEED, "0");
  }

  /**
   * Starts loading the checker's language profiles on a thread of their own. Its first check
   * would load them itself, after the schema: most of a second that can run beside the schema's.
   * A server loads them on two threads and holds them in their small form ({@code server}),
   * and readies the parser's table of encodings beside them, which its first page would wait for.
   * Once: later calls do nothing.
   */
  static synchronized void loadLanguageProfilesMeanwhile(final boolean server) {
    if (profilesStarted) return;
    profilesStarted = true;
    if (server) meanwhile("encodings", "nu.validator.htmlparser.io.Encoding", false, false);
    meanwhile("language profiles", "nu.validator.checker.LanguageDetectingChecker", server, true);
  }

  private static boolean profilesStarted;
  /** Set once the language profiles are loaded, or their loading failed. */
  private static volatile boolean profilesLoaded;

  /** Whether the language profiles are loaded: until then, every check waits for them. */
  static boolean profilesLoaded() {
    return profilesLoaded;
  }

  private static void meanwhile(String what, final String className, final boolean compact,
      final boolean profiles) {
    Thread t = new Thread(new Runnable() {
      @Override
      public void run() {
        try {
          if (profiles && compact) LanguageProfiles.loadAhead();
          Class.forName(className, true, Nu.class.getClassLoader());
        } catch (ClassNotFoundException | LinkageError e) {
          // the check meets the same trouble, and says so
        } finally {
          if (profiles) profilesLoaded = true;
        }
        try {
          if (compact) LanguageProfiles.compact();
        } catch (LinkageError e) {
          // the full table stays
        }
      }
    }, what);
    t.setDaemon(true);
    t.start();
  }

  /** A checker with the schema for {@code xml} read here. */
  Nu(boolean xml) throws Exception {
    this.validator = newValidator();
    this.xml = xml;
    // As its command line: the HTML schema first, then the XHTML one for XML.
    validator.setUpMainSchema(HTML_SCHEMA, new SystemErrErrorHandler());
    if (xml) validator.setUpMainSchema(XHTML_SCHEMA, new SystemErrErrorHandler());
    Field assertions = SimpleDocumentValidator.class.getDeclaredField("assertionSchema");
    assertions.setAccessible(true);
    assertions.set(validator, ASSERTIONS);
  }

  /**
   * A checker that uses the schema {@code model} has read. The schemas are immutable and made to
   * be shared by many checks at once; reading one takes a second. Null when this checker's fields
   * are not the ones known here.
   */
  static Nu sharing(Nu model) {
    try {
      return new Nu(model);
    } catch (ReflectiveOperationException | RuntimeException e) {
      return null;
    }
  }

  private Nu(Nu model) throws ReflectiveOperationException {
    this.validator = newValidator();
    this.xml = model.xml;
    for (String name : SCHEMA_FIELDS) {
      Field f = SimpleDocumentValidator.class.getDeclaredField(name);
      f.setAccessible(true);
      f.set(validator, f.get(model.validator));
    }
  }

  /**
   * What stands in for the language checker, or the schema, in a rehearsal: it checks nothing and
   * lets everything pass.
   */
  private static final CheckerSchema SILENT = new CheckerSchema(PropertyMap.EMPTY, Silent.class);

  /** A checker that says nothing; public, as the checker makes one by reflection. */
  public static final class Silent extends nu.validator.checker.Checker {
    public Silent() {}
  }

  /**
   * A checker that uses the schema {@code model} has read, but for the language checker, which
   * waits for the language profiles: one to rehearse a check with while they load, its answers
   * thrown away. Null where this checker's fields are not the ones known here.
   */
  static Nu rehearsing(Nu model) {
    Nu nu = sharing(model);
    if (nu == null) return null;
    try {
      Field f = SimpleDocumentValidator.class.getDeclaredField("langdetectSchema");
      f.setAccessible(true);
      f.set(nu.validator, SILENT);
      return nu;
    } catch (ReflectiveOperationException | RuntimeException e) {
      return null;
    }
  }

  /**
   * A checker for a rehearsal before any schema is read: the document goes through all but the
   * schema, which lets everything pass, with the wrappers the checker puts around it; and but the
   * language checker too until the language profiles are in. Null where this checker's fields are
   * not the ones known here.
   */
  static Nu schemaless() {
    try {
      return new Nu(profilesLoaded() ? CheckerSchema.LANGUAGE_DETECTING_CHECKER : SILENT);
    } catch (ReflectiveOperationException | RuntimeException e) {
      return null;
    }
  }

  private Nu(nu.validator.vendor.thaiopensource.validate.Schema language) throws ReflectiveOperationException {
    this.validator = newValidator();
    this.xml = false;
    nu.validator.vendor.thaiopensource.validate.Schema main = SILENT;
    main = new nu.validator.xml.dataattributes.DataAttributeDroppingSchemaWrapper(main);
    main = new nu.validator.xml.ariaattributes.AriaAttributeDroppingSchemaWrapper(main);
    main = new nu.validator.xml.langattributes.XmlLangAttributeDroppingSchemaWrapper(main);
    main = new nu.validator.xml.roleattributes.RoleAttributeFilteringSchemaWrapper(main);
    main = new nu.validator.xml.templateelement.TemplateElementDroppingSchemaWrapper(main);
    main = new nu.validator.xml.customelements.NamespaceChangingSchemaWrapper(main);
    Object[] values = {main, HTML_SCHEMA, true, ASSERTIONS, language};
    for (int i = 0; i < SCHEMA_FIELDS.length; i++) {
      Field f = SimpleDocumentValidator.class.getDeclaredField(SCHEMA_FIELDS[i]);
      f.setAccessible(true);
      f.set(validator, values[i]);
    }
  }

  /**
   * For a server's checker, whose threads check page after page: the schema's validators keep
   * their derivatives from one page to the next (KeptDerivatives). Left as it was where the
   * checker is not built as known there.
   */
  void keepDerivatives() {
    KeptDerivatives.install(validator);
  }

  private static synchronized SimpleDocumentValidator newValidator() {
    // The first sets up the checker's logging, as its command line does; that is done once.
    SimpleDocumentValidator v = new SimpleDocumentValidator(!logging, false, true);
    logging = true;
    return v;
  }

  /**
   * Checks {@code file}; the messages go to {@code messages} in the checker's GNU form, anything
   * else it says to {@code other}. Returns the command line's exit status: 1 when it reported an
   * error or a warning, else 0.
   */
  int check(File file, OutputStream messages, PrintStream other) throws IOException, SAXException {
    SourceCode source = validator.getSourceCode();
    MessageEmitterAdapter handler = new MessageEmitterAdapter(BUNDLED_CSS, source, false,
        new ImageCollector(source), 0, true, new GnuMessageEmitter(messages, false));
    handler.setErrorsOnly(false);
    handler.setSkipInfoMessages(false);
    handler.setHtml(true);
    handler.start(null);
    validator.setAllowCss(false);
    validator.setUpValidatorAndParsers(handler, false, false);
    // As checkXmlFile and checkHtmlFile(file, true) read it, through a stream that stops the
    // check once nobody waits for its answer: a page can take a server's thread for hours.
    InputStream in = new GoneClientStream(xml ? new FileInputStream(file) : utf8(new FileInputStream(file)));
    try {
      InputSource input = new InputSource(in);
      input.setSystemId(file.toURI().toURL().toString());
      if (xml) validator.checkXmlInputSource(input);
      else validator.checkHtmlInputSource(input);
    } catch (SAXException e) {
      other.printf("\"%s\":-1:-1: warning: %s\n", file.toURI().toURL().toString(), e.getMessage());
    } finally {
      in.close();
    }
    handler.end("Document checking completed. No errors found.", "Document checking completed.", "");
    fatal = handler.getFatalErrors() > 0;
    return handler.getErrors() > 0 || handler.getFatalErrors() > 0 || handler.getWarnings() > 0 ? 1 : 0;
  }

  /**
   * The HTML parser is given every page as UTF-8; one that starts with a UTF-16 byte order mark is
   * given in UTF-8, its mark kept, so that it is read as the characters it holds.
   */
  private static InputStream utf8(InputStream in) throws IOException {
    java.io.PushbackInputStream start = new java.io.PushbackInputStream(in, 2);
    byte[] mark = new byte[2];
    int n = start.readNBytes(mark, 0, 2);
    if (n > 0) start.unread(mark, 0, n);
    java.nio.charset.Charset utf16 = null;
    if (n == 2 && (mark[0] & 0xFF) == 0xFF && (mark[1] & 0xFF) == 0xFE) utf16 = StandardCharsets.UTF_16LE;
    if (n == 2 && (mark[0] & 0xFF) == 0xFE && (mark[1] & 0xFF) == 0xFF) utf16 = StandardCharsets.UTF_16BE;
    if (utf16 == null) return start;
    try (InputStream all = start) {
      byte[] bytes = all.readAllBytes();
      return new java.io.ByteArrayInputStream(new String(bytes, utf16).getBytes(StandardCharsets.UTF_8));
    }
  }

  /** A document's bytes, which end in an IOException once a warm check's client has gone. */
  private static final class GoneClientStream extends FilterInputStream {
    GoneClientStream(InputStream in) {
      super(in);
    }

    private void goOn() throws IOException {
      if (Server.clientGone()) throw new IOException("nobody waits for this check any more");
    }

    @Override
    public int read() throws IOException {
      goOn();
      return super.read();
    }

    @Override
    public int read(byte[] b, int off, int len) throws IOException {
      goOn();
      return super.read(b, off, len);
    }
  }

  /** Whether the last check stopped at a fault, such as XML that is not well-formed. */
  private boolean fatal;

  /**
   * The findings about the CSS of the document the last check read, placed in its text as the
   * checker read it (after its decoding, which is the page's); none when the check stopped at a
   * fault, as the page then has no whole tree.
   */
  List<PageCss.Line> pageCss() throws IOException {
    if (fatal) return java.util.Collections.emptyList();
    return PageCss.check(pageText(validator.getSourceCode()), xml);
  }

  /**
   * The text the checker read, from the copy it keeps to quote in its messages: its lines, one
   * buffer, their line breaks left out; joined here with LF between them.
   */
  private static PageCss.Page pageText(SourceCode source) throws IOException {
    try {
      Field linesField = SourceCode.class.getDeclaredField("lines");
      linesField.setAccessible(true);
      List<?> lines = (List<?>) linesField.get(source);
      int count = lines.size();
      int[] starts = new int[Math.max(count, 1)];
      if (count == 0) return new PageCss.Page(new char[0], starts);
      Class<?> line = lines.get(0).getClass();
      Field buffer = line.getDeclaredField("buffer");
      Field offset = line.getDeclaredField("offset");
      Field length = line.getDeclaredField("bufferLength");
      buffer.setAccessible(true);
      offset.setAccessible(true);
      length.setAccessible(true);
      int total = count - 1;
      for (Object l : lines) total += length.getInt(l);
      char[] text = new char[total];
      int at = 0;
      for (int i = 0; i < count; i++) {
        Object l = lines.get(i);
        int len = length.getInt(l);
        System.arraycopy((char[]) buffer.get(l), offset.getInt(l), text, at, len);
        starts[i] = at;
        at += len;
        if (i + 1 < count) text[at++] = '\n';
      }
      return new PageCss.Page(text, starts);
    } catch (ReflectiveOperationException | RuntimeException e) {
      throw new IOException("cannot read the page's text back from the checker: " + e, e);
    }
  }
}
