package webval.css;

import java.util.ArrayList;
import java.util.List;

/**
 * Builds rules and declarations from tokens by the consume steps of the CSS syntax module,
 * nesting included, with its error recovery: what a browser would drop is reported once.
 */
final class Parser {
  /** Deeper blocks than this are reported and skipped, not parsed: the tree stays shallow. */
  static final int MAX_DEPTH = 256;

  private final Tokenizer tokenizer;
  /** Tokens read and not yet let go: {@code count} of them, from the absolute index {@code base} on. */
  private Token[] buffer = new Token[256];
  private int count;
  private int base;
  private final Findings findings;
  private int pos;
  private int depth;
  private boolean tooDeepReported;

  Parser(Tokenizer tokenizer, Findings findings) {
    this.tokenizer = tokenizer;
    this.findings = findings;
  }

  /** The whole sheet at once; the checker takes it a rule at a time instead. */
  static List<Syntax.Rule> parseStyleSheet(String text, Findings findings) {
    Parser p = new Parser(new Tokenizer(text, findings), findings);
    List<Syntax.Rule> rules = new ArrayList<Syntax.Rule>();
    for (Syntax.Rule r = p.nextRule(); r != null; r = p.nextRule()) rules.add(r);
    return rules;
  }

  private Token tokenAt(int i) {
    while (i - base >= count) {
      if (count == buffer.length) buffer = java.util.Arrays.copyOf(buffer, count * 2);
      buffer[count++] = tokenizer.next();
    }
    return buffer[i - base];
  }

  /**
   * The sheet ended with blocks or functions open: one fault, told once, at the innermost open
   * function or bracket, else at the outermost block, unless the tokenizer told it already (an
   * open string, comment or URL).
   */
  private String unclosedMessage;
  private int unclosedAt = -1;

  /** Set once an open function or bracket is told: what it swallowed is why the rest is open. */
  private boolean unclosedInside;

  /**
   * Called innermost first. An open block gives way to the block around it, the outermost; an
   * open function or bracket ("attr(data-x;") stays, as it took the closing tokens of the rest.
   */
  private void unclosed(int at, String message, boolean inside) {
    if (unclosedInside) return;
    unclosedAt = at;
    unclosedMessage = message;
    unclosedInside = inside;
  }

  private void reportUnclosed() {
    Token end = tokenizer.next();
    if (unclosedAt >= 0 && end.flag == 0) findings.error(unclosedAt, unclosedMessage);
  }

  private Token next() {
    return tokenAt(pos);
  }

  private Token consume() {
    Token t = tokenAt(pos);
    if (t.type != Token.EOF) pos++;
    return t;
  }

  /**
   * The next top-level rule of the sheet, or null at its end. Tokens before it are let go, so a
   * large sheet is held one rule at a time.
   */
  Syntax.Rule nextRule() {
    if (pos - base > 4096) {
      // Kept in place: the array grows to the most tokens held at once, and is filled again.
      int done = pos - base;
      System.arraycopy(buffer, done, buffer, 0, count - done);
      java.util.Arrays.fill(buffer, count - done, count, null);
      count -= done;
      base = pos;
    }
    for (;;) {
      Token t = next();
      switch (t.type) {
        case Token.WHITESPACE:
        case Token.CDO:
        case Token.CDC:
          pos++;
          break;
        case Token.EOF:
          if (!ended) {
            ended = true;
            reportUnclosed();
          }
          return null;
        case Token.AT_KEYWORD:
          return consumeAtRule(false);
        case Token.RIGHT_BRACE:
          findings.error(t.start, "unexpected \"}\"");
          pos++;
          break;
        default:
          Syntax.Rule rule = consumeQualifiedRule(false, false);
          if (rule != null) return rule;
      }
    }
  }

  private boolean ended;

