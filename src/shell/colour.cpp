/*
 * Wraps text in terminal colour and reset sequences, and allows colour only on a terminal whose
 * TERM is not "dumb".
 */
#include "shell/colour.h"

namespace shell {

std::string Paint(std::string_view text, std::string_view attributes, bool on) {
  if (!on) return std::string(text);
  std::string painted = "\x1b[";
  painted += attributes;
  painted += 'm';
  painted += text;
  painted += "\x1b[0m";
  return painted;
}

bool ColourWanted(bool stdout_is_terminal, const char* term) {
  // A null TERM counts as empty.
  return stdout_is_terminal && std::string_view(term ? term : "") != "dumb";
}

}  // namespace shell
