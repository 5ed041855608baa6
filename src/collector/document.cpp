#include "collector/document.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/list.h"
#include "framework/timestamp.h"

namespace collector {

namespace {

using Json = nlohmann::ordered_json;

/// The highest device number of a fleet: the device part of a fleet address
/// has 20 bits.
constexpr uint32_t kMaxDevice = (1u << 20) - 1;

/// The JSON kinds a data member can have.
enum class Kind { Float, Int, Bool, Text };

/// What one data member must look like. Numbers lie in [lo, hi], or [lo, hi)
/// when the upper end cannot be reached; texts are one of `choices` (separated
/// by '|') or match `pattern`.
struct Rule {
  const char* key;
  Kind kind;
  double lo = 0;
  double hi = 0;
  bool hi_reached = false;
  const char* choices = nullptr;
  bool (*pattern)(std::string_view) = nullptr;
};

/// a + b·u: from a up to a + b, the top reached only by rounding.
constexpr Rule Span(const char* key, double lo, double hi) {
  return {key, Kind::Float, lo, hi, true};
}
/// b·u: from 0 to below b.
constexpr Rule Below(const char* key, double hi) { return {key, Kind::Float, 0, hi, false}; }
/// Any other float range.
constexpr Rule Real(const char* key, double lo, double hi, bool hi_reached) {
  return {key, Kind::Float, lo, hi, hi_reached};
}
/// A 32-bit integer from lo to hi, both included.
constexpr Rule Count(const char* key, int lo, int hi) { return {key, Kind::Int, double(lo), double(hi), true}; }
constexpr Rule Flag(const char* key) { return {key, Kind::Bool}; }
constexpr Rule OneOf(const char* key, const char* choices) {
  return {key, Kind::Text, 0, 0, false, choices};
}
constexpr Rule Shaped(const char* key, bool (*pattern)(std::string_view)) {
  return {key, Kind::Text, 0, 0, false, nullptr, pattern};
}

/// One simulator as the collector knows it: identity, data rules in key
/// order, and the checks that tie several members of one reading together.
struct Simulator {
  std::string_view target_id;
  std::string_view target_ip;
  std::span<const Rule> rules;
  std::string (*ties)(const Json& data) = nullptr;
};

// ---- text forms --------------------------------------------------------

/// A fixed-point number with exactly two decimals as "%.2f" writes it:
/// optional minus, no superfluous leading zero, no plus sign.
bool ParseTwoDecimals(std::string_view text, double& value) {
  std::size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
  std::size_t point = text.find('.');
  if (point == std::string_view::npos || point == i || point + 3 != text.size()) return false;
  if (point - i > 1 && text[i] == '0') return false;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (j != point && (text[j] < '0' || text[j] > '9')) return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

/// "%.2f, %.2f": a latitude from -90.00 to 90.00, then a longitude from
/// -180.00 to 180.00.
bool IsPosition(std::string_view text) {
  std::size_t comma = text.find(", ");
  if (comma == std::string_view::npos) return false;
  double lat = 0;
  double lon = 0;
  return ParseTwoDecimals(text.substr(0, comma), lat) &&
         ParseTwoDecimals(text.substr(comma + 2), lon) && lat >= -90 && lat <= 90 &&
         lon >= -180 && lon <= 180;
}

/// "v%d.%d.%d" with major 1..2, minor 0..4 and patch 0..9.
bool IsFirmwareVersion(std::string_view text) {
  return text.size() == 6 && text[0] == 'v' && (text[1] == '1' || text[1] == '2') &&
         text[2] == '.' && text[3] >= '0' && text[3] <= '4' && text[4] == '.' &&
         text[5] >= '0' && text[5] <= '9';
}

bool IsChoice(std::string_view text, std::string_view choices) {
  while (true) {
    std::size_t bar = choices.find('|');
    if (choices.substr(0, bar) == text) return true;
    if (bar == std::string_view::npos) return false;
    choices.remove_prefix(bar + 1);
  }
}

std::string Number(double x) {
  char buf[64];
  double a = std::fabs(x);
  auto form = (a == 0 || (a >= 1e-6 && a < 1e21)) ? std::chars_format::fixed
                                                   : std::chars_format::scientific;
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, form);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

// ---- ties between members ------------------------------------------------

/// The research lab's clock values: the air-resistance coordinates are fixed
/// shares of the plain ones, and the reactant's decay is one of the 3600
/// values a whole second into the hour gives.
std::string ResearchLabTies(const Json& data) {
  double x = data["projectileXNoAirResist"].get<double>();
  double y = data["projectileYNoAirResist"].get<double>();
  if (data["projectileXAirResist"].get<double>() != 0.9 * x) {
    return "projectileXAirResist is not 0.9 times projectileXNoAirResist";
  }
  if (data["projectileYAirResist"].get<double>() != 0.8 * y) {
    return "projectileYAirResist is not 0.8 times projectileYNoAirResist";
  }
  double r = data["reactantAConcentration"].get<double>();
  long long s = std::llround(-std::log(r) * 36000);
  for (long long t = s - 1; t <= s + 1; ++t) {
    if (t >= 0 && t < 3600 && std::exp(-0.1 * (static_cast<double>(t) / 3600)) == r) return "";
  }
  return "reactantAConcentration " + Number(r) + " is no whole second into the hour";
}

std::string SmartFactoryTies(const Json& data) {
  double product = (data["availability"].get<double>() * data["performance"].get<double>()) *
                   data["quality"].get<double>();
  if (data["oee"].get<double>() != product) {
    return "oee " + Number(data["oee"].get<double>()) +
           " is not availability x performance x quality (" + Number(product) + ")";
  }
  return "";
}

std::string SolarFarmTies(const Json& data) {
  double peak = data["peakGenerationCapacity"].get<double>();
  double now = data["currentPowerOutput"].get<double>();
  if (!(now >= 0.4 * peak && now < peak)) {
    return "currentPowerOutput " + Number(now) + " is not from 0.4 up to below peakGenerationCapacity";
  }
  if (data["energyGeneratedToday"].get<double>() != 6 * now) {
    return "energyGeneratedToday is not 6 times currentPowerOutput";
  }
  return "";
}

// ---- the thirteen simulators -------------------------------------------

// Clock-driven values sit at one end of their curves: the elapsed time they
// are computed from is zero or a tiny negative span, so the cosines stay at
// 1 and the sine terms at (or a hair below) 0.
constexpr double kHair = 1e-6;

constexpr Rule kResearchLabRules[] = {
    Below("airQualityIndex", 300),
    Span("batteryLife", 50, 60),
    Span("concentration", 1, 2),
    Span("current", 10, 15),
    Span("dataThroughput", 100, 600),
    Real("energyUsage", 1999, 2000, true),
    Span("experimentTemperature", 20, 45),
    Span("pHLevel", 5, 9),
    Span("pressure", 101325, 106325),
    Real("projectileXAirResist", -0.01, 0, true),
    Real("projectileXNoAirResist", -0.01, 0, true),
    Real("projectileYAirResist", -0.01, 0, true),
    Real("projectileYNoAirResist", -0.01, 0, true),
    Span("prototypeStress", 10, 20),
    Real("reactantAConcentration", 0.9048625527577745, 1, true),
    Span("signalStrength", 60, 80),
    Below("strain", 1),
    Span("stress", 1000000, 1500000),
    Span("temperature", 20, 30),
    Real("voltage", -5, 5, true),
    Below("waterQualityIndex", 100),
};

constexpr Rule kSmartFactoryRules[] = {
    Span("availability", 0.8, 1),
    Span("performance", 0.8, 1),
    Span("quality", 0.9, 1),
    Real("oee", 0.5760000000000002, 1, true),
    Span("machineTemp", 20, 35),
    Span("cycleTime", 10, 15),
    Count("productionCount", 0, 99),
    Below("downtime", 2),
    OneOf("downtimeReason", "Maintenance|Fault|Operational"),
    Below("efficiency", 100),
    Below("qualityPass", 100),
    Real("energyUsage", 1999, 2000, true),
    Count("inventory", 0, 999),
    Real("temperature", 20 - kHair, 22, true),
    Real("humidity", 40 - kHair, 45, true),
    Below("airQuality", 50),
};

constexpr Rule kSmartBuildingRules[] = {
    Span("hvacEfficiency", 80, 100),
    Below("energyConsumption", 1000),
    Span("structuralHealthIndex", 80, 100),
    Below("occupancyRate", 100),
    Span("ambientTemperature", 10, 25),
    Below("waterLevel", 10),
    Flag("leakDetected"),
    Below("wasteFullness", 100),
    Below("waterFlowRate", 100),
    Span("waterQualityIndex", 50, 100),
    Below("waterUsage", 5000),
    Below("peakDemand", 200),
    Span("lightingEfficiency", 80, 100),
};

constexpr Rule kSmartFarmRules[] = {
    Below("soilMoisture", 100),
    Span("smartfarmTemperature", 10, 25),
    Span("smartfarmHumidity", 50, 100),
    Span("cropHealthIndex", 80, 100),
    Span("livestockHealthIndex", 80, 100),
    Below("airQualityIndex", 300),
    Span("waterPH", 3, 7),
    Span("temperature", 5, 40),
    Below("humidity", 100),
};

constexpr Rule kSmartLogisticsRules[] = {
    Shaped("vehicleLocation", &IsPosition),
    Span("warehouseTemperature", 10, 25),
    Span("warehouseHumidity", 40, 70),
    OneOf("packageCondition", "Good|Damaged"),
    Span("deliveryEfficiency", 80, 100),
    Span("fuelConsumption", 5, 10),
};

constexpr Rule kSmartRetailRules[] = {
    Count("customerFootTraffic", 50, 549),
    Count("posTransactions", 10, 209),
    Count("inventoryLevel", 100, 1099),
    Span("storeTemperature", 20, 25),
    Span("storeHumidity", 40, 60),
};

constexpr Rule kSmartCityRules[] = {
    Count("trafficFlow", 200, 1199),
    Count("parkingAvailability", 10, 109),
    OneOf("streetLightStatus", "On|Off"),
    Real("airQualityIndex", 50, 250, false),
    Count("publicSafetyAlerts", 0, 9),
};

constexpr Rule kDisasterRecoveryRules[] = {
    Real("airQualityIndex", 50, 250, false),
    Below("structuralIntegrity", 50),
    Flag("hazardousChemicals"),
    Below("rubbleClearance", 70),
    Count("survivorCount", 0, 99),
};

constexpr Rule kSmartConstructionRules[] = {
    Span("machineryTemperature", 30, 50),
    Real("machineryVibration", 2, 7, false),
    Span("ambientTemperature", 15, 25),
    Span("ambientHumidity", 40, 60),
    Span("noiseLevel", 60, 100),
    Real("airQuality", 50, 200, false),
    Flag("workerPresence"),
};

constexpr Rule kDatacenterLabRules[] = {
    Span("cpuTemperature", 40, 70),
    Span("memoryUsage", 50, 100),
    Span("networkThroughput", 10, 20),
    Below("packetErrorRate", 2),
    Span("powerConsumption", 150, 200),
    Span("benchmarkScore", 1500, 2000),
    Shaped("firmwareVersion", &IsFirmwareVersion),
    Count("stressTestDuration", 60, 179),
};

constexpr Rule kRenewableEnergyRules[] = {
    Below("peakGenerationCapacity", 1000),
    Below("capacityFactor", 1),
    Below("storageCapacity", 500),
    Below("chargeRate", 10),
    Below("dischargeRate", 10),
    Below("stateOfCharge", 100),
    Below("depthOfDischarge", 100),
    Below("gridStabilityContrib", 100),
    Below("netMetering", 1000),
    Below("availability", 100),
    Below("downtime", 24),
    Below("maintenanceCosts", 10000),
    Below("co2EmissionsAvoided", 1000),
    Below("waterUsage", 100000),
    Below("lcoe", 50),
    Below("roi", 20),
    Below("paybackPeriod", 10),
    Below("incidentRate", 5),
    Below("insolationLevels", 10),
    Below("windSpeeds", 25),
    Below("waterLevels", 5),
    Below("panelEfficiency", 25),
    Below("turbineEfficiency", 90),
};

constexpr Rule kSolarFarmRules[] = {
    Span("peakGenerationCapacity", 500, 1500),
    Real("currentPowerOutput", 200, 1500, false),
    Real("energyGeneratedToday", 1200, 9000, false),
    Span("panelEfficiency", 15, 25),
    Span("insolationLevel", 3, 7),
    OneOf("operationalStatus", "Operational|Maintenance"),
};

constexpr Rule kFoodWarehouseRules[] = {
    Real("temperature", 2, 7, false),
    Span("humidity", 60, 80),
    Span("co2Levels", 300, 500),
    Real("ethyleneConcentration", 10, 30, false),
    Span("oxygenLevels", 18, 23),
    Below("ammoniaLevels", 15),
    Count("doorOpenCloseEvents", 0, 19),
    Below("lightIntensity", 200),
    Span("vocLevels", 200, 300),
    Flag("smokeDetection"),
    Flag("waterLeakDetection"),
    Flag("pestDetection"),
};

constexpr std::string_view kSharedIp = "192.168.86.10";

// Each simulator by its class name; the list in registry order is made from
// the catalogue, so a simulator without an entry here does not compile.
constexpr Simulator kResearchLab{"ResearchLab", "192.168.10.100", kResearchLabRules, &ResearchLabTies};
constexpr Simulator kSmartFactory{"SmartFactory", kSharedIp, kSmartFactoryRules, &SmartFactoryTies};
constexpr Simulator kSmartBuilding{"SmartBuilding", kSharedIp, kSmartBuildingRules};
constexpr Simulator kSmartFarm{"SmartFarm", kSharedIp, kSmartFarmRules};
constexpr Simulator kSmartLogistics{"SmartLogistics", kSharedIp, kSmartLogisticsRules};
constexpr Simulator kSmartRetail{"SmartRetail", kSharedIp, kSmartRetailRules};
constexpr Simulator kSmartCity{"SmartCity", kSharedIp, kSmartCityRules};
constexpr Simulator kDisasterRecovery{"DisasterRecovery", kSharedIp, kDisasterRecoveryRules};
constexpr Simulator kSmartConstruction{"SmartConstruction", kSharedIp, kSmartConstructionRules};
constexpr Simulator kDatacenterLab{"DatacenterLab", kSharedIp, kDatacenterLabRules};
constexpr Simulator kRenewableEnergy{"RenewableEnergy", kSharedIp, kRenewableEnergyRules};
constexpr Simulator kSolarFarm{"SolarFarm", kSharedIp, kSolarFarmRules, &SolarFarmTies};
constexpr Simulator kFoodWarehouse{"FoodWarehouse", kSharedIp, kFoodWarehouseRules};

#define KELVARDO_COLLECTOR_ENTRY(name, Class) &k##Class,
/// Every simulator in registry order: the position (from 1) numbers fleet addresses.
constexpr const Simulator* kCatalogue[] = {KELVARDO_SIMULATORS(KELVARDO_COLLECTOR_ENTRY)};
#undef KELVARDO_COLLECTOR_ENTRY

/// Who a target id names: a simulator at its registry position, as itself
/// (device 0) or as one device of its fleet.
struct Target {
  const Simulator* sim = nullptr;
  int position = 0;
  uint32_t device = 0;
};

/// The simulator with exactly this target id, with its position; sim is null
/// when there is none.
Target FindSimulator(std::string_view target_id) {
  for (std::size_t i = 0; i < std::size(kCatalogue); ++i) {
    if (kCatalogue[i]->target_id == target_id) return {kCatalogue[i], static_cast<int>(i) + 1};
  }
  return {};
}

/// A device number as fleets write it: decimal, no leading zero, from 1 to
/// kMaxDevice; 0 otherwise.
uint32_t ParseDeviceNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 7 || digits[0] == '0') return 0;
  uint32_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return number <= kMaxDevice ? number : 0;
}

/// The address of device `number` of the simulator at `position`: the device
/// number spread over the low 20 bits of 10.0.0.0/8, above the position.
std::string FleetAddress(int position, uint32_t number) {
  return "10." + std::to_string(static_cast<uint32_t>(position) * 16 + (number >> 16)) + "." +
         std::to_string((number >> 8) & 0xff) + "." + std::to_string(number & 0xff);
}

// ---- checks --------------------------------------------------------------

/// A short quotation of a value for a problem text.
std::string Quote(const Json& value) {
  std::string text = value.dump();
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

/// No white space outside texts, and nothing nested deeper than the
/// envelope's data (two levels), which also keeps the parser's work bounded.
std::string CheckCompact(std::string_view body) {
  if (body.empty()) return "empty body";
  if (body.front() != '{') return "not a JSON object";
  bool in_text = false;
  bool escaped = false;
  int depth = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (in_text) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_text = false;
      }
    } else if (c == '"') {
      in_text = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return "white space outside texts at byte " + std::to_string(i);
    } else if (c == '{' || c == '[') {
      if (++depth > 2) return "nested deeper than an envelope at byte " + std::to_string(i);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return "";
}

/// Parses the body, refusing duplicate keys (which a parser would otherwise
/// fold into one member silently).
std::string Parse(std::string_view body, Json& doc) {
  std::string duplicate;
  std::vector<std::vector<std::string>> keys;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      keys.pop_back();
    } else if (event == Json::parse_event_t::key && !keys.empty()) {
      const std::string& key = parsed.get_ref<const std::string&>();
      for (const std::string& seen : keys.back()) {
        if (seen == key && duplicate.empty()) duplicate = key;
      }
      keys.back().push_back(key);
    }
    return true;
  };
  try {
    doc = Json::parse(body.begin(), body.end(), watch);
  } catch (const Json::parse_error& e) {
    return "not JSON (error at byte " + std::to_string(e.byte) + ")";
  }
  if (!duplicate.empty()) return "duplicate key \"" + duplicate + "\"";
  return "";
}

