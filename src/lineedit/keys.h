#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lineedit {

/// What a key (or a run of typed characters) asks the editor to do.
enum class Key {
  kText,          // printable characters, in `text`
  kCtrl,          // Ctrl and the letter in `ctrl` ('a'..'z')
  kEnter,
  kTab,
  kBackTab,       // Shift-Tab
  kBackspace,
  kDelete,
  kLeft,
  kRight,
  kUp,
  kDown,
  kHome,
  kEnd,
  kWordLeft,       // Alt-B, Ctrl-Left
  kWordRight,      // Alt-F, Ctrl-Right
  kKillWordLeft,   // Alt-Backspace
  kKillWordRight,  // Alt-D
};

struct KeyPress {
  Key key = Key::kText;
  char ctrl = 0;
  std::string text;

  bool operator==(const KeyPress&) const = default;
};

/// Turns the bytes a terminal sends into key presses. Escape sequences and
/// UTF-8 characters split across reads are held until they are complete;
/// unknown sequences and invalid bytes are dropped.
class KeyDecoder {
 public:
  /// Adds `bytes` and returns the keys completed by them.
  std::vector<KeyPress> Feed(std::string_view bytes);

  /// True while an incomplete sequence waits for more bytes.
  bool pending() const { return !buffer_.empty(); }

  /// Gives up on the incomplete sequence (a lone Escape press, say).
  void Flush() { buffer_.clear(); }

 private:
  /// Decodes one key from the front of `b`; returns the bytes used, or 0
  /// when more bytes are needed.
  static size_t DecodeOne(std::string_view b, std::vector<KeyPress>& out);

  std::string buffer_;
};

}  // namespace lineedit
