// Cross-catalogue checks: identities, JSON keys and value kinds, the ends of
// every drawn range, and the spread of the choices, for all thirteen simulators.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "framework/json.h"
#include "framework/random.h"
#include "kelvardo/catalogue.h"
#include "smartfactory/smartfactory.h"

namespace {

using Json = nlohmann::ordered_json;
using MakeFn = framework::Encoded (*)();

// Builds the factory document by hand at elapsed time zero: reading, identity, OEE completion,
// then encoding. This way its clock-driven fields hold still for the range-ends test.
framework::Encoded FactoryAtZero() {
  smartfactory::VARNdata envelope = smartfactory::DataAt(0);
  framework::SetIdentity(envelope, smartfactory::kIdentity);
  // This fills oee from the drawn factors. With the low draws, oee is the floating product 0.8 ×
  // 0.8 × 0.9, which AllEnds expects as 0.5760000000000002.
  smartfactory::CompleteOEE(envelope.Data);
  return framework::Encode(envelope);
}

/// The draw of the simulator with registry name `name`, as its run loop does it.
MakeFn Draw(const char* name) {
  const kelvardo::CatalogueEntry* entry = kelvardo::FindInCatalogue(name);
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value. The
  // fallback below yields an encoded error, so Parse then fails visibly.
  EXPECT_NE(entry, nullptr) << name << " is not in the catalogue";
  // A lambda without captures converts to the plain MakeFn pointer.
  if (entry == nullptr) return [] { return framework::Encoded{"", "not in the catalogue"}; };
  return entry->draw;
}

/// The registry names of `tables` in order, to hold against the catalogue's.
template <class Table>
std::vector<std::string> Names(const std::vector<Table>& tables) {
  // This is a template so the same check serves both Layout and Ends tables.
  std::vector<std::string> names;
  for (const Table& table : tables) names.push_back(table.name);
  return names;
}

std::vector<std::string> CatalogueNames() {
  std::vector<std::string> names;
  for (const kelvardo::CatalogueEntry& entry : kelvardo::Catalogue()) names.push_back(entry.name);
  return names;
}

Json Parse(const framework::Encoded& encoded) {
  // EXPECT lets parsing go ahead; an empty body then throws, and gtest reports the throw as a
  // failure.
  EXPECT_TRUE(encoded.ok()) << encoded.error;
  return Json::parse(encoded.body);
}

/// Every u at one value, every k(n) at 0 or at n - 1; counts the draws.
class FixedDraws : public framework::DrawSource {
 public:
  // Pins every draw to one end, so each simulator's fields land on the same end of their ranges.
  // The counters show how many random values one document takes.
  FixedDraws(double u, bool top) : u_(u), top_(top) {}
  double U() override {
    ++u_draws;
    return u_;
  }
  int32_t K(int32_t n) override {
    ++k_draws;
    // k(n) picks an index in [0, n), so n - 1 is the top choice. For example, K(100) gives 99,
    // which is the high end of productionCount.
    return top_ ? n - 1 : 0;
  }
  int u_draws = 0;
  int k_draws = 0;

