#include "kelvardo/catalogue.h"

#include "catalogue/headers.h"

namespace kelvardo {

namespace {

/// One document of the simulator whose class is `C`, drawn by the function its
/// run loop ticks with. A simulator missing here fails to link.
template <class C>
framework::Encoded Draw();

// clang-format off
template <> framework::Encoded Draw<researchlab::ResearchLab>() { return framework::DrawAndEncode<&researchlab::generateEngineeringData, researchlab::kIdentity>(); }
template <> framework::Encoded Draw<smartfactory::SmartFactory>() { return smartfactory::Tick(); }
template <> framework::Encoded Draw<smartbuilding::SmartBuilding>() { return framework::DrawAndEncode<&smartbuilding::generateData, smartbuilding::kIdentity>(); }
template <> framework::Encoded Draw<smartfarm::SmartFarm>() { return framework::DrawAndEncode<&smartfarm::generateData, smartfarm::kIdentity>(); }
template <> framework::Encoded Draw<smartlogistics::SmartLogistics>() { return framework::DrawAndEncode<&smartlogistics::generateData, smartlogistics::kIdentity>(); }
template <> framework::Encoded Draw<smartretail::SmartRetail>() { return framework::DrawAndEncode<&smartretail::generateData, smartretail::kIdentity>(); }
template <> framework::Encoded Draw<smartcity::SmartCity>() { return framework::DrawAndEncode<&smartcity::generateData, smartcity::kIdentity>(); }
template <> framework::Encoded Draw<disasterrecovery::DisasterRecovery>() { return framework::DrawAndEncode<&disasterrecovery::generateData, disasterrecovery::kIdentity>(); }
template <> framework::Encoded Draw<smartconstruction::SmartConstruction>() { return framework::DrawAndEncode<&smartconstruction::generateData, smartconstruction::kIdentity>(); }
template <> framework::Encoded Draw<datacenterlab::DatacenterLab>() { return framework::DrawAndEncode<&datacenterlab::generateData, datacenterlab::kIdentity>(); }
template <> framework::Encoded Draw<renewableenergy::RenewableEnergy>() { return framework::DrawAndEncode<&renewableenergy::generateData, renewableenergy::kIdentity>(); }
template <> framework::Encoded Draw<solarfarm::SolarFarm>() { return framework::DrawAndEncode<&solarfarm::generateData, solarfarm::kIdentity>(); }
template <> framework::Encoded Draw<foodwarehouse::FoodWarehouse>() { return framework::DrawAndEncode<&foodwarehouse::generateData, foodwarehouse::kIdentity>(); }
// clang-format on

#define KELVARDO_ENTRY(name, Class)                                                      \
  {#name, #Class, &Draw<name::Class>,                                                    \
   []() -> std::unique_ptr<framework::DataGenerator> { return name::New##Class(); }},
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
