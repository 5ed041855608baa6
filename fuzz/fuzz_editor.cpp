// Feeds arbitrary bytes, in pieces of varying size, through the key decoder
// into the line editor core, accepting lines into the history as the shell
// does. Checks that the cursor always stands inside the line on a character
// boundary, that the line stays valid UTF-8 and that drawing never fails.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <utf8proc.h>

#include "lineedit/editor.h"
#include "lineedit/keys.h"

namespace {

constexpr size_t kLongestLine = 16 * 1024;

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_editor: %s\n", what);
    std::abort();
  }
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    utf8proc_int32_t c = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &c);
    if (n <= 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

std::vector<std::string> Complete(std::string_view before) {
  static const std::vector<std::string> words = {"start ", "stop ", "set-ip ", "smartcity ",
                                                 "smartfarm ", "list-simulators ", "help "};
  size_t space = before.find_last_of(' ');
  std::string_view last = space == std::string_view::npos ? before : before.substr(space + 1);
  std::vector<std::string> out;
  for (const std::string& w : words) {
    if (w.starts_with(last)) out.push_back(w);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  lineedit::Editor editor;
  editor.SetCompleter(Complete);
  editor.SetWidth(data[0] % 100);
  editor.Begin("kelvardo> ");
  lineedit::KeyDecoder decoder;
  const size_t piece = 1 + data[1] % 16;
  std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t keys = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    for (const lineedit::KeyPress& key : decoder.Feed(bytes.substr(at, piece))) {
      lineedit::Action action = editor.Apply(key);
      Require(editor.cursor() <= editor.buffer().size(), "cursor past the end of the line");
      Require(ValidUtf8(editor.buffer()), "line is not valid UTF-8");
      Require(ValidUtf8(editor.buffer().substr(0, editor.cursor())), "cursor inside a character");
      if (++keys % 8 == 0 || action != lineedit::Action::kNone) {
        lineedit::Screen screen = editor.Draw();
        Require(screen.cursor_line < screen.lines.size(), "cursor below the drawn lines");
        Require(screen.cursor_column >= 0, "cursor left of the screen");
      }
      // Kill and yank can double the line with every few keys; past a
      // size no operator types, more of the same finds nothing new.
      if (editor.buffer().size() > kLongestLine) return 0;
      if (action == lineedit::Action::kLine) editor.AddHistory(editor.buffer());
      if (action != lineedit::Action::kNone) editor.Begin("kelvardo> ");
    }
  }
  decoder.Flush();
  return 0;
}