 private:
  double u_;
  bool top_;
};

// ---------------------------------------------------------------------------
// Identities, keys in order and value kinds.

enum Kind { kNumber, kInteger, kBool, kText };

// The expected shape of one simulator's document: its identity, and its data keys in encoding
// order with their JSON kinds.
struct Layout {
  const char* name;
  const char* target_id;
  const char* target_ip;
  std::vector<std::pair<std::string, Kind>> fields;
};

// The target ip that every simulator except researchlab carries.
const char* const kShared = "192.168.86.10";

// Must list the simulators in the catalogue's registry order; the test asserts this before looking
// at any document.
std::vector<Layout> Layouts() {
  return {
      {"researchlab", "ResearchLab", "192.168.10.100",
       {{"airQualityIndex", kNumber}, {"batteryLife", kNumber}, {"concentration", kNumber},
        {"current", kNumber}, {"dataThroughput", kNumber}, {"energyUsage", kNumber},
        {"experimentTemperature", kNumber}, {"pHLevel", kNumber}, {"pressure", kNumber},
        {"projectileXAirResist", kNumber}, {"projectileXNoAirResist", kNumber},
        {"projectileYAirResist", kNumber}, {"projectileYNoAirResist", kNumber},
        {"prototypeStress", kNumber}, {"reactantAConcentration", kNumber}, {"signalStrength", kNumber},
        {"strain", kNumber}, {"stress", kNumber}, {"temperature", kNumber}, {"voltage", kNumber},
        {"waterQualityIndex", kNumber}}},
      {"smartfactory", "SmartFactory", kShared,
       {{"availability", kNumber}, {"performance", kNumber}, {"quality", kNumber}, {"oee", kNumber},
        {"machineTemp", kNumber}, {"cycleTime", kNumber}, {"productionCount", kInteger},
        {"downtime", kNumber}, {"downtimeReason", kText}, {"efficiency", kNumber},
        {"qualityPass", kNumber}, {"energyUsage", kNumber}, {"inventory", kInteger},
        {"temperature", kNumber}, {"humidity", kNumber}, {"airQuality", kNumber}}},
      {"smartbuilding", "SmartBuilding", kShared,
       {{"hvacEfficiency", kNumber}, {"energyConsumption", kNumber}, {"structuralHealthIndex", kNumber},
        {"occupancyRate", kNumber}, {"ambientTemperature", kNumber}, {"waterLevel", kNumber},
        {"leakDetected", kBool}, {"wasteFullness", kNumber}, {"waterFlowRate", kNumber},
        {"waterQualityIndex", kNumber}, {"waterUsage", kNumber}, {"peakDemand", kNumber},
        {"lightingEfficiency", kNumber}}},
      {"smartfarm", "SmartFarm", kShared,
       {{"soilMoisture", kNumber}, {"smartfarmTemperature", kNumber}, {"smartfarmHumidity", kNumber},
        {"cropHealthIndex", kNumber}, {"livestockHealthIndex", kNumber}, {"airQualityIndex", kNumber},
        {"waterPH", kNumber}, {"temperature", kNumber}, {"humidity", kNumber}}},
      {"smartlogistics", "SmartLogistics", kShared,
       {{"vehicleLocation", kText}, {"warehouseTemperature", kNumber}, {"warehouseHumidity", kNumber},
        {"packageCondition", kText}, {"deliveryEfficiency", kNumber}, {"fuelConsumption", kNumber}}},
      {"smartretail", "SmartRetail", kShared,
       {{"customerFootTraffic", kInteger}, {"posTransactions", kInteger}, {"inventoryLevel", kInteger},
        {"storeTemperature", kNumber}, {"storeHumidity", kNumber}}},
      {"smartcity", "SmartCity", kShared,
       {{"trafficFlow", kInteger}, {"parkingAvailability", kInteger}, {"streetLightStatus", kText},
        {"airQualityIndex", kNumber}, {"publicSafetyAlerts", kInteger}}},
      {"disasterrecovery", "DisasterRecovery", kShared,
       {{"airQualityIndex", kNumber}, {"structuralIntegrity", kNumber}, {"hazardousChemicals", kBool},
        {"rubbleClearance", kNumber}, {"survivorCount", kInteger}}},
      {"smartconstruction", "SmartConstruction", kShared,
       {{"machineryTemperature", kNumber}, {"machineryVibration", kNumber}, {"ambientTemperature", kNumber},
        {"ambientHumidity", kNumber}, {"noiseLevel", kNumber}, {"airQuality", kNumber},
        {"workerPresence", kBool}}},
      {"datacenterlab", "DatacenterLab", kShared,
       {{"cpuTemperature", kNumber}, {"memoryUsage", kNumber}, {"networkThroughput", kNumber},
        {"packetErrorRate", kNumber}, {"powerConsumption", kNumber}, {"benchmarkScore", kNumber},
        {"firmwareVersion", kText}, {"stressTestDuration", kInteger}}},
      {"renewableenergy", "RenewableEnergy", kShared,
       {{"peakGenerationCapacity", kNumber}, {"capacityFactor", kNumber}, {"storageCapacity", kNumber},
        {"chargeRate", kNumber}, {"dischargeRate", kNumber}, {"stateOfCharge", kNumber},
        {"depthOfDischarge", kNumber}, {"gridStabilityContrib", kNumber}, {"netMetering", kNumber},
        {"availability", kNumber}, {"downtime", kNumber}, {"maintenanceCosts", kNumber},
        {"co2EmissionsAvoided", kNumber}, {"waterUsage", kNumber}, {"lcoe", kNumber}, {"roi", kNumber},
        {"paybackPeriod", kNumber}, {"incidentRate", kNumber}, {"insolationLevels", kNumber},
        {"windSpeeds", kNumber}, {"waterLevels", kNumber}, {"panelEfficiency", kNumber},
        {"turbineEfficiency", kNumber}}},
      {"solarfarm", "SolarFarm", kShared,
       {{"peakGenerationCapacity", kNumber}, {"currentPowerOutput", kNumber},
        {"energyGeneratedToday", kNumber}, {"panelEfficiency", kNumber}, {"insolationLevel", kNumber},
        {"operationalStatus", kText}}},
      {"foodwarehouse", "FoodWarehouse", kShared,
       {{"temperature", kNumber}, {"humidity", kNumber}, {"co2Levels", kNumber},
        {"ethyleneConcentration", kNumber}, {"oxygenLevels", kNumber}, {"ammoniaLevels", kNumber},
        {"doorOpenCloseEvents", kInteger}, {"lightIntensity", kNumber}, {"vocLevels", kNumber},
        {"smokeDetection", kBool}, {"waterLeakDetection", kBool}, {"pestDetection", kBool}}},
  };
}

bool HasKind(const Json& value, Kind kind) {
  switch (kind) {
    // Integers also pass kNumber, since is_number holds for both. kInteger needs an integer
    // encoding, so 5.0 would fail where 5 passes.
    case kNumber: return value.is_number();
    case kInteger: return value.is_number_integer();
    case kBool: return value.is_boolean();
    case kText: return value.is_string();
  }
  return false;
}

TEST(Catalogue, EveryDocumentCarriesItsIdentityKeysInOrderAndKinds) {
  const std::vector<Layout> layouts = Layouts();
  // The same names in the same order, so a simulator added to the catalogue without a layout fails
  // here.
  ASSERT_EQ(Names(layouts), CatalogueNames());
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const Json doc = Parse(Draw(layout.name)());
    // Exactly two top-level keys, with context first. ordered_json keeps the order the keys were
    // parsed in, so this checks the encoder's order.
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc.begin().key(), "context");
    // Both identity fields are compared as one object, so their order counts too.
    EXPECT_EQ(doc["context"], (Json{{"target_id", layout.target_id}, {"target_ip", layout.target_ip}}));
    const Json& data = doc["data"];
    ASSERT_EQ(data.size(), layout.fields.size());
    size_t i = 0;
    // Walks data in document order, matching each key to the layout by position rather than by
    // name.
    for (auto it = data.begin(); it != data.end(); ++it, ++i) {
      EXPECT_EQ(it.key(), layout.fields[i].first);
      EXPECT_TRUE(HasKind(it.value(), layout.fields[i].second)) << it.key() << " = " << it.value();
    }
  }
}

