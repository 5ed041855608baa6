/*
 * Exercises CheckDocument against documents the catalogued simulators draw themselves, against
 * hand-edited variants of one sample city document, and against fleet identities built by the
 * framework's identity helpers. Random values come from the framework's draw source, so
 * FixedDraws, installed through a scoped source, pins every draw to its lowest or its highest
 * value and makes each simulator produce the ends of its ranges. Most rejection cases only require
 * the expected text to occur somewhere in the verdict's problem, so a case shows which problem is
 * found first rather than fixing its full wording.
 */
#include "collector/document.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/identity.h"
#include "framework/json.h"
#include "framework/random.h"
#include "kelvardo/catalogue.h"

namespace collector {
namespace {

using Json = nlohmann::ordered_json;
using kelvardo::CatalogueEntry;

/// Every draw the same: 0 and k = 0, or the largest u and k = n - 1.
class FixedDraws : public framework::DrawSource {
 public:
  explicit FixedDraws(bool top) : top_(top) {}
  // With top set, U returns the framework's largest u and K the last of its n choices, so every
  // drawn value lands at the upper end of its range; otherwise every value lands at the lower end.
  double U() override { return top_ ? framework::kLargestU : 0.0; }
  int32_t K(int32_t n) override { return top_ ? n - 1 : 0; }

