#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace smartconstruction {

/// One reading of a construction site and its machinery.
struct SmartConstructionData {
  double MachineryTemperature = 0;
  double MachineryVibration = 0;
  double AmbientTemperature = 0;
  double AmbientHumidity = 0;
  double NoiseLevel = 0;
  double AirQuality = 0;
  bool WorkerPresence = false;

  template <class F>
  void Fields(F&& field) const {
    field("machineryTemperature", MachineryTemperature);
    field("machineryVibration", MachineryVibration);
    field("ambientTemperature", AmbientTemperature);
    field("ambientHumidity", AmbientHumidity);
    field("noiseLevel", NoiseLevel);
    field("airQuality", AirQuality);
    field("workerPresence", WorkerPresence);
  }
};

using VARNdata = framework::Envelope<SmartConstructionData>;

inline constexpr framework::Identity kIdentity{"SmartConstruction", "192.168.86.10"};

/// The class log ("smartconstruction.log"), opened by NewSmartConstruction.
extern framework::Logger logger;

/// Draws a fresh reading; the context is left empty.
VARNdata generateData();

/// The smart construction simulator.
class SmartConstruction final : public framework::DataGenerator {
 public:
  SmartConstruction();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<SmartConstruction> NewSmartConstruction();

}  // namespace smartconstruction
