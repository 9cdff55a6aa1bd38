package webval.css;

import java.io.File;
import java.io.OutputStream;
import webval.warm.Server;

/**
 * {@code java -cp css.zip webval.css.Serve SOCKET IDLE-SECONDS}: css.zip kept warm, its grammars
 * read once and its code compiled once for every sheet after the first.
 */
public final class Serve implements Server.Check {
  private Serve() {}

  public static void main(String[] args) {
    Server.serve(args, new Serve());
  }

  @Override
  public void idle() {
    // a sheet's check keeps nothing for the next
  }

  @Override
  public void warmUp() throws java.io.IOException {
    // The classes a check loads and the grammars most sheets use.
    Checker.check("a:hover { color: #123; margin: 0 auto; } @media (min-width: 1px) { b { display: none } }"
        .getBytes(java.nio.charset.StandardCharsets.UTF_8));
  }

  @Override
  public void rehearse() throws Exception {
    java.nio.file.Path sheet = java.nio.file.Files.createTempFile("webval-rehearsal", ".css");
    try {
      java.nio.file.Files.write(sheet, ("@charset \"utf-8\";\n@import url(\"a.css\") screen;\n"
          + ":root { --gap: 4px }\nbody { font: 12px/1.5 sans-serif; color: rgb(0 0 0 / 50%); margin: var(--gap) }\n"
          + ".a > b + c ~ d, e::before { content: \"x\"; colr: red; width: calc(100% - 2px) }\n"
          + "@media screen and (min-width: 40em) { .b { display: grid; grid-template-columns: repeat(2, 1fr) } }\n"
          + "@font-face { font-family: f; src: url(f.woff2) format(\"woff2\") }\n"
          + "@keyframes k { from { opacity: 0 } to { opacity: 1 } }\n").getBytes(java.nio.charset.StandardCharsets.UTF_8));
      run("css", sheet.getFileName().toString(), sheet.toFile(), OutputStream.nullOutputStream());
    } finally {
      java.nio.file.Files.deleteIfExists(sheet);
    }
  }

  @Override
  public int run(String check, String typed, File file, OutputStream out) throws Exception {
    if (!check.equals("css")) return Server.DECLINE;
    int status = CssCheck.check(typed, file, out, false);
    out.flush();
    return status;
  }
}
