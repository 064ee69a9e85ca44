// The choice of an audit archive period, end to end: a browser on a desktop switched to an
// archive reads that archive's own table through the server, and back to the working table.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appserver/sqltranslation.h"
#include "core/exceptions.h"
#include "core/formatsettings.h"
#include "qel/audit/auditarchive.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/datasetcontext.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Working events 1 and 2; archive 3 holds events 30 and 31 (from 2025-02-01), archive 5
// event 50; ARCH_AUD lists 3 up to 2025-06-30 and 5 up to 2025-12-31. Archive 9 has a
// table but no ARCH_AUD row.
class AuditPeriodChoice : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    const std::string events = qel_test::NativeTable("AUDIT_EV");
    for (int archive : {3, 5, 9})
      Exec("CREATE TABLE \"" + qel::AuditArchiveTableName(archive, "AUDIT_EV") + "\" AS SELECT * FROM \"" + events +
           "\" WHERE 0");
    const auto event = [&](const std::string& table, int id, const char* date) {
      std::string sql = InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(id)}, {"ДатаСобАуд", SqlDate(date)},
                                               {"ОписСобАуд", SqlText("событие " + std::to_string(id))}});
      const std::string quoted = "\"" + events + "\"";
      if (table != "AUDIT_EV") sql.replace(sql.find(quoted), quoted.size(), "\"" + table + "\"");
      Exec(sql);
    };
    event("AUDIT_EV", 1, "2026-01-05");
    event("AUDIT_EV", 2, "2026-02-05");
    event("AUDIT$003AUDIT_EV", 30, "2025-02-01");
    event("AUDIT$003AUDIT_EV", 31, "2025-05-01");
    event("AUDIT$005AUDIT_EV", 50, "2025-08-01");
    event("AUDIT$009AUDIT_EV", 90, "2025-09-01");
    Exec(InsertSql("ARCH_AUD", {{"ID_АрхАуд", SqlInt(5)}, {"Дата по", SqlDate("2025-12-31")}}));
    Exec(InsertSql("ARCH_AUD", {{"ID_АрхАуд", SqlInt(3)}, {"Дата по", SqlDate("2025-06-30")}}));
  }

  static std::set<int> ApcIds(ui::TTableBrowserForm& form) {
    std::set<int> ids;
    ui::TDataSet& rows = *form.Browser()->DataSet();
    for (rows.First(); !rows.Eof(); rows.Next()) ids.insert(static_cast<int>(rows.FieldByName("КодСобАуд").AsInteger()));
    return ids;
  }
  static ui::TActionComponent* ApcItem(ui::TTableBrowserForm& form) {
    return ui::FindAction(form.Browser()->PopupMenu(), qel::kSelectAuditPeriodAction);
  }
  // Chooses the period of the list row whose ID is id.
  void ApcExpectChoice(int id, int answer = ui::mrOk) {
    port_->Expect(ui::TPromptKind::ModalForm, qel::kAuditPeriodChoiceCaption,
                  ui::TScriptedAnswer::Form(answer, [this, id](ui::TForm& form) {
                    ui::TDataSet& list = *form.FindComponentAs<ui::TDataSetComponent>(qel::kAuditPeriodsData)->DataSet();
                    shown_.clear();
                    for (list.First(); !list.Eof(); list.Next())
                      shown_.push_back(list.FieldByName("ID").AsString() + " " + list.FieldByName("ДатаС").AsString() +
                                       " - " + list.FieldByName("ДатаПо").AsString());
                    for (list.First(); !list.Eof() && list.FieldByName("ID").AsInteger() != id; list.Next()) {
                    }
                  }));
  }
  static std::string ApcDate(int y, int m, int d) { return core::DateToStr(core::EncodeDate(y, m, d)); }

  std::vector<std::string> shown_;
};

TEST_F(AuditPeriodChoice, AnArchiveChosenOnTheDesktopIsReadFromItsOwnTableAndTheLastRowRestoresTheWorkingOne) {
  qel::TDesktop desktop;
  std::unique_ptr<ui::TTableBrowserForm> events = ui::CreateTableBrowserForm(Connection(), "AUDIT_EV", ui::kViewMode);
  std::unique_ptr<ui::TTableBrowserForm> persons = ui::CreateTableBrowserForm(Connection(), "O_LICO", ui::kViewMode);
  events->Caption = "События аудита";
  persons->Caption = "Лица";
  ui::TActionComponent* item = ApcItem(*events);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Caption, qel::kSelectAuditPeriodCaption);
  EXPECT_EQ(ApcItem(*persons), nullptr) << "a table outside the group";
  EXPECT_FALSE(ui::UpdateAction(*item)) << "not on a desktop yet";
  desktop.AddForm(*events);
  desktop.AddForm(*persons);
  EXPECT_TRUE(ui::UpdateAction(*item));
  EXPECT_EQ(ApcIds(*events), (std::set<int>{1, 2}));

  // Two archives give three periods; the second archive's is chosen.
  ApcExpectChoice(5);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(port_->Problems(), "");
  const std::string secondFrom = ApcDate(2025, 7, 1), secondTo = ApcDate(2025, 12, 31);
  EXPECT_EQ(shown_, (std::vector<std::string>{"3 " + ApcDate(2025, 2, 1) + " - " + ApcDate(2025, 6, 30),
                                              "5 " + secondFrom + " - " + secondTo,
                                              "0 " + ApcDate(2026, 1, 1) + " - сегодня"}));
  EXPECT_EQ(ApcIds(*events), (std::set<int>{50})) << "the archive's own rows, through the server";
  EXPECT_EQ(events->Caption, "События аудита [" + secondFrom + " - " + secondTo + "]");
  EXPECT_EQ(persons->Caption, "Лица") << "a browser outside the group keeps its caption";

  // Another archive: the caption is built from the first one, not stacked.
  ApcExpectChoice(3);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(ApcIds(*events), (std::set<int>{30, 31}));
  EXPECT_EQ(events->Caption, "События аудита [" + ApcDate(2025, 2, 1) + " - " + ApcDate(2025, 6, 30) + "]");

  // A cancelled choice changes nothing.
  ApcExpectChoice(0, ui::mrCancel);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(ApcIds(*events), (std::set<int>{30, 31}));

  // The last row: the working table and the first caption again.
  ApcExpectChoice(0);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(ApcIds(*events), (std::set<int>{1, 2}));
  EXPECT_EQ(events->Caption, "События аудита");
  EXPECT_TRUE(desktop.get_Attr(qel::kAuditArchiveDesktopAttr).IsEmptyOrNull());
}

