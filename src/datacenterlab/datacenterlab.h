#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace datacenterlab {

/// One reading of a server under test in a data-centre lab.
struct DatacenterLabData {
  double CPUTemperature = 0;
  double MemoryUsage = 0;
  double NetworkThroughput = 0;
  double PacketErrorRate = 0;
  double PowerConsumption = 0;
  double BenchmarkScore = 0;
  std::string FirmwareVersion;
  int32_t StressTestDuration = 0;

  template <class F>
  void Fields(F&& field) const {
    field("cpuTemperature", CPUTemperature);
    field("memoryUsage", MemoryUsage);
    field("networkThroughput", NetworkThroughput);
    field("packetErrorRate", PacketErrorRate);
    field("powerConsumption", PowerConsumption);
    field("benchmarkScore", BenchmarkScore);
    field("firmwareVersion", FirmwareVersion);
    field("stressTestDuration", StressTestDuration);
  }
};

using VARNdata = framework::Envelope<DatacenterLabData>;

inline constexpr framework::Identity kIdentity{"DatacenterLab", "192.168.86.10"};

/// The class log ("datacenterlab.log"), opened by NewDatacenterLab.
extern framework::Logger logger;

/// Draws a fresh reading; the context is left empty.
VARNdata generateData();

/// Writes a firmware version as "v<major>.<minor>.<patch>".
std::string FormatFirmwareVersion(int32_t major, int32_t minor, int32_t patch);

/// The datacenter lab simulator.
class DatacenterLab final : public framework::DataGenerator {
 public:
  DatacenterLab();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<DatacenterLab> NewDatacenterLab();

}  // namespace datacenterlab
