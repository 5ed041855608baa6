/*
 * Builds random readings of a disaster site and hands the drawing function to a SendLoop, whose
 * logger NewDisasterRecovery opens before making it. Number fields are an offset plus a span times
 * a draw of U, and counts come from K.
 */
#include "disasterrecovery/disasterrecovery.h"

#include "framework/json.h"
#include "framework/random.h"

namespace disasterrecovery {

framework::Logger logger;

VARNdata generateData() {
  VARNdata envelope;
  DisasterRecoveryData& d = envelope.Data;
  d.AirQualityIndex = 50 + 200 * framework::U();
  d.StructuralIntegrity = 50 * framework::U();
  // The flag is true only when the two-way draw yields 1.
  d.HazardousChemicals = framework::K(2) == 1;
  d.RubbleClearance = 70 * framework::U();
  d.SurvivorCount = framework::K(100);
  return envelope;
}

DisasterRecovery::DisasterRecovery() : loop_(logger, &framework::DrawAndEncode<&generateData>, kIdentity) {}

std::unique_ptr<DisasterRecovery> NewDisasterRecovery() {
  logger.Open("disasterrecovery.log");
  return std::make_unique<DisasterRecovery>();
}

}  // namespace disasterrecovery