/// The object's keys are exactly `names`, in that order.
bool HasKeys(const Json& object, std::initializer_list<std::string_view> names) {
  if (!object.is_object() || object.size() != names.size()) return false;
  auto name = names.begin();
  for (auto it = object.begin(); it != object.end(); ++it, ++name) {
    if (it.key() != *name) return false;
  }
  return true;
}

/// Who the target id names: a simulator by its own identity, or as one
/// device of its fleet ("<TargetID>-<number>"). Sets `number` to the text
/// after the hyphen in the second case.
Target ReadTarget(std::string_view target_id, std::optional<std::string_view>& number) {
  Target target = FindSimulator(target_id);
  std::size_t hyphen = target_id.rfind('-');
  if (target.sim == nullptr && hyphen != std::string_view::npos) {
    target = FindSimulator(target_id.substr(0, hyphen));
    number = target_id.substr(hyphen + 1);
  }
  return target;
}

/// Reads the sequence number (from 1) and send time of a stamped context.
std::string ReadStamp(const Json& context, Verdict& verdict) {
  const Json& seq = context["seq"];
  if (!seq.is_number_unsigned() || seq.get<uint64_t>() == 0) return "seq " + Quote(seq) + " is not a number from 1";
  const Json& sent_at = context["sent_at"];
  std::optional<std::chrono::system_clock::time_point> at;
  if (sent_at.is_string()) at = framework::ParseUtcMillis(sent_at.get<std::string>());
  if (!at) return "sent_at " + Quote(sent_at) + " is not a UTC time with milliseconds";
  verdict.stamp = Verdict::Stamp{seq.get<uint64_t>(), *at};
  return "";
}

