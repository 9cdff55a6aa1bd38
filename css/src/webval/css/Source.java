package webval.css;

import java.util.Arrays;

/** The decoded text of a sheet, and the line and column of any offset in it. */
final class Source {
  /** The text, shared with the tokenizer: one copy of a large sheet. */
  final char[] chars;
  /** Found on first use: a sheet without findings never needs them. */
  private int[] lineStarts;

  Source(String text) {
    this(text.toCharArray());
  }

  Source(char[] chars) {
    this.chars = chars;
  }

  // Findings are placed from several threads on a large sheet.
  private synchronized int[] lineStarts() {
    if (lineStarts != null) return lineStarts;
    int[] starts = new int[64];
    int count = 0;
    starts[count++] = 0;
    int n = chars.length;
    for (int i = 0; i < n; i++) {
      char c = chars[i];
      // One comparison for nearly every character: the line breaks are all below '\r' + 1.
      if (c > '\r') continue;
      if (c == '\n' || c == '\f' || (c == '\r' && (i + 1 >= n || chars[i + 1] != '\n'))) {
        if (count == starts.length) starts = Arrays.copyOf(starts, count * 2);
        starts[count++] = i + 1;
      }
    }
    lineStarts = Arrays.copyOf(starts, count);
    return lineStarts;
  }

  int line(int offset) {
    int at = Arrays.binarySearch(lineStarts(), offset);
    return (at >= 0 ? at : -at - 2) + 1;
  }

  int column(int offset) {
    return offset - lineStarts()[line(offset) - 1] + 1;
  }

  String slice(int start, int end) {
    return new String(chars, start, Math.min(end, chars.length) - start);
  }
}
