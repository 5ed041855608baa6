#include "kelvardo/registry.h"

#include "datacenterlab/datacenterlab.h"
#include "disasterrecovery/disasterrecovery.h"
#include "foodwarehouse/foodwarehouse.h"
#include "renewableenergy/renewableenergy.h"
#include "researchlab/researchlab.h"
#include "smartbuilding/smartbuilding.h"
#include "smartcity/smartcity.h"
#include "smartconstruction/smartconstruction.h"
#include "smartfactory/smartfactory.h"
#include "smartfarm/smartfarm.h"
#include "smartlogistics/smartlogistics.h"
#include "smartretail/smartretail.h"
#include "solarfarm/solarfarm.h"

namespace kelvardo {

void FileSimulators(Registry& registry) {
  registry.Add("researchlab", researchlab::NewResearchLab());
  registry.Add("smartfactory", smartfactory::NewSmartFactory());
  registry.Add("smartbuilding", smartbuilding::NewSmartBuilding());
  registry.Add("smartfarm", smartfarm::NewSmartFarm());
  registry.Add("smartlogistics", smartlogistics::NewSmartLogistics());
  registry.Add("smartretail", smartretail::NewSmartRetail());
  registry.Add("smartcity", smartcity::NewSmartCity());
  registry.Add("disasterrecovery", disasterrecovery::NewDisasterRecovery());
  registry.Add("smartconstruction", smartconstruction::NewSmartConstruction());
  registry.Add("datacenterlab", datacenterlab::NewDatacenterLab());
  registry.Add("renewableenergy", renewableenergy::NewRenewableEnergy());
  registry.Add("solarfarm", solarfarm::NewSolarFarm());
  registry.Add("foodwarehouse", foodwarehouse::NewFoodWarehouse());
}

}  // namespace kelvardo