// ---------------------------------------------------------------------------
// Range ends: every u at 0 and at its largest value, every k at 0 and n - 1.

/// The draw for the range ends: the factory at elapsed time zero, so that its
/// clock-driven terms are exact; every other simulator as it runs.
MakeFn EndsDraw(const std::string& name) { return name == "smartfactory" ? FactoryAtZero : Draw(name.c_str()); }

// The largest double below x. This is the top of a half-open range [a, b) when u takes its largest
// value, for example Below(300) for airQualityIndex.
double Below(double x) { return std::nextafter(x, 0.0); }

struct End {
  const char* key;
  Json low;
  Json high;
};

// Per simulator: how many u and k draws one document takes, and the expected value of each listed
// key at the low and high ends. Keys left out, such as most of researchlab's projectile fields,
// are not range-checked.
struct Ends {
  const char* name;
  int u_draws;
  int k_draws;
  std::vector<End> ends;
};

// Low values come from u = 0 and k = 0, and high values from u = kLargestU and k = n - 1. A closed
// end such as batteryLife 60 is hit exactly, while an open one ends at Below(b). Choices show
// their first and last option, for example Maintenance and Operational, which skips the middle
// Fault. energyUsage stays 2000 at both ends. vehicleLocation prints a value just under 90 as
// 90.00 with two decimals.
std::vector<Ends> AllEnds() {
  return {
      {"researchlab", 14, 0,
       {{"airQualityIndex", 0, Below(300)}, {"batteryLife", 50, 60}, {"concentration", 1, 2},
        {"current", 10, 15}, {"dataThroughput", 100, 600}, {"experimentTemperature", 20, 45},
        {"pHLevel", 5, 9}, {"pressure", 101325, 106325}, {"prototypeStress", 10, 20},
        {"signalStrength", 60, 80}, {"strain", 0, Below(1)}, {"stress", 1000000, 1500000},
        {"temperature", 20, 30}, {"waterQualityIndex", 0, Below(100)}}},
      {"smartfactory", 11, 3,
       {{"availability", 0.8, 1}, {"performance", 0.8, 1}, {"quality", 0.9, 1},
        {"oee", 0.5760000000000002, 1}, {"machineTemp", 20, 35}, {"cycleTime", 10, 15},
        {"productionCount", 0, 99}, {"downtime", 0, Below(2)}, {"downtimeReason", "Maintenance", "Operational"},
        {"efficiency", 0, Below(100)}, {"qualityPass", 0, Below(100)}, {"energyUsage", 2000, 2000},
        {"inventory", 0, 999}, {"temperature", 20, 22}, {"humidity", 40, 45}, {"airQuality", 0, Below(50)}}},
      {"smartbuilding", 12, 1,
       {{"hvacEfficiency", 80, 100}, {"energyConsumption", 0, Below(1000)}, {"structuralHealthIndex", 80, 100},
        {"occupancyRate", 0, Below(100)}, {"ambientTemperature", 10, 25}, {"waterLevel", 0, Below(10)},
        {"leakDetected", false, true}, {"wasteFullness", 0, Below(100)}, {"waterFlowRate", 0, Below(100)},
        {"waterQualityIndex", 50, 100}, {"waterUsage", 0, Below(5000)}, {"peakDemand", 0, Below(200)},
        {"lightingEfficiency", 80, 100}}},
      {"smartfarm", 9, 0,
       {{"soilMoisture", 0, Below(100)}, {"smartfarmTemperature", 10, 25}, {"smartfarmHumidity", 50, 100},
        {"cropHealthIndex", 80, 100}, {"livestockHealthIndex", 80, 100}, {"airQualityIndex", 0, Below(300)},
        {"waterPH", 3, 7}, {"temperature", 5, Below(40)}, {"humidity", 0, Below(100)}}},
      {"smartlogistics", 6, 1,
       {{"vehicleLocation", "-90.00, -180.00", "90.00, 180.00"}, {"warehouseTemperature", 10, 25},
        {"warehouseHumidity", 40, 70}, {"packageCondition", "Good", "Damaged"},
        {"deliveryEfficiency", 80, 100}, {"fuelConsumption", 5, 10}}},
      {"smartretail", 2, 3,
       {{"customerFootTraffic", 50, 549}, {"posTransactions", 10, 209}, {"inventoryLevel", 100, 1099},
        {"storeTemperature", 20, 25}, {"storeHumidity", 40, 60}}},
      {"smartcity", 1, 4,
       {{"trafficFlow", 200, 1199}, {"parkingAvailability", 10, 109}, {"streetLightStatus", "On", "Off"},
        {"airQualityIndex", 50, Below(250)}, {"publicSafetyAlerts", 0, 9}}},
      {"disasterrecovery", 3, 2,
       {{"airQualityIndex", 50, Below(250)}, {"structuralIntegrity", 0, Below(50)},
        {"hazardousChemicals", false, true}, {"rubbleClearance", 0, Below(70)}, {"survivorCount", 0, 99}}},
      {"smartconstruction", 6, 1,
       {{"machineryTemperature", 30, 50}, {"machineryVibration", 2, Below(7)}, {"ambientTemperature", 15, 25},
        {"ambientHumidity", 40, 60}, {"noiseLevel", 60, 100}, {"airQuality", 50, Below(200)},
        {"workerPresence", false, true}}},
      {"datacenterlab", 6, 4,
       {{"cpuTemperature", 40, 70}, {"memoryUsage", 50, 100}, {"networkThroughput", 10, 20},
        {"packetErrorRate", 0, Below(2)}, {"powerConsumption", 150, 200}, {"benchmarkScore", 1500, 2000},
        {"firmwareVersion", "v1.0.0", "v2.4.9"}, {"stressTestDuration", 60, 179}}},
      {"renewableenergy", 23, 0,
       {{"peakGenerationCapacity", 0, Below(1000)}, {"capacityFactor", 0, Below(1)},
        {"storageCapacity", 0, Below(500)}, {"chargeRate", 0, Below(10)}, {"dischargeRate", 0, Below(10)},
        {"stateOfCharge", 0, Below(100)}, {"depthOfDischarge", 0, Below(100)},
        {"gridStabilityContrib", 0, Below(100)}, {"netMetering", 0, Below(1000)},
        {"availability", 0, Below(100)}, {"downtime", 0, Below(24)}, {"maintenanceCosts", 0, Below(10000)},
        {"co2EmissionsAvoided", 0, Below(1000)}, {"waterUsage", 0, Below(100000)}, {"lcoe", 0, Below(50)},
        {"roi", 0, Below(20)}, {"paybackPeriod", 0, Below(10)}, {"incidentRate", 0, Below(5)},
        {"insolationLevels", 0, Below(10)}, {"windSpeeds", 0, Below(25)}, {"waterLevels", 0, Below(5)},
        {"panelEfficiency", 0, Below(25)}, {"turbineEfficiency", 0, Below(90)}}},
      {"solarfarm", 4, 1,
       {{"peakGenerationCapacity", 500, 1500}, {"currentPowerOutput", 200, Below(1500)},
        {"energyGeneratedToday", 1200, Below(9000)}, {"panelEfficiency", 15, 25}, {"insolationLevel", 3, 7},
        {"operationalStatus", "Operational", "Maintenance"}}},
      {"foodwarehouse", 8, 4,
       {{"temperature", 2, Below(7)}, {"humidity", 60, 80}, {"co2Levels", 300, 500},
        {"ethyleneConcentration", 10, Below(30)}, {"oxygenLevels", 18, 23}, {"ammoniaLevels", 0, Below(15)},
        {"doorOpenCloseEvents", 0, 19}, {"lightIntensity", 0, Below(200)}, {"vocLevels", 200, 300},
        {"smokeDetection", false, true}, {"waterLeakDetection", false, true}, {"pestDetection", false, true}}},
  };
}