  /**
   * A style attribute's text: the contents of a block, read to the end of the text; a "}" there
   * closes nothing and is told.
   */
  List<Object> declarationList() {
    Syntax.Block block = new Syntax.Block(null);
    for (;;) {
      consumeBlockContents(block);
      Token t = next();
      if (t.type == Token.EOF) break;
      findings.error(t.start, "unexpected \"}\"");
      pos++;
    }
    ended = true;
    reportUnclosed();
    return block.items;
  }

  private Syntax.AtRule consumeAtRule(boolean nested) {
    Token name = consume();
    Syntax.AtRule rule = new Syntax.AtRule(name, new ArrayList<Syntax.Value>());
    for (;;) {
      Token t = next();
      switch (t.type) {
        case Token.SEMICOLON:
          pos++;
          return rule;
        case Token.EOF:
          return rule;
        case Token.RIGHT_BRACE:
          if (nested) return rule;
          findings.error(t.start, "unexpected \"}\" in the prelude of @" + name.value);
          pos++;
          break;
        case Token.LEFT_BRACE:
          rule.block = consumeBlock();
          return rule;
        default:
          rule.prelude.add(consumeComponentValue());
      }
    }
  }

  /**
   * A qualified rule; null when there is none, reported. Nested, a ';' ends it without a block
   * (the caller then reports what it had tried first, a declaration).
   */
  private Syntax.QualifiedRule consumeQualifiedRule(boolean nested, boolean stopAtSemicolon) {
    List<Syntax.Value> prelude = new ArrayList<Syntax.Value>();
    int start = next().start;
    boolean strayDeclaration = false;
    for (;;) {
      Token t = next();
      switch (t.type) {
        case Token.EOF:
          // "a:not(.b { ... }": the open function took the "{", and it is what is reported.
          if (!strayDeclaration && !Syntax.endsOpen(prelude)) findings.error(start, "a selector with no \"{\" before the end of the sheet");
          return null;
        case Token.SEMICOLON:
          if (stopAtSemicolon) return null;
          if (!nested && !strayDeclaration && looksLikeDeclaration(prelude)) {
            // A browser reads on to the next block and drops all of it, the rule there too.
            strayDeclaration = true;
            findings.error(start, "a declaration (\"" + prelude.get(0).token.value
                + ":\") cannot stand here, outside a style rule");
          }
          prelude.add(consumeComponentValue());
          break;
        case Token.RIGHT_BRACE:
          if (nested) {
            findings.error(start, "a selector with no \"{\" before this rule's \"}\"");
            return null;
          }
          findings.error(t.start, "unexpected \"}\"");
          pos++;
          break;
        case Token.LEFT_BRACE:
          Syntax.QualifiedRule rule = new Syntax.QualifiedRule(prelude, start);
          rule.block = consumeBlock();
          return strayDeclaration ? null : rule;
        default:
          prelude.add(consumeComponentValue());
      }
    }
  }

  /** A '{' block: its declarations and rules, to the matching '}'. */
  private Syntax.Block consumeBlock() {
    Token open = consume();
    Syntax.Block block = new Syntax.Block(open);
    if (depth >= MAX_DEPTH) {
      tooDeep(open);
      block.closed = skipToClose(Token.RIGHT_BRACE);
      return block;
    }
    depth++;
    consumeBlockContents(block);
    depth--;
    if (next().type == Token.RIGHT_BRACE) {
      pos++;
    } else {
      block.closed = false;
      unclosed(open.start, "unclosed block: this \"{\" has no \"}\"", false);
    }
    return block;
  }

