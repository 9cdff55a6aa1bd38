package webval.html5;

import java.io.IOException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import webval.css.Embedded;

/**
 * The CSS of a page, checked by css.zip's own checker: the text of each style element as a sheet,
 * the value of each style attribute as declarations. Each finding is placed where its character
 * stands in the page, in the page's lines and in the column the Nu checker counts (UTF-16 units
 * from 1, a tab one of them).
 */
final class PageCss {
  /** What marks the findings about CSS among the page's. */
  static final String PREFIX = "CSS: ";

  private PageCss() {}

  /**
   * One run of CSS text as the page gives it, after its references are decoded: each character
   * with the page offset it comes from; a style element's text, where nothing is decoded, as a
   * plain range of the page.
   */
  static final class Piece {
    final boolean declarations;
    private char[] text;
    private int[] at;
    private int length;
    /** Where a finding past the last character goes: the end of the text in the page. */
    private int end;

    private Piece(boolean declarations) {
      this.declarations = declarations;
    }

    /** Characters added one at a time, each with its own place. */
    static Piece built(boolean declarations) {
      Piece p = new Piece(declarations);
      p.text = new char[16];
      p.at = new int[16];
      return p;
    }

    /** The page's characters from {@code start} to {@code end}, as they stand. */
    static Piece range(char[] page, int start, int end) {
      Piece p = new Piece(false);
      p.text = Arrays.copyOfRange(page, start, end);
      p.length = end - start;
      p.end = end;
      p.base = start;
      return p;
    }

    /** For a range: the page offset of its first character; the map is the identity from there. */
    private int base = -1;

    void add(char c, int pageOffset) {
      if (length == text.length) {
        text = Arrays.copyOf(text, length * 2);
        at = Arrays.copyOf(at, length * 2);
      }
      text[length] = c;
      at[length++] = pageOffset;
    }

    void end(int pageOffset) {
      end = pageOffset;
    }

    int length() {
      return length;
    }

    char[] text() {
      return text.length == length ? text : Arrays.copyOf(text, length);
    }

    int pageOffset(int offset) {
      if (offset >= length) return end;
      return base >= 0 ? base + offset : at[offset];
    }
  }

  /** A finding about the page's CSS, in webval's form after the path, and where it stands. */
  static final class Line {
    final int line;
    final int column;
    final String text;

    Line(int line, int column, String text) {
      this.line = line;
      this.column = column;
      this.text = text;
    }
  }

  /** The page's text: its lines joined by LF, and where each starts. */
  static final class Page {
    final char[] chars;
    final int[] lineStarts;

    Page(char[] chars, int[] lineStarts) {
      this.chars = chars;
      this.lineStarts = lineStarts;
    }

    int line(int offset) {
      int at = Arrays.binarySearch(lineStarts, offset);
      return (at >= 0 ? at : -at - 2) + 1;
    }

    int column(int offset) {
      return offset - lineStarts[line(offset) - 1] + 1;
    }
  }

  /** Whether {@code text} stands in {@code s} at {@code at}. */
  static boolean startsAt(char[] s, int at, String text) {
    if (at < 0 || s.length - at < text.length()) return false;
    for (int i = 0; i < text.length(); i++) if (s[at + i] != text.charAt(i)) return false;
    return true;
  }

  /** Where {@code text} next stands in {@code s} from {@code from} on, or -1. */
  static int indexOf(char[] s, String text, int from) {
    for (int i = Math.max(from, 0); i + text.length() <= s.length; i++) if (startsAt(s, i, text)) return i;
    return -1;
  }

  /** The findings for every piece of CSS in {@code page}, in the order of the page. */
  static List<Line> check(Page page, boolean xml) throws IOException {
    List<Piece> pieces = xml ? XmlStyles.find(page.chars) : HtmlStyles.find(page.chars, null);
    List<Placed> placed = new ArrayList<Placed>();
    for (Piece piece : pieces) {
      if (piece.length() == 0) continue;
      char[] text = piece.text();
      List<Embedded.Found> found = piece.declarations ? Embedded.declarations(text) : Embedded.sheet(text);
      for (Embedded.Found f : found) placed.add(new Placed(piece.pageOffset(f.offset), placed.size(), f));
    }
    Collections.sort(placed);
    List<Line> out = new ArrayList<Line>(placed.size());
    Set<String> told = null;
    for (Placed x : placed) {
      // A warning told once for a sheet is told once for the page.
      if (x.found.once) {
        if (told == null) told = new HashSet<String>();
        if (!told.add(x.found.message)) continue;
      }
      int line = page.line(x.at);
      int column = page.column(x.at);
      out.add(new Line(line, column, line + ":" + column + ":" + x.found.severity + ": " + PREFIX + x.found.message));
    }
    return out;
  }

  /** A finding at its page offset; findings at one place keep the order they were made in. */
  private static final class Placed implements Comparable<Placed> {
    final int at;
    final int order;
    final Embedded.Found found;

    Placed(int at, int order, Embedded.Found found) {
      this.at = at;
      this.order = order;
      this.found = found;
    }

    @Override
    public int compareTo(Placed o) {
      return at != o.at ? Integer.compare(at, o.at) : Integer.compare(order, o.order);
    }
  }
}
