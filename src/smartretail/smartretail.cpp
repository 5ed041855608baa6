/*
 * Simulates a shop reading with three counts offset from integer draws and two climate values from
 * uniform draws, sent by a SendLoop built from generateData; NewSmartRetail opens the log first.
 */
#include "smartretail/smartretail.h"

#include "framework/json.h"
#include "framework/random.h"

namespace smartretail {

framework::Logger logger;

VARNdata generateData() {
  VARNdata envelope;
  SmartRetailData& d = envelope.Data;
  // The offsets set each floor: a K draw of 0 gives 50 visitors.
  d.CustomerFootTraffic = framework::K(500) + 50;
  d.POSTransactions = framework::K(200) + 10;
  d.InventoryLevel = framework::K(1000) + 100;
  d.StoreTemperature = 20 + 5 * framework::U();
  d.StoreHumidity = 40 + 20 * framework::U();
  return envelope;
}

SmartRetail::SmartRetail() : loop_(logger, &framework::DrawAndEncode<&generateData>, kIdentity) {}

std::unique_ptr<SmartRetail> NewSmartRetail() {
  logger.Open("smartretail.log");
  return std::make_unique<SmartRetail>();
}

}  // namespace smartretail
