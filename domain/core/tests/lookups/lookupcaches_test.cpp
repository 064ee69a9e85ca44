// The per-connection caches: record groups (GR_DOC's own group column, the empty set
// cached), decision groups, common tables, the modify flags of "КодОМ" fields, dataset
// copies on the connection (a safe handle: gone reads as absent), the town-level codes
// and record snapshots.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "context/commontables.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/schemabuilder.h"
#include "lookups/datasetcache.h"
#include "lookups/datasetinfo.h"
#include "qel/core/groupingcache.h"
#include "qel/core/modifyflagsinfo.h"
#include "qel/core/qeldbc.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/field.h"
#include "ui/requeststring.h"
#include "ui/selector.h"

namespace {

// Seeds small grouping tables and checks what the lookups built on them remember. The usual
// pattern is to ask once, add rows with plain SQL and ask again: an unchanged answer proves that
// it came from the cache. The caches hang on the connection or its link, so each test starts with
// empty ones and they end with the session. Other tests check which tables and fields get modify
// flags, how a dataset copy is named, read and freed, and how a record snapshot is written to
// another record.
class LookupCaches : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    // Code 5 is in groups 3 and 4 and code 6 only in 3, so one number can be asked for both a
    // member and a non-member.
    Exec("INSERT INTO GR_DOC (TIPDOKUM, KODGRUPDOK) VALUES (5, 3), (5, 4), (6, 3)");
    Exec("INSERT INTO GR_RESH (KODRESHENIYA, GRUPPAZAP) VALUES (140, 7), (141, 8)");
    Exec("INSERT INTO GR_LV_AD (KODUROVIER, GRUPPAZAP) VALUES (1, 220), (4, 220), (6, 100)");
    Exec(
        "INSERT INTO S_TABLES (KODTABLITSY, TABLITSA) VALUES (1, 'O_LICO'), (2, 'S_TABLES'), (3, 'T_DEP'), "
        "(4, 'T_BOTH'), (5, 'O_SOBIT')");
    // Algorithm 35 makes a table common, while 33 and 34 each set the modify flag of that number.
    // T_BOTH has both flags, O_SOBIT only 34, and the two common tables neither.
    Exec("INSERT INTO TAB_ALG (KODTABLITSY, KODALG) VALUES (1, 35), (2, 35), (3, 33), (4, 33), (4, 34), (5, 34)");
  }
  ui::TDBLink& Link() { return *Connection().DBLink(); }
};

TEST_F(LookupCaches, RecordGroupsReadTheRightGroupColumnAndCacheEvenTheEmptySet) {
  const std::string grDoc(qel::snGR_DOC);
  const std::string grResh(qel::snGR_RESH);
  EXPECT_TRUE(qel::IsInGroup(Connection(), core::Variant(5), 3, grDoc, "ТипДокум"));
  EXPECT_TRUE(qel::IsInGroup(Connection(), core::Variant(5), 4, "gr_doc", "ТипДокум"));
  EXPECT_FALSE(qel::IsInGroup(Connection(), core::Variant(6), 4, grDoc, "ТипДокум"));
  EXPECT_TRUE(qel::IsInGroup(Connection(), core::Variant(140), 7, grResh, "КодРешения"));
  // Code 9 is in no group; rows added afterwards are not seen while the connection lives.
  EXPECT_FALSE(qel::IsInGroup(Connection(), core::Variant(9), 3, grDoc, "ТипДокум"));
  // The two rows test different cached sets: code 9 had an empty one, code 5 a filled one. Group 8
  // was never asked for code 5 before, yet the answer is no, because the whole set of groups was
  // kept at the first question.
  Exec("INSERT INTO GR_DOC (TIPDOKUM, KODGRUPDOK) VALUES (9, 3), (5, 8)");
  EXPECT_FALSE(qel::IsInGroup(Connection(), core::Variant(9), 3, grDoc, "ТипДокум"));
  EXPECT_FALSE(qel::IsInGroup(Connection(), core::Variant(5), 8, grDoc, "ТипДокум"));

  // The field form: an empty code column is the field's own name.
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(Connection(), grDoc, {"ТипДокум"}, {{"ТипДокум", 6}});
  ASSERT_FALSE(rows->IsEmpty());
  EXPECT_TRUE(qel::IsInGroup(rows->FieldByName("ТипДокум"), 3, grDoc));
  EXPECT_FALSE(qel::IsInGroup(rows->FieldByName("ТипДокум"), 4, grDoc));
}

