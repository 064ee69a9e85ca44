// The names resolver: registration, lookup through enclosing statements, duplicates,
// asterisk and record-id containers.
#include "support/distil_fixture.h"
#include "sqlmodel/namesresolver.h"

using namespace distil_test;

namespace {

class NamesResolverTest : public DistilFixture {
 protected:
  static TColumnExprTechInfo Info(const std::string& native, const std::string& type = "STRING") {
    TColumnExprTechInfo info;
    info.FieldName = native;
    info.NativeFieldName = native;
    info.FieldTypeID = type;
    info.Filled = true;
    return info;
  }
  dataschema::ITableSpecPtr Table(const std::string& name) const {
    dataschema::ITableSpecPtr t;
    EXPECT_TRUE(schema_->TryGetTableSpec(name, t));
    return t;
  }
};

// SELECT ... FROM A a, B b WHERE EXISTS (SELECT ... FROM C c) under a cursor.
std::unique_ptr<TCursorSpecification> Tree(TSelect*& outer, TSelect*& inner) {
  auto cursor = Built<TCursorSpecification>(
      Cursor()->SetSelect(QuerySelect()
                              ->Column(QName("a", "X"))
                              ->From("A", "a")
                              ->LeftJoin("B", "b")
                              ->On(Compare(QName("a", "X"), coEqual, QName("b", "X")))
                              ->Where(Exists(QuerySelect()->Column(QName("c", "Y"))->From("C", "c")))));
  outer = cursor->GetSelect();
  inner = outer->GetWhere()->FindFirst<TPredicateExists>()->get_Select();
  return cursor;
}

}  // namespace

TEST_F(NamesResolverTest, NamesOfTwoSourcesAndDuplicates) {
  TSelect *outer, *inner;
  auto cursor = Tree(outer, inner);
  TNamesResolver r(Dbc());
  r.CreateNamesSpace(outer);
  EXPECT_TRUE(r.IsExistsNamesSpaceForQuery(cursor.get()));  // the cursor stands for its SELECT
  EXPECT_FALSE(r.IsExistsNamesSpaceForQuery(outer));
  r.AddResolving(outer, std::vector<std::string>{"NAME", "a.NAME"}, Info("A_NAME"), nullptr);
  r.AddResolving(outer, std::vector<std::string>{"name", "b.NAME"}, Info("B_NAME"), nullptr);

  TColumnExprTechInfo info;
  EXPECT_TRUE(r.TryResolveName(outer, "A.name", info));  // letter case does not matter
  EXPECT_EQ(info.NativeFieldName, "A_NAME");
  EXPECT_TRUE(r.TryResolveName(outer, "b.NAME", info));
  EXPECT_EQ(info.NativeFieldName, "B_NAME");
  EXPECT_EQ(Failure([&] { r.TryResolveName(outer, "NAME", info); }),
            "EContractFailed: Невозможно однозначно определить колонку \"NAME\" источника записей \"a\"");
  TFromClauseItem* item = reinterpret_cast<TFromClauseItem*>(1);
  EXPECT_FALSE(r.TryResolveName(outer, "a.OTHER", info, item));
  EXPECT_FALSE(IsTechInfoFilled(info));
  EXPECT_EQ(item, nullptr);
}

TEST_F(NamesResolverTest, NestedStatementsSeeTheEnclosingSpaceUnlessTheyHaveTheirOwn) {
  TSelect *outer, *inner;
  auto cursor = Tree(outer, inner);
  TNamesResolver r(Dbc());
  r.CreateNamesSpace(outer);
  r.AddResolving(outer, "a.X", Info("X"), nullptr);
  TColumnExprTechInfo info;
  EXPECT_TRUE(r.TryResolveName(inner, "a.X", info));
  r.CreateNamesSpace(inner);
  EXPECT_FALSE(r.TryResolveName(inner, "a.X", info));
  EXPECT_EQ(r.GetNamesSpace(inner)->Statement(), inner);
  EXPECT_EQ(r.GetNamesSpace(outer)->Statement(), cursor.get());
  TNamesResolver empty(Dbc());
  EXPECT_FALSE(empty.TryResolveName(outer, "a.X", info));
  EXPECT_EQ(Failure([&] { empty.GetNamesSpace(outer); }).rfind("EContractFailed:", 0), 0u);
}

