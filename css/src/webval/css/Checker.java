package webval.css;

import com.steadystate.css.parser.HandlerBase;
import com.steadystate.css.parser.SACParserCSS3;
import java.io.IOException;
import java.io.StringReader;
import java.util.ArrayList;
import java.util.List;
import org.w3c.css.sac.CSSParseException;
import org.w3c.css.sac.InputSource;
import org.w3c.css.sac.LexicalUnit;
import org.w3c.css.sac.Locator;

/** Parses a style sheet with the CSS3 grammar and collects its findings in document order. */
final class Checker extends HandlerBase {
  private final PropertyTable properties;
  private final List<Finding> findings;

  private Checker(PropertyTable properties, List<Finding> findings) {
    this.properties = properties;
    this.findings = findings;
  }

  /** Findings for the style sheet {@code bytes}. */
  static List<Finding> check(byte[] bytes, PropertyTable properties) throws IOException {
    List<Finding> findings = new ArrayList<Finding>();
    String text = StyleSheetText.decode(bytes, findings);
    SACParserCSS3 parser = new SACParserCSS3();
    Checker checker = new Checker(properties, findings);
    parser.setDocumentHandler(checker);
    parser.setErrorHandler(checker);
    parser.parseStyleSheet(new InputSource(new StringReader(text)));
    return findings;
  }

  @Override
  public void property(String name, LexicalUnit value, boolean important, Locator locator) {
    if (properties.accepts(name)) return;
    String message = "unknown property \"" + name + "\"";
    String meant = properties.suggest(name);
    if (meant != null) message = message + "; did you mean \"" + meant + "\"?";
    findings.add(new Finding(locator.getLineNumber(), locator.getColumnNumber(), 'E', message));
  }

  @Override
  public void warning(CSSParseException e) {
    add('W', e);
  }

  @Override
  public void error(CSSParseException e) {
    add('E', e);
  }

  @Override
  public void fatalError(CSSParseException e) {
    add('E', e);
  }

  private void add(char severity, CSSParseException e) {
    int line = Math.max(e.getLineNumber(), 1);
    int column = Math.max(e.getColumnNumber(), 1);
    findings.add(new Finding(line, column, severity, shorten(e.getMessage())));
  }

  /** Drops the parser's list of every token it would have taken instead. */
  static String shorten(String message) {
    if (message == null) return "syntax error";
    int cut = message.indexOf(" Was expecting");
    if (cut < 0) return message;
    String kept = message.substring(0, cut);
    int open = 0;
    for (int i = 0; i < kept.length(); i++) {
      if (kept.charAt(i) == '(') open++;
      else if (kept.charAt(i) == ')') open--;
    }
    StringBuilder closed = new StringBuilder(kept);
    for (; open > 0; open--) closed.append(')');
    return closed.toString();
  }
}
