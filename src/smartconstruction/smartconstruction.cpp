/*
 * Draws random construction-site readings and hands them to a SendLoop through DrawAndEncode,
 * together with the class log and kIdentity. Six fields are scaled draws of the form a + b·U(),
 * and worker presence comes from K(2). NewSmartConstruction opens the log before it constructs the
 * simulator.
 */
#include "smartconstruction/smartconstruction.h"

#include "framework/json.h"
#include "framework/random.h"

namespace smartconstruction {

framework::Logger logger;

VARNdata generateData() {
  VARNdata envelope;
  SmartConstructionData& d = envelope.Data;
  // For example, u = 0.5 gives a machinery temperature of 40.
  d.MachineryTemperature = 30 + 20 * framework::U();
  d.MachineryVibration = 2 + 5 * framework::U();
  d.AmbientTemperature = 15 + 10 * framework::U();
  d.AmbientHumidity = 40 + 20 * framework::U();
  d.NoiseLevel = 60 + 40 * framework::U();
  d.AirQuality = 50 + 150 * framework::U();
  // True only when K(2) draws 1.
  d.WorkerPresence = framework::K(2) == 1;
  return envelope;
}

SmartConstruction::SmartConstruction() : loop_(logger, &framework::DrawAndEncode<&generateData>, kIdentity) {}

std::unique_ptr<SmartConstruction> NewSmartConstruction() {
  logger.Open("smartconstruction.log");
  return std::make_unique<SmartConstruction>();
}

}  // namespace smartconstruction