TEST(Catalogue, EveryDrawnValueHitsBothEndsOfItsRange) {
  const std::vector<Ends> all = AllEnds();
  ASSERT_EQ(Names(all), CatalogueNames());
  for (const Ends& sim : all) {
    for (bool top : {false, true}) {
      SCOPED_TRACE(std::string(sim.name) + (top ? " high" : " low"));
      // kLargestU is paired with k = n - 1 for the high run, and 0 with k = 0 for the low run.
      FixedDraws draws(top ? framework::kLargestU : 0.0, top);
      Json data;
      {
        // The inner block ends the substitution before the checks, so only this one draw uses the
        // fixed source.
        framework::ScopedDrawSource scope(draws);
        data = Parse(EndsDraw(sim.name)())["data"];
      }
      // The draw counts catch a field added to or dropped from the draw even when every listed end
      // still matches.
      EXPECT_EQ(draws.u_draws, sim.u_draws);
      EXPECT_EQ(draws.k_draws, sim.k_draws);
      for (const End& end : sim.ends) {
        ASSERT_TRUE(data.contains(end.key)) << end.key;
        const Json& want = top ? end.high : end.low;
        const Json& got = data[end.key];
        // Numbers are compared as doubles, so an integer 99 equals an expected 99. Exact equality
        // makes each end be hit precisely, not merely approached.
        if (want.is_number()) {
          ASSERT_TRUE(got.is_number()) << end.key;
          EXPECT_EQ(got.get<double>(), want.get<double>()) << end.key;
        } else {
          // Texts and booleans are compared as JSON values, kind included.
          EXPECT_EQ(got, want) << end.key;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Real draws: every choice shows up.

struct Choice {
  // One field with a finite set of outcomes, and every value it may take.
  const char* name;
  const char* key;
  std::set<Json> values;
};

// This runs with the real draw source, so it also catches choices no end reaches, such as Fault.
// It catches values outside the set as well.
TEST(Catalogue, EveryChoiceOccursUnderRealDraws) {
  const std::vector<Choice> choices = {
      {"smartfactory", "downtimeReason", {"Maintenance", "Fault", "Operational"}},
      {"smartbuilding", "leakDetected", {true, false}},
      {"smartlogistics", "packageCondition", {"Good", "Damaged"}},
      {"smartcity", "streetLightStatus", {"On", "Off"}},
      {"disasterrecovery", "hazardousChemicals", {true, false}},
      {"smartconstruction", "workerPresence", {true, false}},
      {"solarfarm", "operationalStatus", {"Operational", "Maintenance"}},
      {"foodwarehouse", "smokeDetection", {true, false}},
      {"foodwarehouse", "waterLeakDetection", {true, false}},
      {"foodwarehouse", "pestDetection", {true, false}},
  };
  for (const Choice& choice : choices) {
    SCOPED_TRACE(std::string(choice.name) + " " + choice.key);
    std::set<Json> seen;
    // 400 real draws per field. The set comparison fails if any listed value never appeared or an
    // unlisted one did.
    for (int i = 0; i < 400; ++i) seen.insert(Parse(Draw(choice.name)())["data"][choice.key]);
    EXPECT_EQ(seen, choice.values);
  }
}

// ---------------------------------------------------------------------------
// Constructors: each opens its class log in the working directory.

TEST(Catalogue, ConstructorsOpenOneLogPerSimulator) {
  namespace fs = std::filesystem;
  // Saved because each constructor opens its log relative to the working directory, which is moved
  // below.
  const fs::path saved = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("catalogue_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Each make writes its registry name plus .log into the current directory, so the directory is
  // pointed at the temporary one first.
  fs::current_path(dir);
  std::vector<std::unique_ptr<framework::DataGenerator>> simulators;
  for (const kelvardo::CatalogueEntry& entry : kelvardo::Catalogue()) simulators.push_back(entry.make());
  // Restored right after construction. This also means `dir` is no longer the working directory
  // when it is removed at the end.
  fs::current_path(saved);
  for (const kelvardo::CatalogueEntry& entry : kelvardo::Catalogue()) {
    // One log per simulator, named after its registry name.
    EXPECT_TRUE(fs::exists(dir / (std::string(entry.name) + ".log"))) << entry.name;
  }
  // A stop before any start returns at once.
  for (auto& simulator : simulators) simulator->Stop();
  // The simulators still exist here; they are destroyed when the vector goes out of scope after
  // this line.
  fs::remove_all(dir);
}

}  // namespace
