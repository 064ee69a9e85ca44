// A session on a database of the criminal police's edition: its dictionary (made by
// nax_dbinit --dict) uses the criminal-police addition, and both connections make the
// edition's feature, the server's before its triggers'. The edition then brings the
// crime-police objects, frames, card handlers and validators to the client connection.
//
//   class CaseFileCards : public qel_test::CrimePoliceSession { ... };
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "qel/core/dbspecificity.h"
#include "qel/core/openqelconnection.h"
#include "qel_session.h"

namespace qel_test {

class CrimePoliceSession : public QelSession {
 protected:
  bool OwnDictionary() const override { return true; }
  void AdjustDictionary(nlohmann::json& d) const override {
    d["additions"] = nlohmann::json::array({qel::kSchemaAdditionCriminalPolice});
  }
  std::string ServerDBFeatures() const override {
    return std::string(qel::kFeatureDBSpecificity) + "|" + qel::kFeatureApplicationTriggers;
  }
  std::string ClientDBFeatures() const override { return qel::kFeatureDBSpecificity; }
};

}  // namespace qel_test
