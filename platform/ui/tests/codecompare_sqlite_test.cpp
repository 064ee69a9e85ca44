// The hierarchical code comparison agrees with the SQL model's code conditions as they
// run on SQLite: ccoRootAll selects exactly the codes CompareCodeValues finds equal to
// the value or below it, ccoCodeAll exactly those below it.
#include <gtest/gtest.h>

#include <set>

#include "dataschema/codecompare.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/statements.h"
#include "test_main_env.h"
#include "testconnection.h"

using namespace ui_test;
using namespace stmtree;
using dataschema::CompareCodeValues;
using dataschema::TCodeValue;

namespace {

// Codes of PERSONS."Код" (CODE of 4 bytes): a small tree with siblings, the empty code
// and bytes at the top of their range.
const char* const kCodes[] = {"00000000", "01000000", "01010000", "01020000", "01020100", "01020101", "01030000",
                              "01FF0000", "01FFFF00", "01FFFFFF", "02000000", "02010000", "FF000000"};

TEST(CompareCodeValuesOnSqlite, CodeConditionsSelectWhatTheComparisonReports) {
  TTestConnection c;
  c.Connect();
  auto persons = OpenTable(c, "PERSONS");
  int id = 0;
  for (const char* code : kCodes) {
    persons->Append();
    persons->FieldByName("ID").set_Value(++id);
    persons->FieldByName("Фамилия").set_Value(code);
    persons->FieldByName("Код").set_Value(TCodeValue::FromHex(code).AsVariant());
    persons->Post();
  }
  auto selected = [&](TComparisonCodeOperation op, const TCodeValue& value) {
    auto tree = Cursor()
                    ->SetSelect(QuerySelect()
                                    ->Column(QRName("p", "Фамилия"))
                                    ->From("PERSONS", "p")
                                    ->Where(CompareCode(QRName("p", "Код"), op, Value(value))))
                    ->Build();
    std::set<std::string> out;
    for (const auto& row : c.RunTree(static_cast<TSqlQuery*>(tree.get()), nullptr)) out.insert(row.at(0).AsString());
    return out;
  };
  for (const char* root : kCodes) {
    const TCodeValue value = TCodeValue::FromHex(root);
    std::set<std::string> equalOrBelow, below;
    for (const char* code : kCodes) {
      const int relation = CompareCodeValues(value, TCodeValue::FromHex(code));
      if (relation == dataschema::kSecondIsChild || relation == dataschema::kSecondIsDescendant) below.insert(code);
      if (relation == dataschema::kSecondIsChild || relation == dataschema::kSecondIsDescendant ||
          relation == dataschema::kCodesEqual)
        equalOrBelow.insert(code);
    }
    EXPECT_EQ(selected(ccoRootAll, value), equalOrBelow) << "ccoRootAll " << root;
    EXPECT_EQ(selected(ccoCodeAll, value), below) << "ccoCodeAll " << root;
    const TCodeValue trimmed = TCodeValue::FromHex(value.AsStorageHex());
    EXPECT_EQ(selected(ccoRootAll, trimmed), equalOrBelow) << "ccoRootAll trimmed " << root;
    EXPECT_EQ(selected(ccoCodeAll, trimmed), below) << "ccoCodeAll trimmed " << root;
  }
}

}  // namespace
