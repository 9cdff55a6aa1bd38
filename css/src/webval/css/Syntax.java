package webval.css;

import java.util.ArrayList;
import java.util.List;

/** The tree the parser makes: component values, declarations and rules. */
final class Syntax {
  private Syntax() {}

  /** A token, or a function or simple block with what it holds. */
  static final class Value {
    final Token token;
    /** What a function or block holds; null for a plain token. */
    final List<Value> children;
    /** False when the sheet ended before the function or block was closed. */
    boolean closed = true;
    /** Offset just past the closing token, or past the token itself. */
    int end;

    Value(Token token, List<Value> children) {
      this.token = token;
      this.children = children;
      this.end = token.end;
    }

    boolean isFunction() {
      return token.type == Token.FUNCTION;
    }

    boolean isFunction(String name) {
      return token.type == Token.FUNCTION && token.value.equalsIgnoreCase(name);
    }

    boolean isBlock(int openType) {
      return children != null && token.type == openType;
    }

    int type() {
      return token.type;
    }
  }

  /** Whether the list ends in a function or block that the end of the sheet left open. */
  static boolean endsOpen(List<Value> values) {
    return !values.isEmpty() && !values.get(values.size() - 1).closed;
  }

  /** A rule's contents: declarations and rules in the order they came. */
  static final class Block {
    final Token open;
    final List<Object> items = new ArrayList<Object>();
    boolean closed = true;

    Block(Token open) {
      this.open = open;
    }
  }

  static final class Declaration {
    final Token name;
    final List<Value> value;
    /** Where its "!important" starts, or -1. */
    final int importantAt;

    Declaration(Token name, List<Value> value, int importantAt) {
      this.name = name;
      this.value = value;
      this.importantAt = importantAt;
    }
  }

  static class Rule {
    final List<Value> prelude;
    Block block;

    Rule(List<Value> prelude) {
      this.prelude = prelude;
    }
  }

  static final class QualifiedRule extends Rule {
    /** Where the prelude starts: its first token that is not white space. */
    final int start;

    QualifiedRule(List<Value> prelude, int start) {
      super(prelude);
      this.start = start;
    }
  }

  static final class AtRule extends Rule {
    final Token name;

    AtRule(Token name, List<Value> prelude) {
      super(prelude);
      this.name = name;
    }
  }
}
