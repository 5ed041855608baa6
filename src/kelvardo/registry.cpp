#include "kelvardo/registry.h"

#include <string_view>

#include "catalogue/headers.h"

namespace kelvardo {

// Scripts and the collector know each simulator by its class name, which
// therefore has to be the target id its documents carry.
#define KELVARDO_CHECK_TARGET_ID(name, Class)                                        \
  static_assert(std::string_view(name::kIdentity.TargetID) == std::string_view(#Class), \
                #name ": the class name in src/simulators.txt is not the target id");
KELVARDO_SIMULATORS(KELVARDO_CHECK_TARGET_ID)
#undef KELVARDO_CHECK_TARGET_ID

void FileSimulators(Registry& registry) {
#define KELVARDO_FILE_SIMULATOR(name, Class) registry.Add(#name, name::New##Class());
  KELVARDO_SIMULATORS(KELVARDO_FILE_SIMULATOR)
#undef KELVARDO_FILE_SIMULATOR
}

}  // namespace kelvardo
