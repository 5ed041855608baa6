#pragma once

#include <string>
#include <string_view>

namespace shell {

/// `text` wrapped in the terminal colour sequence for `attributes` (such as
/// "33;1") and the reset sequence, or unchanged when `on` is false.
std::string Paint(std::string_view text, std::string_view attributes, bool on);

/// Colour is written only to a terminal whose TERM is not "dumb".
bool ColourWanted(bool stdout_is_terminal, const char* term);

}  // namespace shell
