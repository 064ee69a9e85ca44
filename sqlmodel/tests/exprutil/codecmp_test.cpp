/*
 * Checks how a comparison of hierarchical codes is translated into plain predicates, both as SQL
 * text and by the rows it selects in SQLite. CodeQuery builds a select, inserts the code predicate
 * and replaces it with whatever the given dialect's hooks return. The tests then print the WHERE
 * clause or run the whole select against a small codifier table. When the code is a parameter,
 * translation also adds companion parameters such as p_$_LO to the select, so the parameter has to
 * be declared before the predicate is converted.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/exceptions.h"
#include "dataschema/codevalue.h"
#include "dataschema/sqlitedb.h"
#include "sqlmodel/codecmp.h"
#include "sqlmodel/dialect_ora.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/dialect_sqlite_functions.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "support/writer_fixtures.h"

using namespace writer_test;

namespace {

// A codifier: '01' > '0101' (leaf), '0102' > '010201' (leaf); '02' > '0201' (leaf). The
// structure byte CSB is the level for a leaf and 255 - level otherwise.
const char* const kCodifier = R"sql(
CREATE TABLE K(CODE TEXT NOT NULL, CSB INTEGER NOT NULL);
INSERT INTO K VALUES ('01', 254), ('0101', 2), ('0102', 253), ('010201', 3), ('02', 254), ('0201', 2);
)sql";

// Fills in by hand the column details that the translation reads. The width of 3 bytes shows in
// the upper bound 01FFFF and in the FFFFFF suffix, and the table name is used for the sub-select
// on K. An empty CSBFieldName makes the translation work from the code alone, without the
// structure byte.
std::unique_ptr<TQualifiedField> CodeField(const std::string& alias, bool withCsb) {
  auto f = Fld(alias, "CODE");
  TColumnExprTechInfo info;
  info.Filled = true;
  info.FieldName = "CODE";
  info.NativeFieldName = "CODE";
  info.FieldTypeID = "CODE";
  info.BytesForCode = 3;
  info.CSBFieldName = withCsb ? "CSB" : "";
  info.TableName = "K";
  SetTechInfo(f.get(), info);
  return f;
}

// The code is padded with zero bytes to the full width, yet it is written as '01' in SQL. Its
// descendants lie between '0101' and '01FFFF'.
dataschema::TCodeValue Code01() { return dataschema::TCodeValue(core::Bytes{0x01, 0x00, 0x00}); }

// SELECT k.CODE FROM K k WHERE <code comparison>, with the comparison already translated
// by the dialect's hooks; the parameter form declares p = 01.
std::unique_ptr<TSelect> CodeQuery(const TStmtreeDBSupport& hooks, TComparisonCodeOperation op, bool withCsb,
                                   bool asParam, bool negated = false) {
  auto s = SelectFrom("K", "k");
  AddColumn(s.get(), Fld("k", "CODE"));
  auto p = std::make_unique<TPredicateForCodeComparison>(op, negated);
  p->set_Field(CodeField("k", withCsb));
  if (asParam) {
    s->NewParams()->AddQueryParam("p", Code01().AsVariant(), "CODE", ptInput);
    p->set_CodeValue(Par("p"));
  } else {
    p->set_CodeValue(TValueConst::CreateCode(Code01()));
  }
  TConditions* where = s->NewWhere();
  // The predicate goes into the tree before it is converted, because the hook receives only the
  // predicate and has to reach the select's parameters from there. The raw pointer is needed since
  // ownership has moved to the WHERE group, and it is not used after the replacement.
  TPredicateForCodeComparison* raw = where->InsertItem(std::move(p));
  where->do_Replace(raw, hooks.CodeSupport_ConvertPredicateForCodeComparisonToSimplePredicates(raw));
  return s;
}

class CodecmpSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dataschema::OpenDatabase(":memory:");
    RegisterSqliteEngineFunctions(db_.get());
    dataschema::ExecSql(db_.get(), kCodifier);
  }
  // Collects the codes in a set because the select has no ORDER BY, so the row order carries no
  // meaning.
  std::set<std::string> Codes(TSelect* s) {
    std::set<std::string> out;
    for (const auto& row : TSqliteTreeRunner(db_.get()).Run(s).Rows) out.insert(row.at(0).AsString());
    return out;
  }
  dataschema::SqliteDb db_;
};

}  // namespace

TEST(Codecmp, GoldenVassalWithParameter) {
  // This relation selects direct children only. For 01 the level is 1, so '0102' passes with 4/2 =
  // 2 <= 2, while '010201' gives 3 and is left out.
  auto s = CodeQuery(*StmtreeDBSupportClass(), ccoCodeVassal, false, true);
  EXPECT_EQ(StmtreeConvertorClass()->ConvertConditions(s->GetWhere()),
            "(k.CODE BETWEEN :p_$_LO AND :p_$_HI) AND LENGTH(k.CODE)/2<=:p_$_LEVEL + 1");
  // Only the parameters the relation uses are added.
  std::set<std::string> names;
  // There is no p_$_ROOT here, because this relation does not include the code itself.
  for (TQueryParam* q : s->GetParams()->GetEnumerator()) names.insert(q->get_ParameterName());
  EXPECT_EQ(names, (std::set<std::string>{"p", "p_$_HI", "p_$_LEVEL", "p_$_LO"}));
}

TEST(Codecmp, TwoPredicatesOnOneParameterAddCompanionsOnce) {
  auto s = SelectFrom("K", "k");
  s->NewParams()->AddQueryParam("p", Code01().AsVariant(), "CODE", ptInput);
  TConditions* where = s->NewWhere();
  // Both relations need the same upper bound, but the first starts at p_$_LO and the second at
  // p_$_ROOT. The second translation must therefore reuse p_$_HI and add only p_$_ROOT.
  for (TComparisonCodeOperation op : {ccoCodeAll, ccoRootAll}) {
    auto p = std::make_unique<TPredicateForCodeComparison>(op);
    p->set_Field(CodeField("k", false));
    p->set_CodeValue(Par("p"));
    TPredicateForCodeComparison* raw = where->InsertItem(std::move(p));
    where->do_Replace(raw,
                      StmtreeDBSupportClass()->CodeSupport_ConvertPredicateForCodeComparisonToSimplePredicates(raw));
  }
  // A multiset keeps duplicates, so a companion added twice would fail the comparison, where a set
  // would hide it.
  std::multiset<std::string> names;
  for (TQueryParam* q : s->GetParams()->GetEnumerator()) names.insert(q->get_ParameterName());
  EXPECT_EQ(names, (std::multiset<std::string>{"p", "p_$_HI", "p_$_LO", "p_$_ROOT"}));
  EXPECT_EQ(StmtreeConvertorClass()->ConvertConditions(s->GetWhere()),
            "(k.CODE BETWEEN :p_$_LO AND :p_$_HI) AND (k.CODE BETWEEN :p_$_ROOT AND :p_$_HI)");
}

TEST(Codecmp, NullConstantGivesPlainEqualityKeepingNot) {
  // A null code has no range to build, so even the leaf relation becomes an equality. In SQL both
  // k.CODE=NULL and its negation are unknown, so neither form selects a row.
  auto p = std::make_unique<TPredicateForCodeComparison>(ccoCodeLeaf, true);
  p->set_Field(CodeField("k", false));
  p->set_CodeValue(TValueConst::CreateNull("CODE"));
  auto r = TPredicateForCodeComparisonTranslator().Translate(p.get());
  EXPECT_EQ(StmtreeConvertorClass()->ConvertConditions(r.get()), "NOT(k.CODE=NULL)");
}

TEST(Codecmp, LeafWithoutStructureByteIsCorrelatedNotExists) {
  auto s = CodeQuery(*StmtreeDBSupportClass(), ccoCodeLeaf, false, false);
  // A leaf is a code that no longer code starts with. For '0102' the sub-select finds '010201',
  // which lies between it and '0102FFFFFF', so it is no leaf. For '0101' the next code '0102' is
  // already above '0101FFFFFF', so it is one.
  EXPECT_EQ(SqliteConvertorClass()->ConvertConditions(s->GetWhere()),
            "(k.CODE BETWEEN '0101' AND '01FFFF') AND NOT(EXISTS(SELECT 1 FROM K LEAF_75WZOQ3JL WHERE "
            "LEAF_75WZOQ3JL.CODE>k.CODE AND LEAF_75WZOQ3JL.CODE<=k.CODE || 'FFFFFF'))");
}

TEST(Codecmp, OraTexts) {
  auto s = CodeQuery(*OraDBSupportClass(), ccoRootVassal, true, false);
  // With a structure byte, direct children are found by level instead of length: a child of 01 is
  // at level 2, so its byte is 2 for a leaf or 255 - 2 = 253 (FD) otherwise. The code itself is
  // added by the OR outside the range.
  EXPECT_EQ(OraConvertorClass()->ConvertConditions(s->GetWhere()),
            "((k.CODE BETWEEN HEXTORAW('0101') AND HEXTORAW('01FFFF')) AND k.CSB IN (HEXTORAW('02'),HEXTORAW('FD'))) "
            "OR k.CODE=HEXTORAW('01')");
  auto leaf = CodeQuery(*OraDBSupportClass(), ccoRootLeaf, false, true, true);
  EXPECT_EQ(OraConvertorClass()->ConvertConditions(leaf->GetWhere()),
            "NOT(((k.CODE BETWEEN :p_$_LO AND :p_$_HI) AND NOT(EXISTS(SELECT 1 FROM K LEAF_75WZOQ3JL WHERE "
            "LEAF_75WZOQ3JL.CODE>k.CODE AND LEAF_75WZOQ3JL.CODE<=k.CODE || HEXTORAW('FFFFFF')))) OR k.CODE=:p_$_ROOT)");
}

TEST_F(CodecmpSqlite, SixRelationsRunOnSqlite) {
  struct Case {
    TComparisonCodeOperation op;
    std::set<std::string> expected;
  };
  // The ccoRoot relations add 01 itself, even for leaves, where 01 is not a leaf. Codes under 02
  // must not appear in any result.
  const Case cases[] = {
      {ccoCodeVassal, {"0101", "0102"}},        {ccoRootVassal, {"01", "0101", "0102"}},
      {ccoCodeLeaf, {"0101", "010201"}},        {ccoRootLeaf, {"01", "0101", "010201"}},
      {ccoCodeAll, {"0101", "0102", "010201"}}, {ccoRootAll, {"01", "0101", "0102", "010201"}},
  };
  for (const Case& c : cases) {
    // The structure byte and the parameter form change only the SQL, not the meaning, so all four
    // combinations must select the same codes.
    for (bool withCsb : {false, true}) {
      for (bool asParam : {false, true}) {
        auto s = CodeQuery(*SqliteDBSupportClass(), c.op, withCsb, asParam);
        EXPECT_EQ(Codes(s.get()), c.expected)
            << ComparisonCodeToString[c.op] << " csb=" << withCsb << " param=" << asParam << ": "
            << SqliteConvertorClass()->Convert(s.get(), false);
      }
    }
  }
}

TEST_F(CodecmpSqlite, NegatedRelationIncludingEqualityNegatesTheWhole) {
  auto s = CodeQuery(*SqliteDBSupportClass(), ccoRootLeaf, false, true, true);
  // These are the six codes of the table minus 01, 0101 and 010201. If NOT covered only the range
  // part, the OR with the equality would bring 01 back.
  EXPECT_EQ(Codes(s.get()), (std::set<std::string>{"0102", "02", "0201"}));
}

TEST_F(CodecmpSqlite, NewParameterValueRefreshesTheCompanionsAtBind) {
  auto s = CodeQuery(*SqliteDBSupportClass(), ccoCodeAll, false, true);
  EXPECT_EQ(Codes(s.get()), (std::set<std::string>{"0101", "0102", "010201"}));
  TQueryParams values;
  // Only p gets a new value. Its companions were computed from 01 during translation, so they have
  // to be derived again from 02 when binding; otherwise the range would still select the codes
  // below 01.
  values.AddQueryParam("p", core::Variant(core::Bytes{0x02, 0x00, 0x00}), "CODE", ptInput);
  std::set<std::string> out;
  for (const auto& row : TSqliteTreeRunner(db_.get()).Run(s.get(), &values).Rows) out.insert(row.at(0).AsString());
  EXPECT_EQ(out, std::set<std::string>{"0201"});
}
