// SPDX-License-Identifier: MIT
// Making text from files printable on a terminal.
#include "kwplay/printable_text.h"

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

bool Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the front of `text` (2 to 4), or
// 0 when its first byte does not begin one.
size_t SequenceLength(std::string_view text) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (!Continuation(at(i))) return 0;
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) AppendEscaped(out, byte);
      else out += static_cast<char>(byte);
      text.remove_prefix(1);
      continue;
    }
    const size_t length = SequenceLength(text);
    if (length == 0) {
      AppendEscaped(out, byte);
      text.remove_prefix(1);
      continue;
    }
    // U+0080 to U+009F: a terminal may take them as controls (0x9B is CSI).
    const bool control = byte == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F;
    for (size_t i = 0; i < length; ++i) {
      if (control) AppendEscaped(out, static_cast<unsigned char>(text[i]));
      else out += text[i];
    }
    text.remove_prefix(length);
  }
  return out;
}
