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
import java.util.Arrays;
import java.util.List;

/** A style sheet's bytes as text: UTF-8 unless a byte order mark or an @charset rule says otherwise. */
final class StyleSheetText {
  private StyleSheetText() {}

  /**
   * Decodes {@code bytes} into the array the tokenizer reads, with no String made on the way;
   * what is odd about the encoding is added to {@code findings}.
   */
  static char[] decodeChars(byte[] bytes, List<Finding> findings) {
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
    if (charset == StandardCharsets.UTF_8) return decodeUtf8(bytes, skip, findings);
    return decodeFrom(bytes, skip, charset, findings).toCharArray();
  }

  /**
   * UTF-8 in one plain loop: before the JIT has run, this is several times faster than the
   * runtime's decoder on a sheet with non-ASCII text. At the first ill-formed byte the runtime's
   * decoder takes over, and says where it was.
   */
  private static char[] decodeUtf8(byte[] bytes, int skip, List<Finding> findings) {
    int n = bytes.length;
    char[] out = new char[n - skip];
    int o = 0;
    int i = skip;
    while (i < n) {
      int b = bytes[i];
      if (b >= 0) {
        out[o++] = (char) b;
        i++;
        continue;
      }
      b &= 0xFF;
      int need;
      if (b >= 0xC2 && b <= 0xDF) need = 1;
      else if (b >= 0xE0 && b <= 0xEF) need = 2;
      else if (b >= 0xF0 && b <= 0xF4) need = 3;
      else return carefully(bytes, skip, findings);
      if (i + need >= n) return carefully(bytes, skip, findings);
      int code = b & (0x3F >> need);
      for (int k = 1; k <= need; k++) {
        int c = bytes[i + k] & 0xFF;
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        int lo = 0x80;
        int hi = 0xBF;
        if (k == 1) {
          if (b == 0xE0) lo = 0xA0;
          else if (b == 0xED) hi = 0x9F;
          else if (b == 0xF0) lo = 0x90;
          else if (b == 0xF4) hi = 0x8F;
        }
        if (c < lo || c > hi) return carefully(bytes, skip, findings);
        code = (code << 6) | (c & 0x3F);
      }
      if (code >= 0x10000) {
        out[o++] = Character.highSurrogate(code);
        out[o++] = Character.lowSurrogate(code);
      } else {
        out[o++] = (char) code;
      }
      i += need + 1;
    }
    return o == out.length ? out : Arrays.copyOf(out, o);
  }

  private static char[] carefully(byte[] bytes, int skip, List<Finding> findings) {
    return decodeFrom(bytes, skip, StandardCharsets.UTF_8, findings).toCharArray();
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
