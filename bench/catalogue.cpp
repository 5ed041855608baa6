#include "catalogue.h"

#include "datacenterlab/datacenterlab.h"
#include "disasterrecovery/disasterrecovery.h"
#include "foodwarehouse/foodwarehouse.h"
#include "framework/json.h"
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

namespace bench {

namespace {

template <class Envelope>
std::string Encoded(Envelope envelope, const framework::Identity& identity) {
  framework::SetIdentity(envelope, identity);
  return framework::Encode(envelope).body;
}

template <auto Generate, const framework::Identity& Id>
std::string Draw() {
  return Encoded(Generate(), Id);
}

std::string Factory() { return smartfactory::Tick().body; }

}  // namespace

const Entry kCatalogue[13] = {
    {"ResearchLab", &Draw<&researchlab::generateEngineeringData, researchlab::kIdentity>},
    {"SmartFactory", &Factory},
    {"SmartBuilding", &Draw<&smartbuilding::generateData, smartbuilding::kIdentity>},
    {"SmartFarm", &Draw<&smartfarm::generateData, smartfarm::kIdentity>},
    {"SmartLogistics", &Draw<&smartlogistics::generateData, smartlogistics::kIdentity>},
    {"SmartRetail", &Draw<&smartretail::generateData, smartretail::kIdentity>},
    {"SmartCity", &Draw<&smartcity::generateData, smartcity::kIdentity>},
    {"DisasterRecovery", &Draw<&disasterrecovery::generateData, disasterrecovery::kIdentity>},
    {"SmartConstruction", &Draw<&smartconstruction::generateData, smartconstruction::kIdentity>},
    {"DatacenterLab", &Draw<&datacenterlab::generateData, datacenterlab::kIdentity>},
    {"RenewableEnergy", &Draw<&renewableenergy::generateData, renewableenergy::kIdentity>},
    {"SolarFarm", &Draw<&solarfarm::generateData, solarfarm::kIdentity>},
    {"FoodWarehouse", &Draw<&foodwarehouse::generateData, foodwarehouse::kIdentity>},
};

}  // namespace bench