// The second call asks about the same code with a valid column. Had the failed load left an empty
// set behind, code 5 would now wrongly appear to be in no group.
TEST_F(LookupCaches, AFailedLoadKeepsNothingForTheCode) {
  EXPECT_THROW(qel::IsInGroup(Connection(), core::Variant(5), 3, std::string(qel::snGR_DOC), "НетПоля"), core::EError);
  EXPECT_TRUE(qel::IsInGroup(Connection(), core::Variant(5), 3, std::string(qel::snGR_DOC), "ТипДокум"));
}

TEST_F(LookupCaches, DecisionGroupsAreAskedOncePerDecisionAndGroup) {
  EXPECT_TRUE(qel::IsDecisionInGroup(Connection(), 140, 7));
  EXPECT_FALSE(qel::IsDecisionInGroup(Connection(), 140, 8));
  EXPECT_TRUE(qel::IsDecisionInGroup(Connection(), 141, 8));
  // Unlike the record groups, the answer is kept per pair of decision and group. The pair 140 and
  // 8 was already answered with no, so the new row stays unseen.
  Exec("INSERT INTO GR_RESH (KODRESHENIYA, GRUPPAZAP) VALUES (140, 8)");
  EXPECT_FALSE(qel::IsDecisionInGroup(Connection(), 140, 8));
  std::unique_ptr<ui::TDataSet> rows =
      ui::CreateDataSetSelector(Connection(), std::string(qel::snGR_RESH), {"КодРешения"}, {{"КодРешения", 141}});
  // The record form takes the decision code from the current record, here 141, which is in group 8
  // only.
  EXPECT_TRUE(qel::IsDecisionInGroup(*rows, 8));
  EXPECT_FALSE(qel::IsDecisionInGroup(*rows, 7));
}

TEST_F(LookupCaches, CommonTablesAreTheTablesOfAlgorithm35WhateverTheCase) {
  qel::TCommonTables* tables = nullptr;
  ASSERT_TRUE(qel::TryGetCommonTables(Link(), tables));
  // Both ways of asking must return one object, so the list is held once per link.
  EXPECT_EQ(&qel::GetCommonTables(Link()), tables);
  EXPECT_EQ(tables->GetTablesNames(), (std::vector<std::string>{"O_LICO", "S_TABLES"}));
  EXPECT_TRUE(tables->FindTableName("o_lico"));
  EXPECT_TRUE(tables->FindTableName("S_Tables"));
  // O_SOBIT and T_BOTH are listed in S_TABLES and have algorithms, but not 35, so neither is a
  // common table.
  EXPECT_FALSE(tables->FindTableName("O_SOBIT"));
  EXPECT_FALSE(tables->FindTableName("T_BOTH"));
}

// A dictionary of the tables asked about (only their "КодОМ" fields matter).
dataschema::IDBSchemaSpecPtr DepartmentSchema() {
  // A field counts only if both its name and its domain are "КодОМ". "Начальник" has the domain
  // without the name, and the field of T_PLAIN has the name without the domain. T_NOALG has a
  // proper field but no algorithm row.
  return dataschema::SchemaBuilder()
      .Table("T_DEP")
      .Field("КодОМ", "CODE", 8)
      .Domain("КодОМ")
      .Field("Начальник", "CODE", 8)
      .Domain("КодОМ")
      .Table("T_BOTH")
      .Field("КодОМ", "CODE", 8)
      .Domain("КодОМ")
      .Table("T_NOALG")
      .Field("КодОМ", "CODE", 8)
      .Domain("КодОМ")
      .Table("T_PLAIN")
      .Field("КодОМ", "CODE", 8)
      .Build();
}

