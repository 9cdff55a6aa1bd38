package webval.css;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The values of css/tests/values/rules.txt, one row a rule with its valid and invalid values
 * side by side, each checked as the only declaration of a sheet.
 */
class ValueRulesTest {
  private static Path table() {
    return Paths.get(System.getProperty("webval.sheets"), "..", "values", "rules.txt");
  }

  private static boolean hasError(List<String> findings) {
    for (String f : findings) if (f.contains(":E: ")) return true;
    return false;
  }

  @Test
  void everyValidValueIsAcceptedAndEveryInvalidOneRejected() throws IOException {
    List<String> wrong = new ArrayList<String>();
    int rows = 0;
    int valid = 0;
    int invalid = 0;
    for (String line : Files.readAllLines(table(), StandardCharsets.UTF_8)) {
      if (line.isEmpty() || line.startsWith("#")) continue;
      String[] row = line.split("\t", -1);
      assertEquals(3, row.length, "property, valid values, invalid values: " + line);
      rows++;
      for (int kind = 1; kind <= 2; kind++) {
        for (String value : row[kind].split(" ;; ")) {
          List<String> found = Sheets.findings(".a { " + row[0] + ": " + value + "; }");
          boolean rejected = hasError(found);
          if (kind == 1) valid++;
          else invalid++;
          if (rejected != (kind == 2)) wrong.add(row[0] + ": " + value + (kind == 1 ? " is valid, but " + found : " is invalid, and passed"));
        }
      }
    }
    assertTrue(rows > 50 && valid > 250 && invalid > 150, "the table was not read whole");
    assertEquals("", String.join("\n", wrong));
  }

  @Test
  void eachRuleNamesWhatItHolds() {
    String[][] cases = {
      {".a { counter-reset: a none; }", "1:23:E: counter-reset: \"none\" cannot be combined with counter names"},
      {".a { grid-row: span; }", "1:16:E: grid-row: \"span\" needs a count above 0 or a line name"},
      {".a { grid-column: 8 auto; }", "1:21:E: grid-column: \"auto\" stands alone; it is not the name of a line"},
      {".a { will-change: transform, auto; }", "1:30:E: will-change: \"auto\" cannot be combined with other features"},
      {".a { font: xx-small serif oblique; }",
       "1:27:E: font: \"oblique\" follows the family; style, variant, weight and width stand before the size"},
      {".a { font-family: Foo serif; }", "1:23:E: font-family: \"serif\" is a keyword; a family name that holds it must be quoted"},
      {".a { transition-timing-function: steps(1, jump-none); }",
       "1:40:E: transition-timing-function: steps() with jump-none needs at least 2 steps"},
      {".a { transition: opacity 1s, none; }", "1:30:E: transition: \"none\" stands only in a single transition, not in a list"},
      {".a { -webkit-transition: opacity -1s; }",
       "1:34:E: -webkit-transition: the first time of a transition is its duration, which cannot be negative"},
      {".a { view-transition-name: auto; }", "1:28:E: view-transition-name: \"auto\" is not a view transition name"},
      {".a { text-shadow: 1px 1px inset; }", "1:27:E: text-shadow: \"inset\" is for box-shadow only"},
      {".a { filter: blur(1px) brightness(-1); }", "1:35:E: filter: brightness() takes no negative amount"},
      {".a { background-image: radial-gradient(circle 10px 20px, red, blue); }",
       "1:47:E: background-image: a circle's size is one length, not a percentage or two"},
      {".a { color-scheme: light only only; }", "1:20:E: color-scheme: \"only\" stands once, beside the schemes it restricts to"},
      {".a { grid-template-areas: \"a b\" \"b a\"; }", "1:27:E: grid-template-areas: the area \"a\" is not a rectangle"},
      // A property only a draft defines is told once, at its first use, and checked all the same.
      {".a { wrap-inside: avoid; } .b { wrap-inside: auto; speak: never; wrap-inside: bogus; }",
       "1:6:W: \"wrap-inside\" is only in a draft of CSS; browsers may not support it yet\n"
           + "1:52:W: \"speak\" is only in a draft of CSS; browsers may not support it yet\n"
           + "1:79:E: wrap-inside: unknown value \"bogus\""},
    };
    for (String[] c : cases) assertEquals(c[1], Sheets.joined(c[0]), c[0]);
  }
}
