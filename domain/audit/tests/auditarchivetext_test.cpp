// The text functions over audit binary data, through the server on both routes: the working
// pair on the working table, and an archive's pair (the translator's rewrite of the working
// names) on the archive's own table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/audit/auditarchive.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "ui/dataset.h"
#include "ui/datasetcontext.h"
#include "ui/field.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlBlob;
using qel_test::SqlDate;
using qel_test::SqlInt;

// Working event 1 with a text attachment and event 2 without one; archive 3 (listed) holds
// event 30 with its own attachment; archive 1234 (listed) event 40.
class AuditArchiveText : public qel_test::QelSession, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }

  void SeedDatabase() override {
    const std::string events = qel_test::NativeTable("AUDIT_EV");
    for (int archive : {3, 1234})
      Exec("CREATE TABLE \"" + qel::AuditArchiveTableName(archive, "AUDIT_EV") + "\" AS SELECT * FROM \"" + events +
           "\" WHERE 0");
    const auto event = [&](const std::string& table, int id, const std::string& binary) {
      qel_test::TFixtureValues values = {{"КодСобАуд", SqlInt(id)}, {"ДатаСобАуд", SqlDate("2025-03-01")}};
      if (!binary.empty()) values.push_back({"Binary", SqlBlob(binary)});
      std::string sql = InsertSql("AUDIT_EV", values);
      const std::string quoted = "\"" + events + "\"";
      if (table != "AUDIT_EV") sql.replace(sql.find(quoted), quoted.size(), "\"" + table + "\"");
      Exec(sql);
    };
    event("AUDIT_EV", 1, "Сотрудник: Петров");
    event("AUDIT_EV", 2, "");
    event(qel::AuditArchiveTableName(3, "AUDIT_EV"), 30, "Сотрудник: архив 3");
    event(qel::AuditArchiveTableName(1234, "AUDIT_EV"), 40, "Сотрудник: архив 1234");
    for (int archive : {3, 1234})
      Exec(InsertSql("ARCH_AUD", {{"ID_АрхАуд", SqlInt(archive)}, {"Дата по", SqlDate("2025-06-30")}}));
  }

  // "id: text" per row of AUDIT_EV (of the archive, when given), the text read with function
  // on the server ("<null>" for NULL).
  std::vector<std::string> AatRead(const std::string& function, const std::string& archive) {
    using namespace stmtree;
    std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
    rows->SetRequest(Cursor()
                         ->SetSelect(QuerySelect()
                                         ->Column(QRName("e", "КодСобАуд"))
                                         ->Column(Expression(function + "(??)", TListArgs{QRName("e", "Binary")}), "T")
                                         ->From("AUDIT_EV", "e"))
                         ->OrderBy(OrderItem(QRName("e", "КодСобАуд"), odAsc)));
    if (!archive.empty()) rows->AddContext(std::make_unique<ui::TDataSetContext>(qel::kAuditArchiveContext, archive));
    rows->Open();
    std::vector<std::string> out;
    for (; !rows->Eof(); rows->Next())
      out.push_back(rows->Fields(0).AsString() + ": " + (rows->Fields(1).IsNull() ? "<null>" : rows->Fields(1).AsString()));
    return out;
  }
};

TEST_P(AuditArchiveText, TheWorkingAndTheArchivesFunctionsReturnTheAttachmentsText) {
  for (const std::string function : {"GetTextFromBinDataAudit$FUNC", "GetTextFromBinDataAudit$PROC",
                                     "gettextfrombindataaudit$func"}) {
    EXPECT_EQ(AatRead(function, ""), (std::vector<std::string>{"1: Сотрудник: Петров", "2: <null>"})) << function;
    // With the archive's context the translator names the archive's function and table.
    EXPECT_EQ(AatRead(function, "3"), (std::vector<std::string>{"30: Сотрудник: архив 3"})) << function;
    EXPECT_EQ(AatRead(function, "1234"), (std::vector<std::string>{"40: Сотрудник: архив 1234"})) << function;
  }
}

// A client that names an archive's function itself: only the translator's spelling of a
// valid archive number is a function; anything else is refused by the server's check of
// expression texts, before any engine sees it.
TEST_P(AuditArchiveText, TheServerTakesOnlyTheTranslatorsSpellingOfAnArchiveFunction) {
  EXPECT_EQ(AatRead("GetTxtFromBinAud$PROC003", ""), (std::vector<std::string>{"1: Сотрудник: Петров", "2: <null>"}));
  for (const std::string bad : {"GetTxtFromBinAud$FUNC3", "GetTxtFromBinAud$FUNC0003", "GetTxtFromBinAud$FUNC000",
                                "GetTxtFromBinAud$FUNC1234567", "GetTxtFromBinAud$FUNC", "GetTxtFromBinAud$FUNC003x",
                                "GetTxtFromBinAud$SQL003", "GetTextFromBinDataAudit$FUNC2"})
    try {
      AatRead(bad, "");
      ADD_FAILURE() << bad << " was taken";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("Слово \"" + bad + "\" в тексте выражения не допускается"), std::string::npos)
          << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, AuditArchiveText, qel_test::kBothRoutes, qel_test::RouteName);

TEST(AuditArchiveTextNames, TheFunctionsOfTheWorkingTablesAndOfArchivesByTheTranslatorsSpelling) {
  const struct {
    const char* name;
    bool function;
  } cases[] = {
      {"GetTextFromBinDataAudit$PROC", true}, {"GETTEXTFROMBINDATAAUDIT$func", true},
      {"GetTxtFromBinAud$PROC007", true},     {"gettxtfrombinaud$func999999", true},
      {"GetTxtFromBinAud$FUNC1234", true},    {"GetTxtFromBinAud$FUNC07", false},
      {"GetTxtFromBinAud$FUNC0007", false},   {"GetTxtFromBinAud$FUNC000", false},
      {"GetTxtFromBinAud$FUNC1000000", false}, {"GetTxtFromBinAud$FUNC+07", false},
      {"GetTxtFromBinAud$FUNC", false},       {"GetTextFromBinDataAudit$PROC1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qel::IsAuditBinDataTextFunction(c.name), c.function) << c.name;
}

}  // namespace