std::string CheckEnvelope(const Json& doc, Verdict& verdict, const Simulator*& sim) {
  if (!HasKeys(doc, {"context", "data"})) return "envelope is not {\"context\":…,\"data\":…}";
  const Json& context = doc["context"];
  const bool stamped = HasKeys(context, {"target_id", "target_ip", "seq", "sent_at"});
  if (!stamped && !HasKeys(context, {"target_id", "target_ip"})) {
    return "context is not {\"target_id\":…,\"target_ip\":…}";
  }
  if (!context["target_id"].is_string()) return "target_id is not a text";
  verdict.target_id = context["target_id"].get<std::string>();
  std::optional<std::string_view> number;
  Target target = ReadTarget(verdict.target_id, number);
  if (target.sim == nullptr) return "unknown target_id " + Quote(context["target_id"]);
  sim = target.sim;
  verdict.simulator = sim->target_id;
  uint32_t device = 0;
  std::string address(sim->target_ip);
  if (number) {
    device = ParseDeviceNumber(*number);
    if (device == 0) return "bad device number in target_id " + Quote(context["target_id"]);
    address = FleetAddress(target.position, device);
  }
  if (!context["target_ip"].is_string() || context["target_ip"].get<std::string>() != address) {
    return "target_ip " + Quote(context["target_ip"]) + " is not " + address;
  }
  verdict.device = device;
  if (stamped) {
    if (std::string problem = ReadStamp(context, verdict); !problem.empty()) return problem;
  }
  if (!doc["data"].is_object()) return "data is not an object";
  return "";
}

