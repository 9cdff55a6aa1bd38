package webval.css;

import java.util.ArrayList;
import java.util.Collections;
import java.util.Comparator;
import java.util.List;

/** What the check found, each at the place of the token it is about. */
final class Findings {
  private final Source source;
  private List<Finding> list = new ArrayList<Finding>();

  Findings(Source source) {
    this.source = source;
  }

  void error(int offset, String message) {
    add(offset, 'E', message);
  }

  void warning(int offset, String message) {
    add(offset, 'W', message);
  }

  /** A warning said once for the sheet, at the first place it is found. */
  void warningOnce(int offset, String message) {
    list.add(new Finding(source.line(offset), source.column(offset), 'W', message, true, offset));
  }

  void add(int offset, char severity, String message) {
    list.add(new Finding(source.line(offset), source.column(offset), severity, message, false, offset));
  }

  /** Findings of the decoding step, which come with their own positions. */
  void addAll(List<Finding> decoded) {
    for (Finding f : decoded) {
      list.add(f);
    }
  }

  /** Drops what was found after the first {@code count} findings. */
  void truncate(int count) {
    while (list.size() > count) list.remove(list.size() - 1);
  }

  /** What is found from now on goes to {@code part}; the caller keeps the parts in sheet order. */
  void collectInto(List<Finding> part) {
    list = part;
  }

  /** The list findings go to now. */
  List<Finding> collected() {
    return list;
  }

  boolean isEmpty() {
    return list.isEmpty();
  }

  int size() {
    return list.size();
  }

  /** In the order of the sheet; findings at one place keep the order they were made in. */
  List<Finding> sorted() {
    return sorted(list);
  }

  static List<Finding> sorted(List<Finding> list) {
    List<Finding> copy = new ArrayList<Finding>(list);
    // A clean sheet loads no comparator.
    if (copy.size() < 2) return copy;
    Collections.sort(copy, new Comparator<Finding>() {
      @Override
      public int compare(Finding a, Finding b) {
        if (a.line != b.line) return Integer.compare(a.line, b.line);
        return Integer.compare(a.column, b.column);
      }
    });
    java.util.Set<String> told = null;
    for (java.util.Iterator<Finding> i = copy.iterator(); i.hasNext();) {
      Finding f = i.next();
      if (!f.once) continue;
      if (told == null) told = new java.util.HashSet<String>();
      if (!told.add(f.message)) i.remove();
    }
    return copy;
  }
}