TEST_F(LookupCaches, ModifyFlagsAnswerOnlyForADepartmentCodeFieldOfAKnownTable) {
  const dataschema::IDBSchemaSpecPtr schema = DepartmentSchema();
  struct TCase {
    const char* Table;
    const char* Field;
    bool Schema;
    bool Handled;
    std::uint8_t Flag33;
    std::uint8_t Flag34;
  };
  // T_NOALG is handled with both flags 0: having no algorithm is an answer, not a refusal.
  // Requests with the wrong field or without a schema are left unhandled.
  const std::vector<TCase> cases = {
      {"T_DEP", "КодОМ", true, true, 1, 0},    {"T_BOTH", "КодОМ", true, true, 1, 1},
      {"T_NOALG", "КодОМ", true, true, 0, 0},  {"T_DEP", "Начальник", true, false, 0, 0},
      {"T_PLAIN", "КодОМ", true, false, 0, 0}, {"T_DEP", "КодОМ", false, false, 0, 0},
  };
  for (const TCase& c : cases) {
    qel::TEvent_GetFieldSpecModifyFlags data;
    data.FieldSpec = dataschema::GetTableSpecByName(*schema, c.Table)->FieldByName(c.Field);
    data.Schema = c.Schema ? schema : nullptr;
    EXPECT_EQ(core::SendEvent(nullptr, qel::evGetFieldSpecModifyFlags, &data), c.Handled) << c.Table << "." << c.Field;
    EXPECT_EQ(data.Flag33, c.Flag33) << c.Table;
    EXPECT_EQ(data.Flag34, c.Flag34) << c.Table;
  }
  qel::TFieldSpecModifyFlagsInfo* info = qel::FindFieldSpecModifyFlagsInfo(Link());
  ASSERT_NE(info, nullptr);
  // The map holds only tables with algorithm 33 or 34. O_LICO and S_TABLES have just 35 and are
  // left out, and T_NOALG has no row at all.
  EXPECT_EQ(info->get_ModifyFlagsMap().size(), 3u);  // T_DEP, T_BOTH, O_SOBIT
}

// Leaves out the seeding of LookupCaches, so the algorithm tables hold none of its rows.
class EmptyAlgorithms : public qel_test::QelSession {};

TEST_F(EmptyAlgorithms, WithoutTableAlgorithmsThereAreNoCommonTablesAndNoFlags) {
  EXPECT_TRUE(qel::GetCommonTables(*Connection().DBLink()).GetTablesNames().empty());
  qel::TEvent_GetFieldSpecModifyFlags data;
  const dataschema::IDBSchemaSpecPtr schema = DepartmentSchema();
  data.FieldSpec = dataschema::GetTableSpecByName(*schema, "T_DEP")->FieldByName("КодОМ");
  data.Schema = schema;
  // Starting from 7 shows that the handler writes the zeros itself and does not merely leave the
  // flags untouched.
  data.Flag33 = data.Flag34 = 7;
  EXPECT_TRUE(core::SendEvent(nullptr, qel::evGetFieldSpecModifyFlags, &data));
  EXPECT_EQ(data.Flag33, 0);
  EXPECT_EQ(data.Flag34, 0);
}

TEST_F(LookupCaches, ADataSetCopySitsOnTheConnectionUntilItIsFreed) {
  std::unique_ptr<ui::TDataSet> rows =
      ui::CreateDataSetSelector(Connection(), std::string(qel::snGR_LV_AD), {"КодУровИер", "ГруппаЗап"}, {});
  // The columns of the copy follow this list and not the selection, so "ГруппаЗап" is column 1 and
  // "КодУровИер" column 2. Rows and columns both count from 1: row 3, column 2 is level 6.
  qel::TWDataSetCache* cache =
      qel::TWDataSetCache::Create(Connection(), "TESTCOPY", *rows, {"ГруппаЗап", "КодУровИер"});
  EXPECT_EQ(qel::FindDataSetCache(Connection(), "TESTCOPY"), cache);
  ASSERT_EQ(cache->ItemsCount(), 3);
  EXPECT_EQ(cache->ColumnsCount(), 2);
  EXPECT_EQ(cache->ColumnName(2), "КодУровИер");
  EXPECT_EQ(cache->GetValue(3, 2).AsVariant(), core::Variant(6));
  EXPECT_EQ(cache->GetValue(3, 1).TypeId(), "INTEGER");

  struct TBad {
    int Row;
    int Column;
    const char* Text;
  };
  // The bad indexes lie just outside the 3 rows and 2 columns: row 0, row 4 and column 3. The row
  // cases use a valid column and the column case a valid row, so each message names the index that
  // is wrong.
  for (const TBad& bad : {TBad{0, 1, "Индекс записи 0 вне границ"}, TBad{4, 1, "Индекс записи 4 вне границ"},
                          TBad{1, 3, "Индекс колонки 3 вне границ"}}) {
    try {
      cache->GetValue(bad.Row, bad.Column);
      ADD_FAILURE() << bad.Text;
    } catch (const core::EContractFailed& e) {
      EXPECT_STREQ(e.what(), bad.Text);
    }
  }
  // A taken name is refused and not overwritten, even when the new copy would have other columns;
  // the first copy stays in place.
  try {
    qel::TWDataSetCache::Create(Connection(), "TESTCOPY", *rows, {"ГруппаЗап"});
    ADD_FAILURE() << "a second copy under one name";
  } catch (const core::EContractFailed& e) {
    EXPECT_STREQ(e.what(), "Атрибут соединения TESTCOPY не пуст");
  }

  // Freed, it reads as absent and the name can be used again.
  delete cache;
  EXPECT_EQ(qel::FindDataSetCache(Connection(), "TESTCOPY"), nullptr);
  EXPECT_TRUE(Connection().get_Attr("TESTCOPY").IsNull());
  // The handle follows the object's life: it reads as null once the copy is destroyed, which a
  // plain pointer could not show.
  core::ObjectHandle again(qel::TWDataSetCache::Create(Connection(), "TESTCOPY", *rows, {"ГруппаЗап"}));
  EXPECT_NE(again.Get(), nullptr);
  // And it goes with its connection.
  connection_.reset();
  EXPECT_EQ(again.Get(), nullptr);
}

