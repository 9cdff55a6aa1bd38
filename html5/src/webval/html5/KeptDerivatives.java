package webval.html5;

import java.lang.reflect.Constructor;
import java.lang.reflect.Field;
import java.util.concurrent.ConcurrentLinkedQueue;
import nu.validator.validation.SimpleDocumentValidator;
import nu.validator.vendor.thaiopensource.relaxng.impl.PatternSchema;
import nu.validator.vendor.thaiopensource.relaxng.impl.PatternValidator;
import nu.validator.vendor.thaiopensource.util.PropertyMap;
import nu.validator.vendor.thaiopensource.validate.AbstractSchema;
import nu.validator.vendor.thaiopensource.validate.Schema;
import nu.validator.vendor.thaiopensource.validate.ValidateProperty;
import nu.validator.vendor.thaiopensource.validate.Validator;
import org.xml.sax.ErrorHandler;

/**
 * The main schema of a server's checker, whose validators keep what they derive from one document
 * to the next on the same thread. The schema's validator works by derivatives: for each element,
 * attribute and text it computes the pattern that must match what follows, interns it and
 * remembers it in tables its builder holds. A one-shot check makes them once; a server made them
 * afresh for every page, and on a site whose pages share their markup that was a fifth of the
 * time. The tables hold only patterns, which depend on the schema and the markup alone, so a
 * builder serves any later document as well as the one it was made for; it is never shared by
 * two threads at once, and it is made anew after a bounded number of documents, so that it does
 * not grow without end. An idle server drops them all.
 */
final class KeptDerivatives extends AbstractSchema {
  /** Documents a builder serves before a fresh one: its tables grow with each new markup. */
  private static final int USES = 200;
  private static final ConcurrentLinkedQueue<Kept> ALL = new ConcurrentLinkedQueue<Kept>();

  private final Object start;
  private final Object patterns;
  private final Constructor<?> builder;
  private final Constructor<PatternValidator> validator;
  private final ThreadLocal<Kept> mine = new ThreadLocal<Kept>();

  /** One thread's builder, and how many documents it has served. */
  private static final class Kept {
    volatile Object builder;
    int uses;
  }

  private KeptDerivatives(PatternSchema schema) throws ReflectiveOperationException {
    super(schema.getProperties());
    Field s = PatternSchema.class.getDeclaredField("start");
    Field p = PatternSchema.class.getDeclaredField("spb");
    s.setAccessible(true);
    p.setAccessible(true);
    this.start = s.get(schema);
    this.patterns = p.get(schema);
    Class<?> vpb = Class.forName("nu.validator.vendor.thaiopensource.relaxng.impl.ValidatorPatternBuilder");
    Class<?> pb = Class.forName("nu.validator.vendor.thaiopensource.relaxng.impl.PatternBuilder");
    Class<?> pattern = Class.forName("nu.validator.vendor.thaiopensource.relaxng.impl.Pattern");
    this.builder = vpb.getDeclaredConstructor(pb);
    this.builder.setAccessible(true);
    this.validator = PatternValidator.class.getDeclaredConstructor(pattern, vpb, ErrorHandler.class);
    this.validator.setAccessible(true);
  }

  /**
   * Puts one in place of the pattern schema at the end of {@code checker}'s main schema, its
   * wrappers left as they are. False, with nothing changed, where the checker is not built as
   * known here.
   */
  static boolean install(SimpleDocumentValidator checker) {
    try {
      Field slot = SimpleDocumentValidator.class.getDeclaredField("mainSchema");
      slot.setAccessible(true);
      Object holder = checker;
      Object schema = slot.get(checker);
      for (int depth = 0; schema != null && !(schema instanceof PatternSchema); depth++) {
        Field inner = depth < 16 ? delegate(schema.getClass()) : null;
        if (inner == null) return false;
        holder = schema;
        slot = inner;
        schema = inner.get(schema);
      }
      if (schema == null) return false;
      KeptDerivatives kept = new KeptDerivatives((PatternSchema) schema);
      slot.set(holder, kept);
      return true;
    } catch (ReflectiveOperationException | RuntimeException | LinkageError e) {
      return false;
    }
  }

  private static Field delegate(Class<?> type) {
    for (Class<?> c = type; c != null; c = c.getSuperclass()) {
      try {
        Field f = c.getDeclaredField("delegate");
        if (!Schema.class.isAssignableFrom(f.getType())) return null;
        f.setAccessible(true);
        return f;
      } catch (NoSuchFieldException e) {
        // its superclass, then
      }
    }
    return null;
  }

  /** Lets every thread's tables go, for an idle server. */
  static void dropAll() {
    for (Kept k : ALL) k.builder = null;
  }

  @Override
  public Validator createValidator(PropertyMap properties) {
    ErrorHandler handler = ValidateProperty.ERROR_HANDLER.get(properties);
    Kept k = mine.get();
    if (k == null) {
      mine.set(k = new Kept());
      ALL.add(k);
    }
    try {
      Object b = k.builder;
      if (b == null || ++k.uses > USES) {
        b = builder.newInstance(patterns);
        k.builder = b;
        k.uses = 1;
      }
      return validator.newInstance(start, b, handler);
    } catch (ReflectiveOperationException e) {
      throw new IllegalStateException("cannot make the schema's validator: " + e, e);
    }
  }
}
