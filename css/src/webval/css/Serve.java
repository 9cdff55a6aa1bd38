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
  public int run(String check, String typed, File file, OutputStream out) throws Exception {
    if (!check.equals("css")) return Server.DECLINE;
    int status = CssCheck.check(typed, file, out, false);
    out.flush();
    return status;
  }
}
