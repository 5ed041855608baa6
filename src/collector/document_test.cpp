#include "collector/document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

namespace collector {
namespace {

using Json = nlohmann::ordered_json;

/// Draws and encodes one document the way the run loop does.
template <class Envelope>
std::string Encoded(Envelope envelope, const framework::Identity& identity) {
  framework::SetIdentity(envelope, identity);
  return framework::Encode(envelope).body;
}

struct Sender {
  const char* name;
  std::function<std::string()> draw;
};

std::vector<Sender> Catalogue() {
  return {
      {"ResearchLab", [] { return Encoded(researchlab::generateEngineeringData(), researchlab::kIdentity); }},
      {"SmartFactory", [] { return smartfactory::Tick().body; }},
      {"SmartBuilding", [] { return Encoded(smartbuilding::generateData(), smartbuilding::kIdentity); }},
      {"SmartFarm", [] { return Encoded(smartfarm::generateData(), smartfarm::kIdentity); }},
      {"SmartLogistics", [] { return Encoded(smartlogistics::generateData(), smartlogistics::kIdentity); }},
      {"SmartRetail", [] { return Encoded(smartretail::generateData(), smartretail::kIdentity); }},
      {"SmartCity", [] { return Encoded(smartcity::generateData(), smartcity::kIdentity); }},
      {"DisasterRecovery", [] { return Encoded(disasterrecovery::generateData(), disasterrecovery::kIdentity); }},
      {"SmartConstruction", [] { return Encoded(smartconstruction::generateData(), smartconstruction::kIdentity); }},
      {"DatacenterLab", [] { return Encoded(datacenterlab::generateData(), datacenterlab::kIdentity); }},
      {"RenewableEnergy", [] { return Encoded(renewableenergy::generateData(), renewableenergy::kIdentity); }},
      {"SolarFarm", [] { return Encoded(solarfarm::generateData(), solarfarm::kIdentity); }},
      {"FoodWarehouse", [] { return Encoded(foodwarehouse::generateData(), foodwarehouse::kIdentity); }},
  };
}

/// Every draw the same: 0 and k = 0, or the largest u and k = n - 1.
class FixedDraws : public framework::DrawSource {
 public:
  explicit FixedDraws(bool top) : top_(top) {}
  double U() override { return top_ ? framework::kLargestU : 0.0; }
  int32_t K(int32_t n) override { return top_ ? n - 1 : 0; }

