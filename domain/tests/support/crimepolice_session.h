// A session on a database of the criminal police's edition: its dictionary (made by
// nax_dbinit --dict) uses the criminal-police addition, and both connections make the
// edition's feature, the server's before its triggers'. The edition then brings the
// crime-police objects, frames, card handlers and validators to the client connection.
//
//   class CaseFileCards : public qel_test::CrimePoliceSession { ... };
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "qel/core/dbspecificity.h"
#include "qel/core/openqelconnection.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"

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
  void TearDown() override {
    cards_.clear();
    datasets_.clear();
    QelSession::TearDown();
  }

  // A card of the object as the program opens it: the edition gives its frame, its card
  // handlers and the validators of its record controller. The session keeps the card and
  // its dataset until the test ends.
  ui::tCommonViewEditForm& Card(const std::string& object, ui::TRowCommand command) {
    std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), object);
    data->Open();
    ui::CreateRecordController(*data);
    if (command == ui::rcInsert) data->Insert();
    if (command == ui::rcModify) data->Edit();
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data, data.get(), {}, command);
    EXPECT_NE(card, nullptr);
    datasets_.push_back(std::move(data));
    cards_.push_back(std::move(card));
    return *cards_.back();
  }

  // Opens the card's section as its user does and answers the key of each row it lists, in
  // the order listed; a section the card (or the card's component) lacks fails the test.
  template <class THolder>
  static std::vector<std::int64_t> SectionKeys(THolder& holder, const std::string& section, const char* key) {
    auto* browser = dynamic_cast<ui::TSection_Browser*>(holder.FindComponent(section));
    EXPECT_NE(browser, nullptr) << section;
    if (!browser) return {};
    ui::OpenSection(*browser);
    std::vector<std::int64_t> keys;
    ui::TDataSet* rows = browser->DataSet();
    EXPECT_NE(rows, nullptr) << section;
    if (rows)
      for (rows->First(); !rows->Eof(); rows->Next()) keys.push_back(rows->FieldByName(key).AsInteger());
    return keys;
  }

  std::vector<std::unique_ptr<ui::TDataSet>> datasets_;
  std::vector<std::unique_ptr<ui::tCommonViewEditForm>> cards_;
};

}  // namespace qel_test
