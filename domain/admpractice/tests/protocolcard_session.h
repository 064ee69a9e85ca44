// A logged-in session for the protocol card: the administrative-practice reference rows
// (department 52.01 of region 52), the server-side application triggers, and helpers that
// open the card through the row command with the scripted port answering its window.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/datetime.h"
#include "dataschema/codevalue.h"
#include "dataschema/configdefaults.h"
#include "qel/core/openqelconnection.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/interaction.h"
#include "ui/scriptedinteraction.h"
#include "ui/selector.h"

namespace qel_test {

inline core::Variant CodeValue(const char* hex) { return dataschema::TCodeValue::FromHex(hex).AsVariant(); }
inline core::Variant DateValue(int y, int m, int d) { return core::Variant::FromDateTime(core::EncodeDate(y, m, d)); }

class ProtocolCardSession : public QelSession {
 protected:
  std::string ServerDBFeatures() const override { return qel::kFeatureApplicationTriggers; }
  void SetUp() override {
    QelSession::SetUp();
    dataschema::SetConfigDefault("РегТерОрган", CodeValue("520000000000"));
  }
  void TearDown() override {
    dataschema::ClearConfigDefault("РегТерОрган");
    QelSession::TearDown();
  }
  void SeedDatabase() override {
    for (const std::string& sql : AdmPracticeRows()) Exec(sql);
    for (const std::string& sql : CardDictionaryRows()) Exec(sql);
    for (const std::string& sql : ProtocolCardRows()) Exec(sql);
  }
  // Rows a test adds to the card's dictionaries.
  virtual std::vector<std::string> ProtocolCardRows() const { return {}; }

  // Articles: 05.01 "20.1" (budget codes below), 05.02 "20.31" (sports fans, algorithm 53),
  // 05.03 "20.25" (non-payment, 43), 05.04 "19.3" (no budget code). Punishments by the
  // term they carry: 1 fine (7), 2 arrest (10), 3 and 5 months (9), 4 ban (41), 6 the fine
  // the imposing body administers (7). Offender categories 1 persons, 2 organisations.
  // Budget codes of 05.01: before 2020 at levels 1 and 2, from 2020 at levels 0 and 1.
  static std::vector<std::string> CardDictionaryRows() {
    std::vector<std::string> rows;
    for (auto [code, name] : std::vector<std::pair<const char*, const char*>>{
             {"0501", "20.1"}, {"0502", "20.31"}, {"0503", "20.25"}, {"0504", "19.3"}})
      rows.push_back(InsertSql("SPR039", {{"ВидНаруш.", SqlCode(code)}, {"Название", SqlText(name)}}));
    rows.push_back(InsertSql("STAT_ALG", {{"ВидНаруш.", SqlCode("0502")}, {"КодАлг.", SqlInt(53)}}));
    rows.push_back(InsertSql("STAT_ALG", {{"ВидНаруш.", SqlCode("0503")}, {"КодАлг.", SqlInt(43)}}));
    for (auto [code, algorithm] : std::vector<std::pair<int, int>>{{1, 7}, {2, 10}, {3, 9}, {4, 41}, {5, 9}, {6, 7}})
      rows.push_back(InsertSql("SPR043", {{"Наказание", SqlInt(code)},
                                          {"Название", SqlText("Наказание " + std::to_string(code))},
                                          {"КодАлг.", SqlInt(algorithm)}}));
    rows.push_back(InsertSql(
        "S_NARADM", {{"Категория", SqlInt(1)}, {"Название", SqlText("Гражданин")}, {"КатгОбъект", SqlInt(1)}}));
    rows.push_back(InsertSql(
        "S_NARADM", {{"Категория", SqlInt(2)}, {"Название", SqlText("Юридическое лицо")}, {"КатгОбъект", SqlInt(4)}}));
    for (auto [code, kbk] : std::vector<std::pair<int, const char*>>{{11, "18811690040046000140"},
                                                                     {12, "18811690020026000140"},
                                                                     {21, "18811601201010001140"},
                                                                     {22, "18811601201019000140"}})
      rows.push_back(InsertSql("S_KBK", {{"КодКБК", SqlInt(code)}, {"КБК", SqlText(kbk)}}));
    struct TKbkRow {
      int Code;
      const char* Since;
      int Level;
    };
    for (const TKbkRow& r : {TKbkRow{11, "2015-01-01", 1}, TKbkRow{12, "2015-01-01", 2}, TKbkRow{21, "2020-01-01", 0},
                             TKbkRow{22, "2021-06-01", 1}})
      rows.push_back(InsertSql("ADM_KBK", {{"ВидНаруш.", SqlCode("0501")},
                                           {"КодКБК", SqlInt(r.Code)},
                                           {"ДатаПост.", SqlDate(r.Since)},
                                           {"КодБюджУр", SqlInt(r.Level)}}));
    rows.push_back(InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(77)},
                                         {"КодОМ", SqlCode("5201")},
                                         {"ФИО опера", SqlText("Петров")},
                                         {"Имя", SqlText("Пётр")},
                                         {"Отчество", SqlText("Петрович")}}));
    return rows;
  }

  // A client dataset of the protocols where field = value (none: an empty one).
  std::unique_ptr<ui::TDataSet> Protocols(const std::string& field = "КодАдмНар.",
                                          const core::Variant& value = core::Variant::Null()) {
    return ui::CreateDataSetSelector(Connection(), "SU_ADM", {}, {{field, value}});
  }
  std::unique_ptr<ui::TDataSet> NewProtocols() { return Protocols(); }

  // The card's window, expected next: fill runs while it is shown.
  void ExpectCard(std::function<void(ui::TForm&)> fill, int result = ui::mrCancel) {
    port_->Expect(ui::TPromptKind::ModalForm, CardCaption(), ui::TScriptedAnswer::Form(result, std::move(fill)));
  }
  static std::string CardCaption() { return "Протоколы об административных правонарушениях"; }
  static ui::tCommonViewEditForm& Card(ui::TForm& form) { return dynamic_cast<ui::tCommonViewEditForm&>(form); }
  static ui::TDataSet& Data(ui::TForm& form) { return *Card(form).DataSet(); }
  // A new protocol's required start: department 52.01, drawn up and registered on the day.
  static void FillNew(ui::TDataSet& data, int year = 2026, int month = 3, int day = 5) {
    data.FieldByName("ДатаСостав").set_Value(DateValue(year, month, day));
    data.FieldByName("КодОМ").set_Value(CodeValue("5201"));
    data.FieldByName("ДатаРегист").set_Value(DateValue(year, month, day));
    data.FieldByName("КодПодразд").set_Value(7);
  }
  std::string Count(const std::string& table, const std::string& where = "") {
    return Scalar("SELECT COUNT(*) FROM \"" + NativeTable(table) + "\"" + (where.empty() ? "" : " WHERE " + where));
  }
  static std::string Is(const std::string& table, const std::string& field, const std::string& condition) {
    return "\"" + NativeField(table, field) + "\" " + condition;
  }
};

}  // namespace qel_test