bool HasRule(const Simulator& sim, std::string_view key) {
  for (const Rule& rule : sim.rules) {
    if (key == rule.key) return true;
  }
  return false;
}

/// Every key known, none missing, all in order.
std::string CheckKeys(const Json& data, const Simulator& sim) {
  for (auto it = data.begin(); it != data.end(); ++it) {
    if (!HasRule(sim, it.key())) return "unexpected key \"" + it.key() + "\"";
  }
  for (const Rule& rule : sim.rules) {
    if (!data.contains(rule.key)) return "missing key \"" + std::string(rule.key) + "\"";
  }
  auto it = data.begin();
  for (const Rule& rule : sim.rules) {
    if (it.key() != rule.key) {
      return "key order: \"" + std::string(rule.key) + "\" expected where \"" + it.key() + "\" is";
    }
    ++it;
  }
  return "";
}

std::string CheckNumber(const Rule& rule, double x) {
  bool inside = x >= rule.lo && (rule.hi_reached ? x <= rule.hi : x < rule.hi);
  if (inside) return "";
  std::string range = rule.kind == Kind::Int
                          ? Number(rule.lo) + ".." + Number(rule.hi)
                          : "[" + Number(rule.lo) + ", " + Number(rule.hi) + (rule.hi_reached ? "]" : ")");
  return std::string(rule.key) + " " + Number(x) + " is outside " + range;
}

