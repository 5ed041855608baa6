#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace disasterrecovery {

/// One reading of a disaster site being cleared.
struct DisasterRecoveryData {
  double AirQualityIndex = 0;
  double StructuralIntegrity = 0;
  bool HazardousChemicals = false;
  double RubbleClearance = 0;
  int32_t SurvivorCount = 0;

  template <class F>
  void Fields(F&& field) const {
    field("airQualityIndex", AirQualityIndex);
    field("structuralIntegrity", StructuralIntegrity);
    field("hazardousChemicals", HazardousChemicals);
    field("rubbleClearance", RubbleClearance);
    field("survivorCount", SurvivorCount);
  }
};

using VARNdata = framework::Envelope<DisasterRecoveryData>;

inline constexpr framework::Identity kIdentity{"DisasterRecovery", "192.168.86.10"};

/// The class log ("disasterrecovery.log"), opened by NewDisasterRecovery.
extern framework::Logger logger;

/// Draws a fresh reading; the context is left empty.
VARNdata generateData();

/// The disaster recovery simulator.
class DisasterRecovery final : public framework::DataGenerator {
 public:
  DisasterRecovery();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<DisasterRecovery> NewDisasterRecovery();

}  // namespace disasterrecovery
