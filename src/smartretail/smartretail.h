#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/envelope.h"
#include "framework/generator.h"
#include "framework/log.h"
#include "framework/sendloop.h"

namespace smartretail {

/// One reading of a shop's floor, tills, stock and climate.
struct SmartRetailData {
  int32_t CustomerFootTraffic = 0;
  int32_t POSTransactions = 0;
  int32_t InventoryLevel = 0;
  double StoreTemperature = 0;
  double StoreHumidity = 0;

  template <class F>
  void Fields(F&& field) const {
    field("customerFootTraffic", CustomerFootTraffic);
    field("posTransactions", POSTransactions);
    field("inventoryLevel", InventoryLevel);
    field("storeTemperature", StoreTemperature);
    field("storeHumidity", StoreHumidity);
  }
};

using VARNdata = framework::Envelope<SmartRetailData>;

inline constexpr framework::Identity kIdentity{"SmartRetail", "192.168.86.10"};

/// The class log ("smartretail.log"), opened by NewSmartRetail.
extern framework::Logger logger;

/// Draws a fresh reading; the context is left empty.
VARNdata generateData();

/// The smart retail simulator.
class SmartRetail final : public framework::DataGenerator {
 public:
  SmartRetail();
  void SetDestinationIP(const std::string& address) override { loop_.SetDestinationIP(address); }
  void Start(int32_t interval) override { loop_.Start(interval); }
  void Stop() override { loop_.Stop(); }

  /// The run loop behind the three operations (devices, figures, tests).
  framework::SendLoop& loop() { return loop_; }

 private:
  framework::SendLoop loop_;
};

/// Opens the class log and makes the simulator, aimed at the default collector.
std::unique_ptr<SmartRetail> NewSmartRetail();

}  // namespace smartretail
