#include "catalogue.h"

#include <array>
#include <cstddef>
#include <utility>

#include "catalogue/list.h"
#include "kelvardo/catalogue.h"

namespace bench {

namespace {

/// The body of one document of the catalogue's simulator at `I`.
template <std::size_t I>
std::string Body() {
  return kelvardo::Catalogue()[I].draw().body;
}

#define KELVARDO_TARGET_ID(name, Class) #Class,
constexpr const char* kTargetIds[] = {KELVARDO_SIMULATORS(KELVARDO_TARGET_ID)};
#undef KELVARDO_TARGET_ID

template <std::size_t... I>
constexpr std::array<Entry, sizeof...(I)> Entries(std::index_sequence<I...>) {
  // The pack expansion yields one Entry per index, in registry order.
  return {Entry{kTargetIds[I], &Body<I>}...};
}

constexpr auto kEntries = Entries(std::make_index_sequence<std::size(kTargetIds)>());

}  // namespace

const std::span<const Entry> kCatalogue = kEntries;

}  // namespace bench