std::string CheckValue(const Rule& rule, const Json& value) {
  std::string key = rule.key;
  switch (rule.kind) {
    case Kind::Float:
      if (!value.is_number()) return key + ": expected a number, found " + Quote(value);
      return CheckNumber(rule, value.get<double>());
    case Kind::Int:
      if (!value.is_number_integer()) return key + ": expected an integer, found " + Quote(value);
      if (value.is_number_unsigned()) return CheckNumber(rule, double(value.get<uint64_t>()));
      return CheckNumber(rule, double(value.get<int64_t>()));
    case Kind::Bool:
      if (!value.is_boolean()) return key + ": expected true or false, found " + Quote(value);
      return "";
    case Kind::Text: {
      if (!value.is_string()) return key + ": expected a text, found " + Quote(value);
      const std::string& text = value.get_ref<const std::string&>();
      bool fits = rule.choices != nullptr ? IsChoice(text, rule.choices) : rule.pattern(text);
      if (!fits) return key + ": unexpected text " + Quote(value);
      return "";
    }
  }
  return "";
}

std::string CheckData(const Json& data, const Simulator& sim) {
  if (std::string problem = CheckKeys(data, sim); !problem.empty()) return problem;
  for (const Rule& rule : sim.rules) {
    if (std::string problem = CheckValue(rule, data[rule.key]); !problem.empty()) return problem;
  }
  return sim.ties != nullptr ? sim.ties(data) : "";
}

}  // namespace

Verdict CheckDocument(std::string_view body) {
  Verdict verdict;
  if (body.size() > kMaxBody) {
    verdict.problem = "body larger than 1 MiB";
    return verdict;
  }
  Json doc;
  const Simulator* sim = nullptr;
  verdict.problem = CheckCompact(body);
  if (verdict.ok()) verdict.problem = Parse(body, doc);
  if (verdict.ok()) verdict.problem = CheckEnvelope(doc, verdict, sim);
  if (verdict.ok()) verdict.problem = CheckData(doc["data"], *sim);
  return verdict;
}

bool IsKnownTarget(std::string_view target_id) { return FindSimulator(target_id).sim != nullptr; }

}  // namespace collector