// What reaches the server with an archive context: only the names the translator writes,
// for a table of the group and an archive ARCH_AUD lists.
TEST_F(AuditPeriodChoice, TheServerReadsOnlyListedArchivesOfTheGroupsTables) {
  using namespace stmtree;
  const auto read = [&](const std::string& table, const std::string& archive) {
    std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
    rows->SetRequest(
        Cursor()->SetSelect(QuerySelect()->Column(QRName("e", "КодСобАуд"))->From(table, "e")));
    if (!archive.empty()) rows->AddContext(std::make_unique<ui::TDataSetContext>(qel::kAuditArchiveContext, archive));
    rows->Open();
    std::set<int> ids;
    for (; !rows->Eof(); rows->Next()) ids.insert(static_cast<int>(rows->Fields(0).AsInteger()));
    return ids;
  };
  EXPECT_EQ(read("AUDIT_EV", "3"), (std::set<int>{30, 31}));
  EXPECT_EQ(read("AUDIT_EV", "003"), (std::set<int>{30, 31})) << "the number, however written, is written anew";
  EXPECT_ANY_THROW(read("AUDIT_EV", "9")) << "a table of an archive ARCH_AUD does not list";
  EXPECT_ANY_THROW(read("AUDIT_EV", "3 OR 1=1")) << "the number is checked on the client";
  // The server's judgement of a name alone (the client refuses names its schema lacks before
  // sending): only the translator's spelling, for a table of the group.
  dataschema::IDBSchemaSpecPtr schema = Connection().GetDBSchemaSpec();
  ASSERT_NE(schema, nullptr);
  dataschema::ITableSpecPtr base = appserver::ResolveStandInTable("AUDIT$003AUDIT_EV", *schema, nullptr, nullptr);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->Name(), "AUDIT_EV");
  for (const char* name : {"AUDIT$0003AUDIT_EV", "AUDIT$003O_LICO", "AUDIT$AUDIT_EV", "AUDIT$0AUDIT_EV",
                           "AUDIT$1234567AUDIT_EV", "audit$003AUDIT_EV", "AUDIT$003AUDIT_EV x", "AUDIT_EV"})
    EXPECT_EQ(appserver::ResolveStandInTable(name, *schema, nullptr, nullptr), nullptr) << name;
}

TEST_F(AuditPeriodChoice, NoArchiveRowsIsTheUsersError) {
  Exec("DELETE FROM " + qel_test::NativeTable("ARCH_AUD"));
  try {
    qel::ReadAuditPeriods(Connection());
    ADD_FAILURE() << "no error";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), qel::kNoAuditArchivesText);
  }
}

// The plug-in lives on the browser's host: a desktop closed before its browser leaves the
// item disabled, and the browser's form closed first takes the plug-in with it.
TEST_F(AuditPeriodChoice, ADesktopGoneLeavesTheItemDisabled) {
  std::unique_ptr<ui::TTableBrowserForm> events = ui::CreateTableBrowserForm(Connection(), "AUDIT_EV", ui::kViewMode);
  ui::TActionComponent* item = ApcItem(*events);
  ASSERT_NE(item, nullptr);
  {
    qel::TDesktop desktop;
    desktop.AddForm(*events);
    EXPECT_TRUE(ui::UpdateAction(*item));
  }
  EXPECT_FALSE(ui::UpdateAction(*item));
}

}  // namespace

namespace {

// The same redirection through nax_appserver, which starts the domain library itself.
class AuditPeriodChoiceOverWebSocket : public AuditPeriodChoice {
 protected:
  qel_test::TRoute Route() const override { return qel_test::TRoute::WebSocket; }
};

TEST_F(AuditPeriodChoiceOverWebSocket, TheProgramReadsAListedArchiveAndRefusesAnUnlistedOne) {
  qel::TDesktop desktop;
  std::unique_ptr<ui::TTableBrowserForm> events = ui::CreateTableBrowserForm(Connection(), "AUDIT_EV", ui::kViewMode);
  desktop.AddForm(*events);
  qel::ApplyAuditPeriod(desktop, {3, "", ""});
  EXPECT_EQ(ApcIds(*events), (std::set<int>{30, 31}));
  EXPECT_ANY_THROW(qel::ApplyAuditPeriod(desktop, {9, "", ""})) << "ARCH_AUD does not list 9";
  qel::ApplyAuditPeriod(desktop, {0, "", ""});
  events->Browser()->DataSet()->Open();  // the refused read left it closed
  EXPECT_EQ(ApcIds(*events), (std::set<int>{1, 2}));
}

}  // namespace
