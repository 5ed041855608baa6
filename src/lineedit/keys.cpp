#include "lineedit/keys.h"

namespace lineedit {
namespace {

constexpr char kEsc = '\x1b';

/// Appends printable text, merging it with a text key just before.
void PushText(std::vector<KeyPress>& out, std::string_view text) {
  if (!out.empty() && out.back().key == Key::kText) {
    out.back().text.append(text);
    return;
  }
  out.push_back({Key::kText, 0, std::string(text)});
}

void Push(std::vector<KeyPress>& out, Key key) { out.push_back({key, 0, {}}); }

/// Bytes a UTF-8 sequence with this lead byte has, or 0 for an invalid lead.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

/// Whether `second` may follow `lead`: rules out overlong forms, UTF-16
/// surrogates and code points above U+10FFFF, which are not UTF-8 either.
bool Utf8SecondByteFits(unsigned char lead, unsigned char second) {
  if (lead == 0xe0) return second >= 0xa0;
  if (lead == 0xed) return second <= 0x9f;
  if (lead == 0xf0) return second >= 0x90;
  if (lead == 0xf4) return second <= 0x8f;
  return true;
}

/// The key of a CSI sequence with parameters `params` and final byte `final`.
bool CsiKey(std::string_view params, char final, Key* key) {
  bool ctrl = params == "1;5" || params == "5";
  bool plain = params.empty() || params == "1";
  switch (final) {
    case 'A': *key = Key::kUp; return plain;
    case 'B': *key = Key::kDown; return plain;
    case 'C': *key = ctrl ? Key::kWordRight : Key::kRight; return plain || ctrl;
    case 'D': *key = ctrl ? Key::kWordLeft : Key::kLeft; return plain || ctrl;
    case 'H': *key = Key::kHome; return plain;
    case 'F': *key = Key::kEnd; return plain;
    case 'Z': *key = Key::kBackTab; return params.empty();
    case '~':
      if (params == "1" || params == "7") *key = Key::kHome;
      else if (params == "4" || params == "8") *key = Key::kEnd;
      else if (params == "3") *key = Key::kDelete;
      else return false;
      return true;
    default: return false;
  }
}

/// The key of ESC O and `c` (the application-mode cursor keys).
bool Ss3Key(char c, Key* key) {
  switch (c) {
    case 'A': *key = Key::kUp; return true;
    case 'B': *key = Key::kDown; return true;
    case 'C': *key = Key::kRight; return true;
    case 'D': *key = Key::kLeft; return true;
    case 'H': *key = Key::kHome; return true;
    case 'F': *key = Key::kEnd; return true;
    default: return false;
  }
}

/// The key of ESC followed by `c` (Alt and a key).
bool AltKey(char c, Key* key) {
  switch (c) {
    case 'b': case 'B': *key = Key::kWordLeft; return true;
    case 'f': case 'F': *key = Key::kWordRight; return true;
    case 'd': case 'D': *key = Key::kKillWordRight; return true;
    case '\x7f': case '\x08': *key = Key::kKillWordLeft; return true;
    default: return false;
  }
}

}  // namespace

std::vector<KeyPress> KeyDecoder::Feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::vector<KeyPress> out;
  size_t done = 0, used = 0;
  while (done < buffer_.size() && (used = DecodeOne(std::string_view(buffer_).substr(done), out)) > 0) done += used;
  buffer_.erase(0, done);
  return out;
}

size_t KeyDecoder::DecodeOne(std::string_view b, std::vector<KeyPress>& out) {
  auto c = static_cast<unsigned char>(b[0]);
  if (c == kEsc) {
    if (b.size() < 2) return 0;
    Key key;
    if (b[1] == '[') {
      // CSI: parameter bytes, then one final byte.
      size_t i = 2;
      while (i < b.size() && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) ++i;
      if (i == b.size()) return i > 18 ? i : 0;  // absurdly long parameters are dropped
      if (CsiKey(b.substr(2, i - 2), b[i], &key)) Push(out, key);
      return i + 1;
    }
    if (b[1] == 'O') {
      if (b.size() < 3) return 0;
      if (Ss3Key(b[2], &key)) Push(out, key);
      return 3;
    }
    if (b[1] == kEsc) return 1;  // the first Escape stands alone
    if (AltKey(b[1], &key)) Push(out, key);
    return 2;
  }
  if (c == 0x7f || c == 0x08) {
    Push(out, Key::kBackspace);
    return 1;
  }
  if (c == '\t') {
    Push(out, Key::kTab);
    return 1;
  }
  if (c == '\r' || c == '\n') {
    Push(out, Key::kEnter);
    return 1;
  }
  if (c >= 0x01 && c <= 0x1a) {
    out.push_back({Key::kCtrl, static_cast<char>('a' + c - 1), {}});
    return 1;
  }
  if (c < 0x20) return 1;  // other control bytes mean nothing here
  size_t len = Utf8Length(c);
  if (len == 0) return 1;
  if (b.size() < len) {
    for (size_t i = 1; i < b.size(); ++i) {
      if ((static_cast<unsigned char>(b[i]) & 0xc0) != 0x80) return 1;
    }
    return 0;
  }
  for (size_t i = 1; i < len; ++i) {
    if ((static_cast<unsigned char>(b[i]) & 0xc0) != 0x80) return 1;
  }
  if (!Utf8SecondByteFits(c, static_cast<unsigned char>(b[1]))) return 1;
  PushText(out, b.substr(0, len));
  return len;
}

}  // namespace lineedit
