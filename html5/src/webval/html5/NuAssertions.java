package webval.html5;

import java.lang.reflect.Field;
import java.lang.reflect.Method;
import nu.validator.checker.schematronequiv.Assertions;
import org.xml.sax.Attributes;
import org.xml.sax.SAXException;

/**
 * The Nu checker's own assertions, but for the CSS they hand to its bundled CSS checker: that
 * one gets an empty text for each style element and style attribute, since css.zip checks them
 * (PageCss). The checker has no setting that turns it off, and on a framework's sheet it costs
 * ten times what the rest of the page does. Every other assertion about style elements and
 * attributes (where one may stand, a media attribute's value, body styles' selectors) is its own.
 */
public final class NuAssertions extends Assertions {
  private static final String XHTML = "http://www.w3.org/1999/xhtml";
  private static final Field STACK;
  private static final Field CURRENT;
  private static final Method TEXT;

  static {
    try {
      STACK = Assertions.class.getDeclaredField("stack");
      STACK.setAccessible(true);
      CURRENT = Assertions.class.getDeclaredField("currentPtr");
      CURRENT.setAccessible(true);
      TEXT = STACK.getType().getComponentType().getDeclaredMethod("getTextContent");
      TEXT.setAccessible(true);
    } catch (ReflectiveOperationException | RuntimeException e) {
      throw new ExceptionInInitializerError(e);
    }
  }

  public NuAssertions() {}

  @Override
  public void startElement(String uri, String localName, String qName, Attributes atts) throws SAXException {
    int style = atts.getIndex("", "style");
    super.startElement(uri, localName, qName, style < 0 ? atts : new WithoutValue(atts, style));
  }

  @Override
  public void endElement(String uri, String localName, String qName) throws SAXException {
    if ("style".equals(localName) && XHTML.equals(uri)) {
      try {
        Object[] stack = (Object[]) STACK.get(this);
        Object node = stack[CURRENT.getInt(this)];
        if (node != null) ((StringBuilder) TEXT.invoke(node)).setLength(0);
      } catch (ReflectiveOperationException | RuntimeException e) {
        throw new SAXException("cannot set the style element's text aside", e instanceof Exception ? e : null);
      }
    }
    super.endElement(uri, localName, qName);
  }

  /** The attributes as they are, but one whose value reads as empty. */
  private static final class WithoutValue implements Attributes {
    private final Attributes atts;
    private final int blank;

    WithoutValue(Attributes atts, int blank) {
      this.atts = atts;
      this.blank = blank;
    }

    @Override
    public int getLength() {
      return atts.getLength();
    }

    @Override
    public String getURI(int index) {
      return atts.getURI(index);
    }

    @Override
    public String getLocalName(int index) {
      return atts.getLocalName(index);
    }

    @Override
    public String getQName(int index) {
      return atts.getQName(index);
    }

    @Override
    public String getType(int index) {
      return atts.getType(index);
    }

    @Override
    public String getValue(int index) {
      if (index < 0) return null;
      return index == blank ? "" : atts.getValue(index);
    }

    @Override
    public int getIndex(String uri, String localName) {
      return atts.getIndex(uri, localName);
    }

    @Override
    public int getIndex(String qName) {
      return atts.getIndex(qName);
    }

    @Override
    public String getType(String uri, String localName) {
      return atts.getType(uri, localName);
    }

    @Override
    public String getType(String qName) {
      return atts.getType(qName);
    }

    @Override
    public String getValue(String uri, String localName) {
      return getValue(getIndex(uri, localName));
    }

    @Override
    public String getValue(String qName) {
      return getValue(getIndex(qName));
    }
  }
}