TEST_F(LookupCaches, TownLevelCodesAreGroup220OfTheLevelGroups) {
  const std::vector<stmtree::IValuePtr> tuple = qel::GetTownLevelHiererchyCodesTuple(Connection());
  // Levels 1 and 4 are in group 220; level 6 is in group 100 and must not appear.
  EXPECT_EQ(tuple.size(), 2u);
  ASSERT_NE(qel::FindDataSetCache(Connection(), "AN85ENK1A"), nullptr);
  // The condition selects the rows of levels 1 and 4 (in any group).
  Exec("INSERT INTO GR_LV_AD (KODUROVIER, GRUPPAZAP) VALUES (4, 300)");
  const std::string condition = qel::GetTownLevelHiererchyCodesSelectStr(Connection());
  std::unique_ptr<ui::TDataSet> rows = ui::SelectByReqStr(Connection(), std::string(qel::snGR_LV_AD), condition);
  int count = 0;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    EXPECT_NE(rows->FieldByName("КодУровИер").AsInteger(), 6);
    ++count;
  }
  // The three rows are level 1 in group 220 and level 4 in groups 220 and 300. The added row
  // counts because the condition compares the level and ignores the group.
  EXPECT_EQ(count, 3);
}

TEST_F(LookupCaches, ASnapshotWritesItsValuesBackAndNullForFieldsItLacks) {
  std::unique_ptr<ui::TDataSet> rows =
      ui::CreateDataSetSelector(Connection(), "S_TABLES", {"КодТаблицы", "Таблица"}, {{"КодТаблицы", 3}});
  ASSERT_FALSE(rows->IsEmpty());
  // The same field is named twice in different letter case, which the snapshot has to accept as
  // one field.
  const qel::TDataSetInfo named(*rows, {"Таблица", "таблица"});
  EXPECT_EQ(named.GetFieldValue("Таблица"), core::Variant("T_DEP"));
  EXPECT_TRUE(named.GetFieldValue("КодТаблицы").IsNull());
  const qel::TDataSetInfo whole(*rows);
  EXPECT_EQ(whole.GetFieldValue("КодТаблицы"), core::Variant(3));

  std::unique_ptr<ui::TDataSet> other =
      ui::CreateDataSetSelector(Connection(), "S_TABLES", {"КодТаблицы", "Таблица"}, {{"КодТаблицы", 1}});
  other->Edit();
  // With a list of names only those fields are written, so the record keeps its own code 1.
  named.FieldValuesToDataSetFields(*other, {"Таблица"});
  EXPECT_EQ(other->FieldByName("Таблица").get_Value(), core::Variant("T_DEP"));
  EXPECT_EQ(other->FieldByName("КодТаблицы").get_Value(), core::Variant(1));
  // Without a list every field of the target is written, and one the snapshot does not hold
  // becomes Null. A partial snapshot therefore wipes even the key unless the fields are named.
  named.FieldValuesToDataSetFields(*other);
  EXPECT_TRUE(other->FieldByName("КодТаблицы").IsNull());
  // The edit is dropped because the record now has a Null key, which must not reach the table.
  other->Cancel();
}

}  // namespace
