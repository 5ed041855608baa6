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

#include "datacenterlab/datacenterlab.h"
#include "disasterrecovery/disasterrecovery.h"
#include "foodwarehouse/foodwarehouse.h"
#include "framework/json.h"
#include "framework/random.h"
#include "renewableenergy/renewableenergy.h"
#include "researchlab/researchlab.h"
#include "smartbuilding/smartbuilding.h"
#include "smartcity/smartcity.h"
#include "smartconstruction/smartconstruction.h"
#include "smartfactory/smartfactory.h"
#include "smartfarm/smartfarm.h"
#include "smartlogistics/smartlogistics.h"
#include "smartretail/smartretail.h"
#include "solarfarm/solarfarm.h"

namespace {

using Json = nlohmann::ordered_json;
using MakeFn = framework::Encoded (*)();

/// Completes and encodes a drawn envelope the way every run loop does.
template <class Envelope>
framework::Encoded Finish(Envelope envelope, const framework::Identity& identity) {
  framework::SetIdentity(envelope, identity);
  return framework::Encode(envelope);
}

/// The factory at elapsed time zero, so its clock-driven terms are exact.
framework::Encoded FactoryAtZero() {
  smartfactory::VARNdata envelope = smartfactory::DataAt(0);
  framework::SetIdentity(envelope, smartfactory::kIdentity);
  smartfactory::CompleteOEE(envelope.Data);
  return framework::Encode(envelope);
}

const MakeFn kResearchLab = [] { return Finish(researchlab::generateEngineeringData(), researchlab::kIdentity); };
const MakeFn kSmartBuilding = [] { return Finish(smartbuilding::generateData(), smartbuilding::kIdentity); };
const MakeFn kSmartFarm = [] { return Finish(smartfarm::generateData(), smartfarm::kIdentity); };
const MakeFn kSmartLogistics = [] { return Finish(smartlogistics::generateData(), smartlogistics::kIdentity); };
const MakeFn kSmartRetail = [] { return Finish(smartretail::generateData(), smartretail::kIdentity); };
const MakeFn kSmartCity = [] { return Finish(smartcity::generateData(), smartcity::kIdentity); };
const MakeFn kDisasterRecovery = [] { return Finish(disasterrecovery::generateData(), disasterrecovery::kIdentity); };
const MakeFn kSmartConstruction = [] { return Finish(smartconstruction::generateData(), smartconstruction::kIdentity); };
const MakeFn kDatacenterLab = [] { return Finish(datacenterlab::generateData(), datacenterlab::kIdentity); };
const MakeFn kRenewableEnergy = [] { return Finish(renewableenergy::generateData(), renewableenergy::kIdentity); };
const MakeFn kSolarFarm = [] { return Finish(solarfarm::generateData(), solarfarm::kIdentity); };
const MakeFn kFoodWarehouse = [] { return Finish(foodwarehouse::generateData(), foodwarehouse::kIdentity); };

Json Parse(const framework::Encoded& encoded) {
  EXPECT_TRUE(encoded.ok()) << encoded.error;
  return Json::parse(encoded.body);
}

/// Every u at one value, every k(n) at 0 or at n - 1; counts the draws.
class FixedDraws : public framework::DrawSource {
 public:
  FixedDraws(double u, bool top) : u_(u), top_(top) {}
  double U() override {
    ++u_draws;
    return u_;
  }
  int32_t K(int32_t n) override {
    ++k_draws;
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

struct Layout {
  const char* name;
  MakeFn make;
  const char* target_id;
  const char* target_ip;
  std::vector<std::pair<std::string, Kind>> fields;
};

const char* const kShared = "192.168.86.10";

std::vector<Layout> Layouts() {
  return {
      {"researchlab", kResearchLab, "ResearchLab", "192.168.10.100",
       {{"airQualityIndex", kNumber}, {"batteryLife", kNumber}, {"concentration", kNumber},
        {"current", kNumber}, {"dataThroughput", kNumber}, {"energyUsage", kNumber},
        {"experimentTemperature", kNumber}, {"pHLevel", kNumber}, {"pressure", kNumber},
        {"projectileXAirResist", kNumber}, {"projectileXNoAirResist", kNumber},
        {"projectileYAirResist", kNumber}, {"projectileYNoAirResist", kNumber},
        {"prototypeStress", kNumber}, {"reactantAConcentration", kNumber}, {"signalStrength", kNumber},
        {"strain", kNumber}, {"stress", kNumber}, {"temperature", kNumber}, {"voltage", kNumber},
        {"waterQualityIndex", kNumber}}},
      {"smartfactory", smartfactory::Tick, "SmartFactory", kShared,
       {{"availability", kNumber}, {"performance", kNumber}, {"quality", kNumber}, {"oee", kNumber},
        {"machineTemp", kNumber}, {"cycleTime", kNumber}, {"productionCount", kInteger},
        {"downtime", kNumber}, {"downtimeReason", kText}, {"efficiency", kNumber},
        {"qualityPass", kNumber}, {"energyUsage", kNumber}, {"inventory", kInteger},
        {"temperature", kNumber}, {"humidity", kNumber}, {"airQuality", kNumber}}},
      {"smartbuilding", kSmartBuilding, "SmartBuilding", kShared,
       {{"hvacEfficiency", kNumber}, {"energyConsumption", kNumber}, {"structuralHealthIndex", kNumber},
        {"occupancyRate", kNumber}, {"ambientTemperature", kNumber}, {"waterLevel", kNumber},
        {"leakDetected", kBool}, {"wasteFullness", kNumber}, {"waterFlowRate", kNumber},
        {"waterQualityIndex", kNumber}, {"waterUsage", kNumber}, {"peakDemand", kNumber},
        {"lightingEfficiency", kNumber}}},
      {"smartfarm", kSmartFarm, "SmartFarm", kShared,
       {{"soilMoisture", kNumber}, {"smartfarmTemperature", kNumber}, {"smartfarmHumidity", kNumber},
        {"cropHealthIndex", kNumber}, {"livestockHealthIndex", kNumber}, {"airQualityIndex", kNumber},
        {"waterPH", kNumber}, {"temperature", kNumber}, {"humidity", kNumber}}},
      {"smartlogistics", kSmartLogistics, "SmartLogistics", kShared,
       {{"vehicleLocation", kText}, {"warehouseTemperature", kNumber}, {"warehouseHumidity", kNumber},
        {"packageCondition", kText}, {"deliveryEfficiency", kNumber}, {"fuelConsumption", kNumber}}},
      {"smartretail", kSmartRetail, "SmartRetail", kShared,
       {{"customerFootTraffic", kInteger}, {"posTransactions", kInteger}, {"inventoryLevel", kInteger},
        {"storeTemperature", kNumber}, {"storeHumidity", kNumber}}},
      {"smartcity", kSmartCity, "SmartCity", kShared,
       {{"trafficFlow", kInteger}, {"parkingAvailability", kInteger}, {"streetLightStatus", kText},
        {"airQualityIndex", kNumber}, {"publicSafetyAlerts", kInteger}}},
      {"disasterrecovery", kDisasterRecovery, "DisasterRecovery", kShared,
       {{"airQualityIndex", kNumber}, {"structuralIntegrity", kNumber}, {"hazardousChemicals", kBool},
        {"rubbleClearance", kNumber}, {"survivorCount", kInteger}}},
      {"smartconstruction", kSmartConstruction, "SmartConstruction", kShared,
       {{"machineryTemperature", kNumber}, {"machineryVibration", kNumber}, {"ambientTemperature", kNumber},
        {"ambientHumidity", kNumber}, {"noiseLevel", kNumber}, {"airQuality", kNumber},
        {"workerPresence", kBool}}},
      {"datacenterlab", kDatacenterLab, "DatacenterLab", kShared,
       {{"cpuTemperature", kNumber}, {"memoryUsage", kNumber}, {"networkThroughput", kNumber},
        {"packetErrorRate", kNumber}, {"powerConsumption", kNumber}, {"benchmarkScore", kNumber},
        {"firmwareVersion", kText}, {"stressTestDuration", kInteger}}},
      {"renewableenergy", kRenewableEnergy, "RenewableEnergy", kShared,
       {{"peakGenerationCapacity", kNumber}, {"capacityFactor", kNumber}, {"storageCapacity", kNumber},
        {"chargeRate", kNumber}, {"dischargeRate", kNumber}, {"stateOfCharge", kNumber},
        {"depthOfDischarge", kNumber}, {"gridStabilityContrib", kNumber}, {"netMetering", kNumber},
        {"availability", kNumber}, {"downtime", kNumber}, {"maintenanceCosts", kNumber},
        {"co2EmissionsAvoided", kNumber}, {"waterUsage", kNumber}, {"lcoe", kNumber}, {"roi", kNumber},
        {"paybackPeriod", kNumber}, {"incidentRate", kNumber}, {"insolationLevels", kNumber},
        {"windSpeeds", kNumber}, {"waterLevels", kNumber}, {"panelEfficiency", kNumber},
        {"turbineEfficiency", kNumber}}},
      {"solarfarm", kSolarFarm, "SolarFarm", kShared,
       {{"peakGenerationCapacity", kNumber}, {"currentPowerOutput", kNumber},
        {"energyGeneratedToday", kNumber}, {"panelEfficiency", kNumber}, {"insolationLevel", kNumber},
        {"operationalStatus", kText}}},
      {"foodwarehouse", kFoodWarehouse, "FoodWarehouse", kShared,
       {{"temperature", kNumber}, {"humidity", kNumber}, {"co2Levels", kNumber},
        {"ethyleneConcentration", kNumber}, {"oxygenLevels", kNumber}, {"ammoniaLevels", kNumber},
        {"doorOpenCloseEvents", kInteger}, {"lightIntensity", kNumber}, {"vocLevels", kNumber},
        {"smokeDetection", kBool}, {"waterLeakDetection", kBool}, {"pestDetection", kBool}}},
  };
}

bool HasKind(const Json& value, Kind kind) {
  switch (kind) {
    case kNumber: return value.is_number();
    case kInteger: return value.is_number_integer();
    case kBool: return value.is_boolean();
    case kText: return value.is_string();
  }
  return false;
}

TEST(Catalogue, EveryDocumentCarriesItsIdentityKeysInOrderAndKinds) {
  const std::vector<Layout> layouts = Layouts();
  ASSERT_EQ(layouts.size(), 13u);
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const Json doc = Parse(layout.make());
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc.begin().key(), "context");
    EXPECT_EQ(doc["context"], (Json{{"target_id", layout.target_id}, {"target_ip", layout.target_ip}}));
    const Json& data = doc["data"];
    ASSERT_EQ(data.size(), layout.fields.size());
    size_t i = 0;
    for (auto it = data.begin(); it != data.end(); ++it, ++i) {
      EXPECT_EQ(it.key(), layout.fields[i].first);
      EXPECT_TRUE(HasKind(it.value(), layout.fields[i].second)) << it.key() << " = " << it.value();
    }
  }
}

// ---------------------------------------------------------------------------
// Range ends: every u at 0 and at its largest value, every k at 0 and n - 1.

double Below(double x) { return std::nextafter(x, 0.0); }

struct End {
  const char* key;
  Json low;
  Json high;
};

struct Ends {
  const char* name;
  MakeFn make;
  int u_draws;
  int k_draws;
  std::vector<End> ends;
};

std::vector<Ends> AllEnds() {
  return {
      {"researchlab", kResearchLab, 14, 0,
       {{"airQualityIndex", 0, Below(300)}, {"batteryLife", 50, 60}, {"concentration", 1, 2},
        {"current", 10, 15}, {"dataThroughput", 100, 600}, {"experimentTemperature", 20, 45},
        {"pHLevel", 5, 9}, {"pressure", 101325, 106325}, {"prototypeStress", 10, 20},
        {"signalStrength", 60, 80}, {"strain", 0, Below(1)}, {"stress", 1000000, 1500000},
        {"temperature", 20, 30}, {"waterQualityIndex", 0, Below(100)}}},
      {"smartfactory", FactoryAtZero, 11, 3,
       {{"availability", 0.8, 1}, {"performance", 0.8, 1}, {"quality", 0.9, 1},
        {"oee", 0.5760000000000002, 1}, {"machineTemp", 20, 35}, {"cycleTime", 10, 15},
        {"productionCount", 0, 99}, {"downtime", 0, Below(2)}, {"downtimeReason", "Maintenance", "Operational"},
        {"efficiency", 0, Below(100)}, {"qualityPass", 0, Below(100)}, {"energyUsage", 2000, 2000},
        {"inventory", 0, 999}, {"temperature", 20, 22}, {"humidity", 40, 45}, {"airQuality", 0, Below(50)}}},
      {"smartbuilding", kSmartBuilding, 12, 1,
       {{"hvacEfficiency", 80, 100}, {"energyConsumption", 0, Below(1000)}, {"structuralHealthIndex", 80, 100},
        {"occupancyRate", 0, Below(100)}, {"ambientTemperature", 10, 25}, {"waterLevel", 0, Below(10)},
        {"leakDetected", false, true}, {"wasteFullness", 0, Below(100)}, {"waterFlowRate", 0, Below(100)},
        {"waterQualityIndex", 50, 100}, {"waterUsage", 0, Below(5000)}, {"peakDemand", 0, Below(200)},
        {"lightingEfficiency", 80, 100}}},
      {"smartfarm", kSmartFarm, 9, 0,
       {{"soilMoisture", 0, Below(100)}, {"smartfarmTemperature", 10, 25}, {"smartfarmHumidity", 50, 100},
        {"cropHealthIndex", 80, 100}, {"livestockHealthIndex", 80, 100}, {"airQualityIndex", 0, Below(300)},
        {"waterPH", 3, 7}, {"temperature", 5, Below(40)}, {"humidity", 0, Below(100)}}},
      {"smartlogistics", kSmartLogistics, 6, 1,
       {{"vehicleLocation", "-90.00, -180.00", "90.00, 180.00"}, {"warehouseTemperature", 10, 25},
        {"warehouseHumidity", 40, 70}, {"packageCondition", "Good", "Damaged"},
        {"deliveryEfficiency", 80, 100}, {"fuelConsumption", 5, 10}}},
      {"smartretail", kSmartRetail, 2, 3,
       {{"customerFootTraffic", 50, 549}, {"posTransactions", 10, 209}, {"inventoryLevel", 100, 1099},
        {"storeTemperature", 20, 25}, {"storeHumidity", 40, 60}}},
      {"smartcity", kSmartCity, 1, 4,
       {{"trafficFlow", 200, 1199}, {"parkingAvailability", 10, 109}, {"streetLightStatus", "On", "Off"},
        {"airQualityIndex", 50, Below(250)}, {"publicSafetyAlerts", 0, 9}}},
      {"disasterrecovery", kDisasterRecovery, 3, 2,
       {{"airQualityIndex", 50, Below(250)}, {"structuralIntegrity", 0, Below(50)},
        {"hazardousChemicals", false, true}, {"rubbleClearance", 0, Below(70)}, {"survivorCount", 0, 99}}},
      {"smartconstruction", kSmartConstruction, 6, 1,
       {{"machineryTemperature", 30, 50}, {"machineryVibration", 2, Below(7)}, {"ambientTemperature", 15, 25},
        {"ambientHumidity", 40, 60}, {"noiseLevel", 60, 100}, {"airQuality", 50, Below(200)},
        {"workerPresence", false, true}}},
      {"datacenterlab", kDatacenterLab, 6, 4,
       {{"cpuTemperature", 40, 70}, {"memoryUsage", 50, 100}, {"networkThroughput", 10, 20},
        {"packetErrorRate", 0, Below(2)}, {"powerConsumption", 150, 200}, {"benchmarkScore", 1500, 2000},
        {"firmwareVersion", "v1.0.0", "v2.4.9"}, {"stressTestDuration", 60, 179}}},
      {"renewableenergy", kRenewableEnergy, 23, 0,
       {{"peakGenerationCapacity", 0, Below(1000)}, {"capacityFactor", 0, Below(1)},
        {"storageCapacity", 0, Below(500)}, {"chargeRate", 0, Below(10)}, {"dischargeRate", 0, Below(10)},
        {"stateOfCharge", 0, Below(100)}, {"depthOfDischarge", 0, Below(100)},
        {"gridStabilityContrib", 0, Below(100)}, {"netMetering", 0, Below(1000)},
        {"availability", 0, Below(100)}, {"downtime", 0, Below(24)}, {"maintenanceCosts", 0, Below(10000)},
        {"co2EmissionsAvoided", 0, Below(1000)}, {"waterUsage", 0, Below(100000)}, {"lcoe", 0, Below(50)},
        {"roi", 0, Below(20)}, {"paybackPeriod", 0, Below(10)}, {"incidentRate", 0, Below(5)},
        {"insolationLevels", 0, Below(10)}, {"windSpeeds", 0, Below(25)}, {"waterLevels", 0, Below(5)},
        {"panelEfficiency", 0, Below(25)}, {"turbineEfficiency", 0, Below(90)}}},
      {"solarfarm", kSolarFarm, 4, 1,
       {{"peakGenerationCapacity", 500, 1500}, {"currentPowerOutput", 200, Below(1500)},
        {"energyGeneratedToday", 1200, Below(9000)}, {"panelEfficiency", 15, 25}, {"insolationLevel", 3, 7},
        {"operationalStatus", "Operational", "Maintenance"}}},
      {"foodwarehouse", kFoodWarehouse, 8, 4,
       {{"temperature", 2, Below(7)}, {"humidity", 60, 80}, {"co2Levels", 300, 500},
        {"ethyleneConcentration", 10, Below(30)}, {"oxygenLevels", 18, 23}, {"ammoniaLevels", 0, Below(15)},
        {"doorOpenCloseEvents", 0, 19}, {"lightIntensity", 0, Below(200)}, {"vocLevels", 200, 300},
        {"smokeDetection", false, true}, {"waterLeakDetection", false, true}, {"pestDetection", false, true}}},
  };
}

TEST(Catalogue, EveryDrawnValueHitsBothEndsOfItsRange) {
  for (const Ends& sim : AllEnds()) {
    for (bool top : {false, true}) {
      SCOPED_TRACE(std::string(sim.name) + (top ? " high" : " low"));
      FixedDraws draws(top ? framework::kLargestU : 0.0, top);
      Json data;
      {
        framework::ScopedDrawSource scope(draws);
        data = Parse(sim.make())["data"];
      }
      EXPECT_EQ(draws.u_draws, sim.u_draws);
      EXPECT_EQ(draws.k_draws, sim.k_draws);
      for (const End& end : sim.ends) {
        ASSERT_TRUE(data.contains(end.key)) << end.key;
        const Json& want = top ? end.high : end.low;
        const Json& got = data[end.key];
        if (want.is_number()) {
          ASSERT_TRUE(got.is_number()) << end.key;
          EXPECT_EQ(got.get<double>(), want.get<double>()) << end.key;
        } else {
          EXPECT_EQ(got, want) << end.key;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Real draws: every choice shows up.

struct Choice {
  const char* name;
  MakeFn make;
  const char* key;
  std::set<Json> values;
};

TEST(Catalogue, EveryChoiceOccursUnderRealDraws) {
  const std::vector<Choice> choices = {
      {"smartfactory", smartfactory::Tick, "downtimeReason", {"Maintenance", "Fault", "Operational"}},
      {"smartbuilding", kSmartBuilding, "leakDetected", {true, false}},
      {"smartlogistics", kSmartLogistics, "packageCondition", {"Good", "Damaged"}},
      {"smartcity", kSmartCity, "streetLightStatus", {"On", "Off"}},
      {"disasterrecovery", kDisasterRecovery, "hazardousChemicals", {true, false}},
      {"smartconstruction", kSmartConstruction, "workerPresence", {true, false}},
      {"solarfarm", kSolarFarm, "operationalStatus", {"Operational", "Maintenance"}},
      {"foodwarehouse", kFoodWarehouse, "smokeDetection", {true, false}},
      {"foodwarehouse", kFoodWarehouse, "waterLeakDetection", {true, false}},
      {"foodwarehouse", kFoodWarehouse, "pestDetection", {true, false}},
  };
  for (const Choice& choice : choices) {
    SCOPED_TRACE(std::string(choice.name) + " " + choice.key);
    std::set<Json> seen;
    for (int i = 0; i < 400; ++i) seen.insert(Parse(choice.make())["data"][choice.key]);
    EXPECT_EQ(seen, choice.values);
  }
}

// ---------------------------------------------------------------------------
// Constructors: each opens its class log in the working directory.

TEST(Catalogue, ConstructorsOpenOneLogPerSimulator) {
  namespace fs = std::filesystem;
  const fs::path saved = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("catalogue_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  std::vector<std::unique_ptr<framework::DataGenerator>> simulators;
  simulators.push_back(researchlab::NewResearchLab());
  simulators.push_back(smartfactory::NewSmartFactory());
  simulators.push_back(smartbuilding::NewSmartBuilding());
  simulators.push_back(smartfarm::NewSmartFarm());
  simulators.push_back(smartlogistics::NewSmartLogistics());
  simulators.push_back(smartretail::NewSmartRetail());
  simulators.push_back(smartcity::NewSmartCity());
  simulators.push_back(disasterrecovery::NewDisasterRecovery());
  simulators.push_back(smartconstruction::NewSmartConstruction());
  simulators.push_back(datacenterlab::NewDatacenterLab());
  simulators.push_back(renewableenergy::NewRenewableEnergy());
  simulators.push_back(solarfarm::NewSolarFarm());
  simulators.push_back(foodwarehouse::NewFoodWarehouse());
  fs::current_path(saved);
  for (const Layout& layout : Layouts()) {
    EXPECT_TRUE(fs::exists(dir / (std::string(layout.name) + ".log"))) << layout.name;
  }
  // A stop before any start returns at once.
  for (auto& simulator : simulators) simulator->Stop();
  fs::remove_all(dir);
}

}  // namespace
