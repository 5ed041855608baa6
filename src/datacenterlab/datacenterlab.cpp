/*
 * Builds random readings of a server under test and hands the drawing function to a SendLoop. Each
 * number field is an offset plus a span times a draw of U. The counts and firmware parts come from
 * K. The firmware version is built from three K draws made in a fixed order: major, minor, patch.
 */
#include "datacenterlab/datacenterlab.h"

#include "framework/json.h"
#include "framework/random.h"

namespace datacenterlab {

framework::Logger logger;

namespace {

/// One draw added to itself: twice a single u, spread evenly over [0, 2).
double twice(double u) { return u + u; }

std::string drawFirmwareVersion() {
  // Three draws with 2, 5 and 10 outcomes give 100 possible versions. The test relies on this
  // order of draws.
  const int32_t major = 1 + framework::K(2);
  const int32_t minor = framework::K(5);
  const int32_t patch = framework::K(10);
  return FormatFirmwareVersion(major, minor, patch);
}

}  // namespace

std::string FormatFirmwareVersion(int32_t major, int32_t minor, int32_t patch) {
  return "v" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

VARNdata generateData() {
  VARNdata envelope;
  DatacenterLabData& d = envelope.Data;
  d.CPUTemperature = 40 + 30 * framework::U();
  d.MemoryUsage = 50 + 50 * framework::U();
  d.NetworkThroughput = 10 + 10 * framework::U();
  d.PacketErrorRate = twice(framework::U());
  d.PowerConsumption = 150 + 50 * framework::U();
  d.BenchmarkScore = 1500 + 500 * framework::U();
  d.FirmwareVersion = drawFirmwareVersion();
  // An offset of 60 on top of the K(120) draw.
  d.StressTestDuration = framework::K(120) + 60;
  return envelope;
}

// The loop is given the namespace logger, the encode-after-draw function for generateData and this
// class's identity.
DatacenterLab::DatacenterLab() : loop_(logger, &framework::DrawAndEncode<&generateData>, kIdentity) {}

std::unique_ptr<DatacenterLab> NewDatacenterLab() {
  // Opened before the simulator is made, so the loop's logger is open from the start.
  logger.Open("datacenterlab.log");
  return std::make_unique<DatacenterLab>();
}

}  // namespace datacenterlab