 private:
  bool top_;
};

TEST(CheckDocument, AcceptsWhatEverySimulatorSends) {
  for (const Sender& sender : Catalogue()) {
    for (int i = 0; i < 300; ++i) {
      std::string body = sender.draw();
      Verdict verdict = CheckDocument(body);
      ASSERT_TRUE(verdict.ok()) << body << "\n" << verdict.problem;
      ASSERT_EQ(verdict.target_id, sender.name);
    }
  }
}

TEST(CheckDocument, AcceptsTheEndsOfEveryRange) {
  for (bool top : {false, true}) {
    FixedDraws draws(top);
    framework::ScopedDrawSource scope(draws);
    for (const Sender& sender : Catalogue()) {
      std::string body = sender.draw();
      EXPECT_TRUE(CheckDocument(body).ok()) << (top ? "top: " : "bottom: ") << body << "\n"
                                            << CheckDocument(body).problem;
    }
  }
}

constexpr const char* kCity =
    R"({"context":{"target_id":"SmartCity","target_ip":"192.168.86.10"},)"
    R"("data":{"trafficFlow":734,"parkingAvailability":58,"streetLightStatus":"Off",)"
    R"("airQualityIndex":131.86754223350917,"publicSafetyAlerts":3}})";

std::string City(const std::string& from, const std::string& to) {
  std::string body = kCity;
  std::size_t at = body.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return body.replace(at, from.size(), to);
}

/// A freshly drawn document of `sender` with one data member replaced.
std::string Altered(const char* sender, const char* key, const Json& value) {
  for (const Sender& s : Catalogue()) {
    if (std::string(s.name) != sender) continue;
    Json doc = Json::parse(s.draw());
    doc["data"][key] = value;
    return doc.dump();
  }
  ADD_FAILURE() << sender;
  return "";
}

TEST(CheckDocument, NamesTheFirstProblem) {
  struct Case {
    const char* what;
    std::string body;
    const char* problem;
  };
  const Case cases[] = {
      {"the sample document", kCity, ""},
      {"empty", "", "empty body"},
      {"not JSON", "hello", "not a JSON object"},
      {"truncated", std::string(kCity).substr(0, 90), "not JSON"},
      {"a second object", std::string(kCity) + "{}", "not JSON"},
      {"a top-level array", "[1]", "not a JSON object"},
      {"space after a colon", City("\"trafficFlow\":", "\"trafficFlow\": "), "white space outside texts"},
      {"trailing line feed", std::string(kCity) + "\n", "white space outside texts"},
      {"nested too deep", City("734", "{\"a\":[1]}"), "nested deeper"},
      {"duplicate key", City("\"publicSafetyAlerts\":3", "\"publicSafetyAlerts\":3,\"trafficFlow\":734"),
       "duplicate key \"trafficFlow\""},
      {"data before context",
       R"({"data":{},"context":{"target_id":"SmartCity","target_ip":"192.168.86.10"}})", "envelope"},
      {"context keys swapped", City(R"("target_id":"SmartCity","target_ip":"192.168.86.10")",
                                    R"("target_ip":"192.168.86.10","target_id":"SmartCity")"),
       "context is not"},
      {"unknown target", City("\"SmartCity\"", "\"SmartTown\""), "unknown target_id \"SmartTown\""},
      {"another simulator's address", City("192.168.86.10", "192.168.10.100"), "target_ip"},
      {"data not an object", R"({"context":{"target_id":"SmartCity","target_ip":"192.168.86.10"},"data":7})",
       "data is not an object"},
      {"wrong key order", City(R"("trafficFlow":734,"parkingAvailability":58)",
                               R"("parkingAvailability":58,"trafficFlow":734)"),
       "key order"},
      {"missing key", City(",\"publicSafetyAlerts\":3", ""), "missing key \"publicSafetyAlerts\""},
      {"unexpected key", City("\"publicSafetyAlerts\":3", "\"publicSafetyAlerts\":3,\"x\":1"),
       "unexpected key \"x\""},
      {"integer with a point", City("734", "734.0"), "trafficFlow: expected an integer"},
      {"integer with an exponent", City("734", "7.34e2"), "trafficFlow: expected an integer"},
      {"integer as text", City("734", "\"734\""), "trafficFlow: expected an integer"},
      {"number as text", City("131.86754223350917", "\"131.8\""), "airQualityIndex: expected a number"},
      {"text as boolean", City("\"Off\"", "false"), "streetLightStatus: expected a text"},
      {"choice in wrong case", City("\"Off\"", "\"off\""), "unexpected text \"off\""},
      {"huge text", City("\"Off\"", "\"" + std::string(100000, 'O') + "\""), "unexpected text"},
      {"integer above its range", City("734", "1200"), "trafficFlow 1200 is outside 200..1199"},
      {"integer below its range", City(":3}", ":-1}"), "publicSafetyAlerts -1 is outside 0..9"},
      {"float at its unreachable top", City("131.86754223350917", "250"), "airQualityIndex 250 is outside [50, 250)"},
      {"float below its range", City("131.86754223350917", "49.99"), "is outside"},
      {"larger than 1 MiB", std::string(kMaxBody + 1, ' '), "larger than 1 MiB"},
      {"boolean as number", Altered("DisasterRecovery", "hazardousChemicals", 1), "expected true or false"},
      {"top reached by rounding", Altered("SmartFarm", "waterPH", 7), ""},
      {"b*u reaching b", Altered("RenewableEnergy", "waterUsage", 100000), "outside [0, 100000)"},
      {"oee not the product", Altered("SmartFactory", "oee", 0.9), "oee 0.9 is not"},
      {"factory temperature off the curve", Altered("SmartFactory", "temperature", 19.99), "outside"},
      {"energy not six times output", Altered("SolarFarm", "energyGeneratedToday", 1200), "energyGeneratedToday"},
      {"output above peak", Altered("SolarFarm", "currentPowerOutput", 1499.9), "currentPowerOutput"},
      {"status not a choice", Altered("SolarFarm", "operationalStatus", "Idle"), "unexpected text"},
      {"air resistance share", Altered("ResearchLab", "projectileXAirResist", -1e-9), "projectileXAirResist"},
      {"decay off the second grid", Altered("ResearchLab", "reactantAConcentration", 0.95), "whole second"},
      {"decay at the hour", Altered("ResearchLab", "reactantAConcentration", 1), ""},
      {"energy off the curve", Altered("ResearchLab", "energyUsage", 1500), "energyUsage 1500"},
      {"position without two decimals", Altered("SmartLogistics", "vehicleLocation", "48.1, -122.90"), "unexpected text"},
      {"position out of range", Altered("SmartLogistics", "vehicleLocation", "90.01, 0.00"), "unexpected text"},
      {"position without space", Altered("SmartLogistics", "vehicleLocation", "48.15,-122.90"), "unexpected text"},
      {"position rounded to the pole", Altered("SmartLogistics", "vehicleLocation", "90.00, -0.00"), ""},
      {"firmware major 3", Altered("DatacenterLab", "firmwareVersion", "v3.0.0"), "unexpected text"},
      {"firmware two-digit patch", Altered("DatacenterLab", "firmwareVersion", "v1.0.10"), "unexpected text"},
      {"firmware lowest", Altered("DatacenterLab", "firmwareVersion", "v1.0.0"), ""},
  };
  for (const Case& c : cases) {
    Verdict verdict = CheckDocument(c.body);
    if (std::string(c.problem).empty()) {
      EXPECT_TRUE(verdict.ok()) << c.what << ": " << verdict.problem;
    } else {
      EXPECT_NE(verdict.problem.find(c.problem), std::string::npos)
          << c.what << ": got \"" << verdict.problem << "\", want \"" << c.problem << "\"";
    }
  }
}

TEST(CheckDocument, ReportsTheTargetOnceKnown) {
  EXPECT_EQ(CheckDocument(City("734", "1200")).target_id, "SmartCity");
  EXPECT_EQ(CheckDocument("hello").target_id, "");
  EXPECT_TRUE(IsKnownTarget("FoodWarehouse"));
  EXPECT_FALSE(IsKnownTarget("foodwarehouse"));
}

}  // namespace
}  // namespace collector