TEST_F(NamesResolverTest, AsteriskAndRecordIdContainers) {
  TSelect *outer, *inner;
  auto cursor = Tree(outer, inner);
  TNamesResolver r(Dbc());
  r.CreateNamesSpace(outer);
  r.AddAsterisk(outer, "a", Table("LICA"));
  r.AddAsterisk(outer, "s", TColumnExprTechInfo_Array{Info("Q1"), Info("Q2")});
  r.AddRecordId(outer, "a", Table("LICA"));
  r.AddRecordId(outer, "d", Table("DELA"));

  auto natives = [](const TColumnExprTechInfo_Array& fields) {
    std::string out;
    for (const auto& f : fields) out += (out.empty() ? "" : ",") + f.NativeFieldName;
    return out;
  };
  EXPECT_EQ(natives(r.AsteriskFields(outer, "a")), "ID,GODD,NOMD,IMYA,FAM");
  EXPECT_EQ(natives(r.AsteriskFields(outer, "")), "ID,GODD,NOMD,IMYA,FAM,Q1,Q2");
  EXPECT_EQ(natives(r.RecordIdFields(outer, "d")), "GOD,NOMER");
  EXPECT_EQ(natives(r.RecordIdFields(outer, "")), "ID");  // the first container
  EXPECT_EQ(r.RecordIdColumns(outer, "d"), (std::vector<std::string>{"GOD", "NOMER"}));
  EXPECT_EQ(r.RecordIdTypes(outer, "d"), (std::vector<std::string>{"INTEGER", "INTEGER"}));
  EXPECT_EQ(Failure([&] { r.AsteriskFields(outer, "zz"); }), "EContractFailed: Не удается разрешить колонку zz.*");
  EXPECT_EQ(Failure([&] { r.RecordIdFields(outer, "zz"); }), "EContractFailed: Не удается разрешить колонку zz.recid");
  EXPECT_EQ(Failure([&] { r.AddRecordId(outer, "a", Table("LICA")); }).rfind("EContractFailed:", 0), 0u);
  // Aliases of containers are exact, and a refused second container leaves the list as it was.
  EXPECT_EQ(Failure([&] { r.AsteriskFields(outer, "A"); }), "EContractFailed: Не удается разрешить колонку A.*");
  EXPECT_EQ(natives(r.RecordIdFields(outer, "")), "ID");
  EXPECT_EQ(natives(r.RecordIdFields(outer, "d")), "GOD,NOMER");

  TRecordIdContainers ids;
  EXPECT_EQ(Failure([&] { ids.Add("x", TColumnExprTechInfo_Array{Info("X")}); }),
            "EContractFailed: TRecordIdContainer");
}

// Names folded again and again come from a per-thread store: a name always folds to its
// own form, names that differ only inside (same length, same first and last bytes) are
// told apart, and one name folds to one string (callers compare folded names by address
// first).
TEST_F(NamesResolverTest, FoldedNamesAreEachNamesOwnAndShared) {
  const std::vector<std::pair<std::string, std::string>> names = {
      {"ДатаРожд_А_Лица.", "датарожд_а_лица."},
      {"ДатаРожд_Б_Лица.", "датарожд_б_лица."},
      {"ДатаРожд_В_Лица.", "датарожд_в_лица."},
      {"s1", "s1"},
      {"S1", "s1"},
      {"", ""},
      {"ФИО", "фио"},
  };
  TNamesResolver first(Dbc());
  TNamesResolver second(Dbc());
  std::vector<const std::string*> folded;
  for (const auto& [name, expected] : names) {
    EXPECT_EQ(first.FoldName(name), expected) << name;
    folded.push_back(&first.FoldName(name));
  }
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string copy = names[i].first;  // another string of the same text
      const std::string& again = (round % 2 ? first : second).FoldName(copy);
      EXPECT_EQ(again, names[i].second) << copy;
      EXPECT_EQ(&again, folded[i]) << copy;
    }
}
