#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace kelvardo {

/// A live view at a terminal: writes `draw()` to `out`, then every `period`
/// moves back over it and writes it afresh, until a key arrives on the
/// terminal `in_fd` (which is read without echo meanwhile and handed back in
/// the mode it had). The key is consumed; the last drawing stays on screen
/// with the cursor below it, where the next prompt goes.
void WatchUntilKey(int in_fd, std::ostream& out, const std::function<std::string()>& draw,
                   std::chrono::milliseconds period = std::chrono::seconds(1));

/// How many screen rows `text` (whole lines) takes on a terminal `columns`
/// wide, where a longer line wraps; colour sequences take no room, and 0
/// columns means no wrapping.
long ScreenRows(std::string_view text, int columns);

/// The line under a live view.
inline constexpr const char* kWatchFooter = "(press any key to stop watching)\n";

}  // namespace kelvardo
