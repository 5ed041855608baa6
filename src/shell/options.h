#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command.h"

namespace shell {

/// Where option parsing stopped.
struct OptionsEnd {
  std::size_t next = 0;        // index of the first word after the options
  bool saw_dashes = false;     // the options were ended by "--"
};

/// Parses the options at the front of `words[pos...]` into `values` (every
/// option starts at its default). Parsing stops at the first word that does
/// not begin with "-", or just after "--". `end` tells where it stopped.
Failure ParseOptions(const std::vector<Option>& options, const std::vector<std::string>& words,
                     std::size_t pos, Values& values, OptionsEnd* end = nullptr);

/// A decimal signed 32-bit integer: an optional sign, then digits only.
std::optional<int32_t> ParseInt32(std::string_view text);

/// The on/off value of an inline switch value, if it is one.
std::optional<bool> ParseSwitch(std::string_view text);

}  // namespace shell
