// A logged-in session whose server-side connection runs the application triggers
// ("DWDLZQQHQ"), with the library's own registration of the common SQL services and
// triggers (nothing answered by the test). The server's connection is kept as the feature
// is created. Seed: the region (traffic-police code 7), the same-person link type 109,
// the accounting-object categories of events (2) and weapons (6).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/events.h"
#include "dataschema/schemaspec.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/qeldbc.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/selector.h"

namespace qel_test {

inline constexpr int kWeaponCategory = 6;

class CommonSqlSession : public QelSession {
 protected:
  bool LoginInSetUp() const override { return false; }
  virtual bool WithTriggers() const { return true; }

  void SetUp() override {
    QelSession::SetUp();
    if (HasFatalFailure()) return;
    if (WithTriggers()) serverFeatures_ = qel::kFeatureApplicationTriggers;
    OnApp(ui::evDBFeatureCreate, [this](core::TComEvent& event) {
      core::PassEvent(event);
      auto* feature = event.DataAs<ui::TDBFeature>();
      if (feature && feature->Code() == qel::kFeatureApplicationTriggers) server_ = &feature->Connection();
    });
    Login();
  }

  void SeedDatabase() override {
    for (const std::string& sql : RegionFixture()) Exec(sql);
    Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(kWeaponCategory)},
                                {"Таблица", SqlText("O_ORUJ")},
                                {"НазвОбъект", SqlText("Оружие")},
                                {"Твор.Падеж", SqlText("оружием")},
                                {"Розыск", SqlInt(0)}}));
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(109)},
                              {"НазвСвязи", SqlText("ОН ЖЕ")},
                              {"Откуда", SqlInt(1)},
                              {"Куда", SqlInt(1)}}));
    MoreRows();
  }
  virtual void MoreRows() {}

  // A dataset of the client connection on the table's rows (where: none for every row).
  std::unique_ptr<ui::TDataSet> Rows(const std::string& table, stmtree::IPredicatePtr where = nullptr) {
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), table);
    dataschema::ITableSpecPtr spec;
    stmtree::ISelectPtr select = ui::SelectTableFields(Connection(), table, {}, "t", spec);
    if (where) select->Where(where);
    rows->SetRequest(stmtree::Cursor()->SetSelect(select));
    rows->Open();
    return rows;
  }
  std::unique_ptr<ui::TDataSet> Row(const std::string& table, const std::string& field, std::int64_t value) {
    return Rows(table, stmtree::Compare(stmtree::QRName("t", field), stmtree::coEqual,
                                        stmtree::Value(core::Variant(value))));
  }
  // The message a call fails with ("" when it succeeds).
  static std::string Failure(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  std::string Column(const std::string& table, const std::string& field, const std::string& order,
                     const std::string& where = "") {
    return Scalar("SELECT COALESCE(GROUP_CONCAT(v, ' '), '') FROM (SELECT " + NativeField(table, field) +
                  " AS v FROM " + NativeTable(table) + (where.empty() ? "" : " WHERE " + where) + " ORDER BY " +
                  NativeField(table, order) + ")");
  }

  ui::TDravoConnection* server_ = nullptr;
};

}  // namespace qel_test
