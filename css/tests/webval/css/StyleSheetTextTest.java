package webval.css;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.Test;

class StyleSheetTextTest {
  /** The runtime's decoder: what a sheet's text must be, U+FFFD for each ill-formed part. */
  private static char[] reference(byte[] bytes) {
    try {
      CharBuffer text = StandardCharsets.UTF_8.newDecoder().onMalformedInput(CodingErrorAction.REPLACE)
          .onUnmappableCharacter(CodingErrorAction.REPLACE).decode(ByteBuffer.wrap(bytes));
      char[] chars = new char[text.remaining()];
      text.get(chars);
      return chars;
    } catch (CharacterCodingException e) {
      throw new AssertionError(e);
    }
  }

  private static byte[] bytes(int... values) {
    byte[] b = new byte[values.length];
    for (int i = 0; i < values.length; i++) b[i] = (byte) values[i];
    return b;
  }

  @Test
  void decodesAsTheRuntimeDoesOnEveryKindOfBadSequence() {
    byte[][] cases = {
      bytes('a', 0xC3, 0xA9, 'b'),              // é
      bytes(0xE2, 0x82, 0xAC),                  // €
      bytes(0xF0, 0x9F, 0x98, 0x80, 'x'),       // a code point past U+FFFF
      bytes(0x80), bytes(0xBF, 'a'),            // continuation bytes alone
      bytes(0xC0, 0xAF), bytes(0xC1, 0xBF),     // overlong two-byte forms
      bytes(0xE0, 0x80, 0xAF),                  // overlong three-byte form
      bytes(0xED, 0xA0, 0x80),                  // a surrogate
      bytes(0xF4, 0x90, 0x80, 0x80),            // past U+10FFFF
      bytes(0xF5, 0x80), bytes('a', 0xFF, 0xFE, 'a'),  // bytes that never lead
      bytes('a', 0xE2, 0x82),                   // cut short at the end
      bytes(0xE2, 0x82, 'a', 0xF0, 0x9F, 0x98), // cut short in the middle and at the end
      bytes(0xC3, 0xC3, 0xA9),                  // a lead byte followed by another
    };
    for (byte[] c : cases) {
      assertArrayEquals(reference(c), StyleSheetText.decodeChars(c, new ArrayList<Finding>()),
          java.util.Arrays.toString(c));
    }
  }

  @Test
  void decodesRandomBytesAsTheRuntimeDoes() {
    Random random = new Random(20261220);
    int[] pool = {'a', '\n', ' ', 0x80, 0x9F, 0xA0, 0xBF, 0xC2, 0xC3, 0xDF, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int round = 0; round < 20000; round++) {
      byte[] b = new byte[1 + random.nextInt(12)];
      for (int i = 0; i < b.length; i++) b[i] = (byte) pool[random.nextInt(pool.length)];
      // No byte order mark and no @charset rule: these bytes are read as UTF-8.
      if ((b[0] & 0xFF) == 0xEF || (b[0] & 0xFF) == 0xFE || (b[0] & 0xFF) == 0xFF) b[0] = 'a';
      assertArrayEquals(reference(b), StyleSheetText.decodeChars(b, new ArrayList<Finding>()),
          java.util.Arrays.toString(b));
    }
  }

  @Test
  void theFirstBadByteIsReportedOnceWhereItStands() {
    List<Finding> findings = new ArrayList<Finding>();
    StyleSheetText.decodeChars(bytes('a', '\n', 'b', 'c', 0xFF, 'd', 0xC3), findings);
    assertEquals(1, findings.size());
    assertEquals("2:3:W: bytes that are not valid UTF-8; read as U+FFFD", findings.get(0).afterPath().substring(1));
  }
}
