package webval.css;

import java.util.Arrays;

/** The decoded text of a sheet, and the line and column of any offset in it. */
final class Source {
  final String text;
  private final int[] lineStarts;

  Source(String text) {
    this.text = text;
    int[] starts = new int[64];
    int count = 0;
    starts[count++] = 0;
    char[] chars = text.toCharArray();
    int n = chars.length;
    for (int i = 0; i < n; i++) {
      char c = chars[i];
      if (c == '\n' || c == '\f' || (c == '\r' && (i + 1 >= n || chars[i + 1] != '\n'))) {
        if (count == starts.length) starts = Arrays.copyOf(starts, count * 2);
        starts[count++] = i + 1;
      }
    }
    lineStarts = Arrays.copyOf(starts, count);
  }

  int line(int offset) {
    int at = Arrays.binarySearch(lineStarts, offset);
    return (at >= 0 ? at : -at - 2) + 1;
  }

  int column(int offset) {
    return offset - lineStarts[line(offset) - 1] + 1;
  }

  String slice(int start, int end) {
    return text.substring(start, Math.min(end, text.length()));
  }
}