  private void consumeBlockContents(Syntax.Block block) {
    for (;;) {
      Token t = next();
      switch (t.type) {
        case Token.WHITESPACE:
        case Token.SEMICOLON:
          pos++;
          break;
        case Token.EOF:
        case Token.RIGHT_BRACE:
          return;
        case Token.AT_KEYWORD:
          block.items.add(consumeAtRule(true));
          break;
        default:
          if (t.isDelim('*') && tokenAt(pos + 1).type == Token.IDENT) {
            // "*zoom: 1", the old hack for one browser that all others drop on purpose.
            consumeRemnantsOfBadDeclaration();
            break;
          }
          int mark = pos;
          int count = findings.size();
          Object declaration = consumeDeclaration();
          if (declaration instanceof Syntax.Declaration) {
            block.items.add(declaration);
            break;
          }
          // Not a declaration: perhaps a nested rule.
          pos = mark;
          findings.truncate(count);
          Syntax.QualifiedRule rule = consumeQualifiedRuleQuietly();
          if (rule != null) {
            block.items.add(rule);
            break;
          }
          // Neither: say what was wrong with it as a declaration.
          pos = mark;
          findings.truncate(count);
          Token where = (Token) declaration;
          // "#zoom: 1", the same hack as "*zoom" (not a nested "#id:hover { }", tried above).
          if (!(t.type == Token.HASH && t.flag != 0 && afterSpace(pos + 1).type == Token.COLON))
            findings.error(where.start, declarationProblem(where));
          consumeRemnantsOfBadDeclaration();
      }
    }
  }

  /** The first token from {@code i} on that is not white space. */
  private Token afterSpace(int i) {
    while (tokenAt(i).type == Token.WHITESPACE) i++;
    return tokenAt(i);
  }

  /** A nested rule attempt, which ends at a ';' with nothing reported. */
  private Syntax.QualifiedRule consumeQualifiedRuleQuietly() {
    int mark = pos;
    // Look ahead for the '{' before any ';' or '}' at this level.
    int level = 0;
    for (int i = pos;; i++) {
      int type = tokenAt(i).type;
      // The sheet's end closes whatever is open: never look past it.
      if (type == Token.EOF) return null;
      if (type == Token.LEFT_PAREN || type == Token.LEFT_BRACKET || type == Token.FUNCTION) level++;
      else if ((type == Token.RIGHT_PAREN || type == Token.RIGHT_BRACKET) && level > 0) level--;
      else if (level == 0 && type == Token.LEFT_BRACE) break;
      else if (level == 0 && (type == Token.SEMICOLON || type == Token.RIGHT_BRACE || type == Token.EOF))
        return null;
    }
    pos = mark;
    return consumeQualifiedRule(true, true);
  }

  private static boolean looksLikeDeclaration(List<Syntax.Value> prelude) {
    int i = 0;
    if (prelude.isEmpty() || prelude.get(0).type() != Token.IDENT) return false;
    i++;
    while (i < prelude.size() && prelude.get(i).type() == Token.WHITESPACE) i++;
    return i < prelude.size() && prelude.get(i).type() == Token.COLON;
  }

  private String declarationProblem(Token where) {
    if (where.type == Token.IDENT) return "expected \":\" after \"" + where.value + "\"";
    return "unexpected " + Values.describe(where) + ": expected a property name";
  }


  /**
   * A declaration, or (when the tokens do not make one) the token at which it failed. A value
   * holding a '{' block is not a declaration in a rule that may nest rules.
   */
  private Object consumeDeclaration() {
    Token name = next();
    if (name.type != Token.IDENT) return name;
    pos++;
    while (next().type == Token.WHITESPACE) pos++;
    if (next().type != Token.COLON) return name;
    pos++;
    List<Syntax.Value> value = new ArrayList<Syntax.Value>();
    for (;;) {
      int type = next().type;
      if (type == Token.SEMICOLON) {
        pos++;
        break;
      }
      if (type == Token.RIGHT_BRACE || type == Token.EOF) break;
      value.add(consumeComponentValue());
    }
    int importantAt = -1;
    int last = lastSignificant(value);
    if (last >= 1 && value.get(last).token.isIdent("important")) {
      int bang = last - 1;
      while (bang >= 0 && value.get(bang).type() == Token.WHITESPACE) bang--;
      if (bang >= 0 && value.get(bang).token.isDelim('!')) {
        importantAt = value.get(bang).token.start;
        value = new ArrayList<Syntax.Value>(value.subList(0, bang));
      }
    }
    trimWhitespace(value);
    boolean custom = name.value.startsWith("--");
    if (!custom) {
      for (Syntax.Value v : value) if (v.isBlock(Token.LEFT_BRACE)) return name;
    }
    return new Syntax.Declaration(name, value, importantAt);
  }

