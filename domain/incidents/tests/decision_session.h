// A session over the decision fixture: decision kinds with their article flags and
// algorithm codes, decision groups, and one event with decisions of several kinds.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "dataschema/codevalue.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"

namespace incidents_test {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

struct TKindRow {
  int Kind;
  bool UK, UPK, Adm;
  std::vector<int> Algorithms;
};

// The event every decision of the fixture is taken on.
inline constexpr std::int64_t kEvent = 7001;

class DecisionSession : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(kEvent)}, {"Журнал", SqlInt(2)}, {"N регистр", SqlInt(1234)}}));
    for (const TKindRow& kind : Kinds()) AddKind(kind);
    SeedDecisions();
  }
  // The kinds of the fixture; a test may add its own.
  virtual std::vector<TKindRow> Kinds() const { return {}; }
  virtual void SeedDecisions() {}

  void AddKind(const TKindRow& kind) {
    Exec(InsertSql("S_RESH", {{"КодРешения", SqlInt(kind.Kind)},
                              {"Название", SqlText("Решение " + std::to_string(kind.Kind))},
                              {"УК", SqlInt(kind.UK)},
                              {"УПК", SqlInt(kind.UPK)},
                              {"Адм", SqlInt(kind.Adm)}}));
    for (int code : kind.Algorithms) AddAlgorithm(kind.Kind, code);
  }
  void AddAlgorithm(int kind, int code) {
    Exec(InsertSql("RESH_ALG", {{"КодРешения", SqlInt(kind)}, {"КодАлг.", SqlInt(code)}}));
  }
  // A decision row of the event; kind 0 leaves КодРешения empty.
  void AddDecision(std::int64_t id, int kind) {
    qel_test::TFixtureValues values = {{"id_SB_RESH", SqlInt(id)}, {"КодСобытия", SqlInt(kEvent)}};
    if (kind != 0) values.push_back({"КодРешения", SqlInt(kind)});
    Exec(InsertSql("SB_RESH", values));
  }
  // Opens the event and a new decision of the kind on it, taken by department 0101.
  void NewDecision(int kind) {
    event_ = ui::CreateDataSet(Connection(), "O_SOBIT");
    event_->Open();
    decision_ = ui::CreateDataSet(Connection(), "SB_RESH");
    decision_->Open();
    decision_->Append();
    decision_->FieldByName("КодСобытия").set_Value(kEvent);
    decision_->FieldByName("КодРешения").set_Value(kind);
    decision_->FieldByName("ОМПринялРеш").set_Value(dataschema::TCodeValue::FromHex("0101").AsVariant());
  }

  std::unique_ptr<ui::TDataSet> event_, decision_;
};

}  // namespace incidents_test
