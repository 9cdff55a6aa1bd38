package webval.css;

import java.io.IOException;
import java.util.ArrayList;
import java.util.List;

/**
 * The same checker for CSS that stands inside another document, a page's style elements and
 * style attributes: the page has decoded the text already, and places each finding itself, from
 * its offset in the text it gave.
 */
public final class Embedded {
  private Embedded() {}

  /** One finding: where in the text, 'E' or 'W', the words {@code java -jar css.zip} prints. */
  public static final class Found {
    public final int offset;
    public final char severity;
    public final String message;
    /** Told once for the whole document, at its first place. */
    public final boolean once;

    Found(Finding f) {
      this.offset = Math.max(0, f.offset);
      this.severity = f.severity;
      this.message = f.message;
      this.once = f.once;
    }
  }

  /** A style sheet's text, as a style element holds it; findings in the order of the text. */
  public static List<Found> sheet(char[] text) throws IOException {
    return found(Checker.check(text, new ArrayList<Finding>(0), -1));
  }

  /** A style attribute's value, a list of declarations. */
  public static List<Found> declarations(char[] text) {
    return found(Checker.checkDeclarations(text));
  }

  private static List<Found> found(List<Finding> findings) {
    List<Found> out = new ArrayList<Found>(findings.size());
    for (Finding f : findings) out.add(new Found(f));
    return out;
  }
}
