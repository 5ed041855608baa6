#include "kelvardo/catalogue.h"

#include "catalogue/headers.h"

namespace kelvardo {

namespace {

/// One document of the simulator whose class is `C`, drawn by the function its
/// run loop ticks with. A simulator missing here fails to link.
template <class C>
framework::Encoded Draw();

/// Most simulators tick with the plain draw: one reading, their identity, encoded.
#define KELVARDO_PLAIN_DRAW(name, Class, generate)                     \
  template <>                                                           \
  framework::Encoded Draw<name::Class>() {                              \
    return framework::DrawAndEncode<&name::generate, name::kIdentity>(); \
  }
KELVARDO_PLAIN_DRAW(researchlab, ResearchLab, generateEngineeringData)
KELVARDO_PLAIN_DRAW(smartbuilding, SmartBuilding, generateData)
KELVARDO_PLAIN_DRAW(smartfarm, SmartFarm, generateData)
KELVARDO_PLAIN_DRAW(smartlogistics, SmartLogistics, generateData)
KELVARDO_PLAIN_DRAW(smartretail, SmartRetail, generateData)
KELVARDO_PLAIN_DRAW(smartcity, SmartCity, generateData)
KELVARDO_PLAIN_DRAW(disasterrecovery, DisasterRecovery, generateData)
KELVARDO_PLAIN_DRAW(smartconstruction, SmartConstruction, generateData)
KELVARDO_PLAIN_DRAW(datacenterlab, DatacenterLab, generateData)
KELVARDO_PLAIN_DRAW(renewableenergy, RenewableEnergy, generateData)
KELVARDO_PLAIN_DRAW(solarfarm, SolarFarm, generateData)
KELVARDO_PLAIN_DRAW(foodwarehouse, FoodWarehouse, generateData)
#undef KELVARDO_PLAIN_DRAW

/// The factory completes its reading (the OEE product) before encoding.
template <>
framework::Encoded Draw<smartfactory::SmartFactory>() {
  return smartfactory::Tick();
}

#define KELVARDO_ENTRY(name, Class) \
  {#name, #Class, &Draw<name::Class>, []() -> std::unique_ptr<framework::DataGenerator> { return name::New##Class(); }},
const CatalogueEntry kEntries[] = {KELVARDO_SIMULATORS(KELVARDO_ENTRY)};
#undef KELVARDO_ENTRY

}  // namespace

std::span<const CatalogueEntry> Catalogue() { return kEntries; }

const CatalogueEntry* FindInCatalogue(std::string_view name) {
  for (const CatalogueEntry& entry : kEntries) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace kelvardo