 private:
  bool top_;
};

// Three hundred draws per simulator give the random values room to vary; each document must pass
// and be read as the simulator's own identity, device 0.
TEST(CheckDocument, AcceptsWhatEverySimulatorSends) {
  for (const CatalogueEntry& sender : kelvardo::Catalogue()) {
    for (int i = 0; i < 300; ++i) {
      std::string body = sender.draw().body;
      Verdict verdict = CheckDocument(body);
      ASSERT_TRUE(verdict.ok()) << body << "\n" << verdict.problem;
      ASSERT_EQ(verdict.target_id, sender.target_id);
      ASSERT_EQ(verdict.device, 0u);
    }
  }
}

// The scope installs the fixed draws while it lives, so each sender.draw() takes every value from
// them; the outer loop runs once for the bottom ends and once for the top ends.
TEST(CheckDocument, AcceptsTheEndsOfEveryRange) {
  for (bool top : {false, true}) {
    FixedDraws draws(top);
    framework::ScopedDrawSource scope(draws);
    for (const CatalogueEntry& sender : kelvardo::Catalogue()) {
      std::string body = sender.draw().body;
      EXPECT_TRUE(CheckDocument(body).ok()) << (top ? "top: " : "bottom: ") << body << "\n"
                                            << CheckDocument(body).problem;
    }
  }
}

// The sample document: compact, context before data, the city's data keys in their required order,
// every value inside its range; City derives the rejection cases from it by text replacement.
constexpr const char* kCity =
    R"({"context":{"target_id":"SmartCity","target_ip":"192.168.86.10"},)"
    R"("data":{"trafficFlow":734,"parkingAvailability":58,"streetLightStatus":"Off",)"
    R"("airQualityIndex":131.86754223350917,"publicSafetyAlerts":3}})";

// Replaces only the first occurrence of from; when from does not occur, the expectation records a
// failure for the case.
std::string City(const std::string& from, const std::string& to) {
  std::string body = kCity;
  std::size_t at = body.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return body.replace(at, from.size(), to);
}

/// A freshly drawn document of `sender` with one data member replaced.
std::string Altered(const char* sender, const char* key, const Json& value) {
  // Finds the sender by a linear search of the catalogue; ordered_json keeps member order, so
  // assigning to a key that is already present changes its value in place, while an absent key
  // would be appended at the end.
  for (const CatalogueEntry& s : kelvardo::Catalogue()) {
    if (std::string(s.target_id) != sender) continue;
    Json doc = Json::parse(s.draw().body);
    doc["data"][key] = value;
    return doc.dump();
  }
  // Reached only for a name not in the catalogue; the empty body then also fails its case as an
  // empty body.
  ADD_FAILURE() << sender;
  return "";
}

/// The stamp `start --stamp` puts after the address.
constexpr const char* kStamp = "192.168.86.10\",\"seq\":18446744073709551615,\"sent_at\":\"2026-12-16T09:00:00.123Z\"";

// The sample carries no seq or sent_at, so its verdict has no stamp; the stamped variant uses the
// largest uint64_t as seq, so seq must be read over the whole unsigned 64-bit range, and the
// milliseconds of sent_at must survive into the time point.
TEST(CheckDocument, ReadsTheStamp) {
  EXPECT_FALSE(CheckDocument(kCity).stamp.has_value());
  const Verdict stamped = CheckDocument(City("192.168.86.10\"", kStamp));
  ASSERT_TRUE(stamped.stamp.has_value()) << stamped.problem;
  EXPECT_EQ(stamped.stamp->seq, 18446744073709551615u);
  EXPECT_EQ(stamped.stamp->sent_at, std::chrono::system_clock::time_point(std::chrono::milliseconds(1797411600123)));
}

// Each body carries a single defect; an empty expected problem means the document must be
// accepted, any other must be found within the reported problem.
TEST(CheckDocument, NamesTheFirstProblem) {
  struct Case {
    const char* what;
    std::string body;
    const char* problem;
  };
  // Among the expectations: a stamp with sent_at before seq fails as a context shape problem; a
  // cut-off body or one followed by a second object is not JSON, while a body that does not begin
  // as an object is not a JSON object; float ranges exclude their top, so airQualityIndex 250
  // fails; and a waterPH of 7, the position 90.00, -0.00 and a reactant concentration of 1 are
  // accepted because rounding can produce them.
  const Case cases[] = {
      {"the sample document", kCity, ""},
      {"a stamped document", City("192.168.86.10\"", kStamp), ""},
      {"seq 0", City("192.168.86.10\"", "192.168.86.10\",\"seq\":0,\"sent_at\":\"2026-12-16T09:00:00.123Z\""),
       "seq 0 is not a number from 1"},
      {"seq as a text", City("192.168.86.10\"", "192.168.86.10\",\"seq\":\"1\",\"sent_at\":\"2026-12-16T09:00:00.123Z\""),
       "seq \"1\" is not a number from 1"},
      {"sent_at without milliseconds",
       City("192.168.86.10\"", "192.168.86.10\",\"seq\":1,\"sent_at\":\"2026-12-16T09:00:00Z\""),
       "sent_at \"2026-12-16T09:00:00Z\" is not a UTC time with milliseconds"},
      {"stamp members swapped",
       City("192.168.86.10\"", "192.168.86.10\",\"sent_at\":\"2026-12-16T09:00:00.123Z\",\"seq\":1"), "context is not"},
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

/// The sample city document sent as `target_id` from `target_ip`.
std::string CityAs(const std::string& target_id, const std::string& target_ip) {
  // Replaces the whole context pair in one piece, so target_id still precedes target_ip as the
  // check requires.
  return City(R"("target_id":"SmartCity","target_ip":"192.168.86.10")",
              R"("target_id":")" + target_id + R"(","target_ip":")" + target_ip + "\"");
}

/// The address of device `n` of the simulator `target_id` at registry `position`.
std::string FleetIp(const char* target_id, int position, uint32_t n) {
  // The identity's address is left empty, as only the TargetIP of the resulting device is used
  // here.
  return framework::FleetDeviceIdentity(framework::Identity{target_id, ""}, position, n).TargetIP;
}

// Positions count from 1 in catalogue order, taken here as registry order; the device numbers
// include 256 and 65536, where the address's lower octets carry over, and the largest device
// number, and each document must be read back as device n of its simulator.
TEST(CheckDocument, AcceptsEveryDeviceOfAFleetWithItsAddress) {
  int position = 0;
  for (const CatalogueEntry& sender : kelvardo::Catalogue()) {
    ++position;
    for (uint32_t n : {1u, 17u, 256u, 65535u, 65536u, framework::kMaxDeviceNumber}) {
      framework::DeviceIdentity device =
          framework::FleetDeviceIdentity(framework::Identity{sender.target_id, ""}, position, n);
      Json doc = Json::parse(sender.draw().body);
      // A two-member ordered object keeps target_id before target_ip.
      doc["context"] = Json{{"target_id", device.TargetID}, {"target_ip", device.TargetIP}};
      Verdict verdict = CheckDocument(doc.dump());
      ASSERT_TRUE(verdict.ok()) << doc.dump() << "\n" << verdict.problem;
      EXPECT_EQ(verdict.target_id, device.TargetID);
      EXPECT_EQ(verdict.simulator, sender.target_id);
      EXPECT_EQ(verdict.device, n);
    }
  }
}

// A fleet id whose prefix is a known simulator names that simulator even when its number or
// address is rejected, and device stays empty then; "SmartCity--17" counts as unknown rather than
// as a bad number, so the id is split at its last hyphen; an own id sent from a fleet address, and
// a fleet id sent from the simulator's own address, are both address problems, the latter naming
// the expected address.
TEST(CheckDocument, NamesTheProblemOfAFleetIdentity) {
  // The smart city is seventh in registry order, the smart farm fourth.
  const std::string city17 = FleetIp("SmartCity", 7, 17);
  struct Case {
    std::string target_id;
    std::string target_ip;
    std::string problem;
    bool names_simulator;
  };
  const Case cases[] = {
      {"SmartCity-17", city17, "", true},
      {"SmartCity-17", FleetIp("SmartCity", 7, 18), "target_ip", true},
      {"SmartCity-17", FleetIp("SmartFarm", 4, 17), "target_ip", true},
      {"SmartCity-17", "192.168.86.10", "target_ip \"192.168.86.10\" is not " + city17, true},
      {"SmartCity", city17, "target_ip", true},
      {"SmartCity-0", FleetIp("SmartCity", 7, 0), "bad device number", true},
      {"SmartCity-017", city17, "bad device number", true},
      {"SmartCity-", city17, "bad device number", true},
      {"SmartCity-1x", city17, "bad device number", true},
      {"SmartCity-+17", city17, "bad device number", true},
      {"SmartCity-1048576", city17, "bad device number", true},
      {"SmartCity-99999999999", city17, "bad device number", true},
      {"SmartCity--17", city17, "unknown target_id", false},
      {"SmartTown-17", city17, "unknown target_id", false},
      {"smartcity-17", city17, "unknown target_id", false},
  };
  for (const Case& c : cases) {
    Verdict verdict = CheckDocument(CityAs(c.target_id, c.target_ip));
    // Adds the id and address to every failure reported in this iteration.
    SCOPED_TRACE(c.target_id + " from " + c.target_ip);
    if (c.problem.empty()) {
      EXPECT_TRUE(verdict.ok()) << verdict.problem;
    } else {
      EXPECT_NE(verdict.problem.find(c.problem), std::string::npos)
          << "got \"" << verdict.problem << "\", want \"" << c.problem << "\"";
      EXPECT_FALSE(verdict.device.has_value());
    }
    // Holds for accepted and rejected cases alike.
    EXPECT_EQ(verdict.simulator, c.names_simulator ? "SmartCity" : "");
  }
}

// The target id is reported even when a later data check fails, but not when the body cannot be
// parsed at all; IsKnownTarget compares case-sensitively.
TEST(CheckDocument, ReportsTheTargetOnceKnown) {
  EXPECT_EQ(CheckDocument(City("734", "1200")).target_id, "SmartCity");
  EXPECT_EQ(CheckDocument("hello").target_id, "");
  EXPECT_TRUE(IsKnownTarget("FoodWarehouse"));
  EXPECT_FALSE(IsKnownTarget("foodwarehouse"));
}

}  // namespace
}  // namespace collector
