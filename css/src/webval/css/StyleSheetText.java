package webval.css;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.Charset;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CoderResult;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.IllegalCharsetNameException;
import java.nio.charset.StandardCharsets;
import java.nio.charset.UnsupportedCharsetException;
import java.util.List;

/** A style sheet's bytes as text: UTF-8 unless a byte order mark or an @charset rule says otherwise. */
final class StyleSheetText {
  private StyleSheetText() {}

  /** Decodes {@code bytes}; what is odd about the encoding is added to {@code findings}. */
  static String decode(byte[] bytes, List<Finding> findings) {
    int skip = 0;
    Charset charset = StandardCharsets.UTF_8;
    if (startsWith(bytes, 0xEF, 0xBB, 0xBF)) {
      skip = 3;
    } else if (startsWith(bytes, 0xFE, 0xFF)) {
      skip = 2;
      charset = StandardCharsets.UTF_16BE;
    } else if (startsWith(bytes, 0xFF, 0xFE)) {
      skip = 2;
      charset = StandardCharsets.UTF_16LE;
    } else {
      String declared = declaredCharset(bytes);
      if (declared != null) {
        try {
          charset = Charset.forName(declared);
        } catch (IllegalCharsetNameException | UnsupportedCharsetException e) {
          findings.add(new Finding(1, 1, 'W', "unknown @charset \"" + declared + "\"; read as UTF-8"));
        }
      }
    }
    return decodeFrom(bytes, skip, charset, findings);
  }

  private static boolean startsWith(byte[] bytes, int... prefix) {
    if (bytes.length < prefix.length) return false;
    for (int i = 0; i < prefix.length; i++) if ((bytes[i] & 0xFF) != prefix[i]) return false;
    return true;
  }

  /** The name in a leading {@code @charset "name";}, which must stand at the very start. */
  private static String declaredCharset(byte[] bytes) {
    byte[] head = "@charset \"".getBytes(StandardCharsets.US_ASCII);
    if (bytes.length <= head.length) return null;
    for (int i = 0; i < head.length; i++) if (bytes[i] != head[i]) return null;
    StringBuilder name = new StringBuilder();
    for (int i = head.length; i < bytes.length && i < head.length + 64; i++) {
      if (bytes[i] == '"') return name.toString();
      if (bytes[i] < 0x21 || bytes[i] > 0x7E) return null;
      name.append((char) bytes[i]);
    }
    return null;
  }

  /** Decodes with U+FFFD for bad sequences, and says where the first one was. */
  private static String decodeFrom(byte[] bytes, int skip, Charset charset, List<Finding> findings) {
    if (charset == StandardCharsets.UTF_8) {
      // The common case, well-formed UTF-8, in one step; the careful way only to find a fault.
      String text = new String(bytes, skip, bytes.length - skip, StandardCharsets.UTF_8);
      if (text.indexOf('\uFFFD') < 0) return text;
    }
    CharsetDecoder decoder =
        charset.newDecoder()
            .onMalformedInput(CodingErrorAction.REPORT)
            .onUnmappableCharacter(CodingErrorAction.REPORT);
    ByteBuffer in = ByteBuffer.wrap(bytes, skip, bytes.length - skip);
    CharBuffer out = CharBuffer.allocate((int) ((bytes.length - skip) * (double) decoder.maxCharsPerByte()) + 16);
    boolean reported = false;
    for (;;) {
      CoderResult result = decoder.decode(in, out, true);
      if (result.isUnderflow()) result = decoder.flush(out);
      if (result.isUnderflow()) break;
      if (result.isOverflow()) {
        CharBuffer larger = CharBuffer.allocate(out.capacity() * 2 + 16);
        out.flip();
        larger.put(out);
        out = larger;
        continue;
      }
      if (!reported) {
        reported = true;
        int line = 1;
        int column = 1;
        for (int i = 0; i < out.position(); i++) {
          char c = out.get(i);
          if (c == '\n') {
            line++;
            column = 1;
          } else {
            column++;
          }
        }
        findings.add(new Finding(line, column, 'W',
            "bytes that are not valid " + charset.name() + "; read as U+FFFD"));
      }
      if (out.remaining() < 1) {
        CharBuffer larger = CharBuffer.allocate(out.capacity() * 2 + 16);
        out.flip();
        larger.put(out);
        out = larger;
      }
      out.put('\uFFFD');
      in.position(in.position() + result.length());
    }
    out.flip();
    return out.toString();
  }
}