  private static int lastSignificant(List<Syntax.Value> value) {
    int i = value.size() - 1;
    while (i >= 0 && value.get(i).type() == Token.WHITESPACE) i--;
    return i;
  }

  private static void trimWhitespace(List<Syntax.Value> value) {
    while (!value.isEmpty() && value.get(value.size() - 1).type() == Token.WHITESPACE)
      value.remove(value.size() - 1);
    while (!value.isEmpty() && value.get(0).type() == Token.WHITESPACE) value.remove(0);
  }

  private void consumeRemnantsOfBadDeclaration() {
    for (;;) {
      int type = next().type;
      if (type == Token.SEMICOLON) {
        pos++;
        return;
      }
      if (type == Token.RIGHT_BRACE || type == Token.EOF) return;
      consumeComponentValue();
    }
  }

  private Syntax.Value consumeComponentValue() {
    Token t = next();
    switch (t.type) {
      case Token.LEFT_BRACE:
        return consumeSimpleBlock(Token.RIGHT_BRACE);
      case Token.LEFT_BRACKET:
        return consumeSimpleBlock(Token.RIGHT_BRACKET);
      case Token.LEFT_PAREN:
      case Token.FUNCTION:
        return consumeSimpleBlock(Token.RIGHT_PAREN);
      default:
        pos++;
        return new Syntax.Value(t, null);
    }
  }

  private Syntax.Value consumeSimpleBlock(int closeType) {
    Token open = consume();
    Syntax.Value block = new Syntax.Value(open, new ArrayList<Syntax.Value>());
    if (depth >= MAX_DEPTH) {
      tooDeep(open);
      block.closed = skipToClose(closeType);
      block.end = tokenAt(pos - 1).end;
      return block;
    }
    depth++;
    for (;;) {
      Token t = next();
      if (t.type == closeType) {
        pos++;
        block.end = t.end;
        break;
      }
      if (t.type == Token.EOF) {
        block.closed = false;
        block.end = t.end;
        unclosed(open.start, "unclosed " + opening(open) + ": no \"" + closing(closeType)
            + "\" before the end of the sheet", closeType != Token.RIGHT_BRACE);
        break;
      }
      block.children.add(consumeComponentValue());
    }
    depth--;
    return block;
  }

  private static String opening(Token open) {
    switch (open.type) {
      case Token.FUNCTION:
        return "\"" + open.value + "(\"";
      case Token.LEFT_BRACKET:
        return "\"[\"";
      case Token.LEFT_BRACE:
        return "\"{\"";
      default:
        return "\"(\"";
    }
  }

  private static char closing(int closeType) {
    return closeType == Token.RIGHT_PAREN ? ')' : closeType == Token.RIGHT_BRACKET ? ']' : '}';
  }

  private void tooDeep(Token open) {
    if (!tooDeepReported) {
      tooDeepReported = true;
      findings.error(open.start, "blocks nested more than " + MAX_DEPTH + " deep; the inside is not checked");
    }
  }

  /** Skips past the token that closes the one just consumed, counting nesting; false at EOF. */
  private boolean skipToClose(int closeType) {
    int level = 1;
    for (;;) {
      Token t = consume();
      switch (t.type) {
        case Token.EOF:
          return false;
        case Token.LEFT_BRACE:
        case Token.LEFT_BRACKET:
        case Token.LEFT_PAREN:
        case Token.FUNCTION:
          level++;
          break;
        case Token.RIGHT_BRACE:
        case Token.RIGHT_BRACKET:
        case Token.RIGHT_PAREN:
          if (--level == 0) return true;
          break;
        default:
          break;
      }
    }
  }
}
