// The names resolver: registration, lookup through enclosing statements, duplicates,
// asterisk and record-id containers.
#include "support/distil_fixture.h"

#include <functional>
#include <thread>

#include "core/casefold.h"
#include "dataschema/qualifiedname.h"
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

// A field is looked up by its alias and name as by the text of its qualified name: letter
// case, quoted parts, the main-table form without an alias and duplicates alike.
TEST_F(NamesResolverTest, FieldsResolveAsTheirQualifiedText) {
  TSelect *outer, *inner;
  auto cursor = Tree(outer, inner);
  TNamesResolver r(Dbc());
  r.CreateNamesSpace(outer);
  r.AddResolving(outer, std::vector<std::string>{"NAME", "a.NAME"}, Info("A_NAME"), nullptr);
  r.AddResolving(outer, std::vector<std::string>{"name", "b.NAME"}, Info("B_NAME"), nullptr);
  r.AddResolving(outer, "d.\"N дела\"", Info("NDELA"), nullptr);
  r.AddResolving(outer, "\"a.b\".\"c.d\"", Info("CD"), nullptr);
  r.AddResolving(outer, "Ид.", Info("ID"), nullptr);

  const struct {
    std::string alias, field, native;  // native "" : not resolved
  } cases[] = {
      {"A", "name", "A_NAME"}, {"b", "NAME", "B_NAME"},  {"D", "n ДЕЛА", "NDELA"}, {"a.B", "C.d", "CD"},
      {"", "ИД.", "ID"},       {"a", "OTHER", ""},       {"d", "N", ""},         {"a", "b.c.d", ""},
  };
  for (const auto& c : cases) {
    TColumnExprTechInfoPtr info = r.TryResolveFieldShared(outer, c.alias, c.field);
    EXPECT_EQ(info ? info->NativeFieldName : "", c.native) << c.alias << " / " << c.field;
    // Sub-queries without their own space see the enclosing one.
    TColumnExprTechInfoPtr nested = r.TryResolveFieldShared(inner, c.alias, c.field);
    EXPECT_EQ(nested, info) << c.alias << " / " << c.field;
  }
  EXPECT_EQ(Failure([&] { r.TryResolveFieldShared(outer, "", "Name"); }),
            "EContractFailed: Невозможно однозначно определить колонку \"Name\" источника записей \"a\"");
  TNamesResolver empty(Dbc());
  EXPECT_EQ(empty.TryResolveFieldShared(outer, "a", "NAME"), nullptr);
}

// The folded name of an (alias, field) pair is the very string the text of its qualified
// name folds to, whatever its letter case and the parts' quoting, and stays so when the
// pair is met again.
TEST_F(NamesResolverTest, QualifiedNamesFoldToTheStringOfTheirText) {
  const std::pair<std::string, std::string> pairs[] = {
      {"s1", "Наим."}, {"S1", "НАИМ."}, {"", "ИД."},       {"a b", "X"},  {"D", "N дела"},
      {"d", "a.b"},    {"x\"y", "Z\""}, {"Ёлка", "ЁЖ."}, {"a.", "b"},   {"", "q.r"},
  };
  TNamesResolver first(Dbc());
  TNamesResolver second(Dbc());
  for (int round = 0; round < 2; ++round)
    for (const auto& [alias, field] : pairs) {
      TNamesResolver& r = round ? second : first;
      const std::string text = dataschema::FormQualifiedNameString(alias, field);
      const std::string& folded = r.FoldQualifiedName(r.FoldName(alias), r.FoldName(field));
      EXPECT_EQ(folded, core::FoldCase(text)) << text;
      EXPECT_EQ(&folded, &r.FoldName(text)) << text;
    }
  EXPECT_EQ(&first.FoldQualifiedName(first.FoldName("s1"), first.FoldName("Наим.")),
            &first.FoldQualifiedName(first.FoldName("S1"), first.FoldName("НАИМ.")));
  EXPECT_NE(&first.FoldQualifiedName(first.FoldName("a"), first.FoldName("b.c")),
            &first.FoldQualifiedName(first.FoldName("a.b"), first.FoldName("c")));
}

// Once a thread has folded more names than it keeps, a resolver keeps the new ones itself:
// names and pairs still fold to one string each, the thread's or the resolver's, and look-ups
// by text and by pair still meet.
TEST_F(NamesResolverTest, NamesPastTheThreadsStoreStayOneStringEach) {
  auto run = [&] {
    TSelect *outer, *inner;
    auto cursor = Tree(outer, inner);
    {
      TNamesResolver filler(Dbc());
      for (int i = 0; i < 40000; ++i) filler.FoldName("Имя" + std::to_string(i));
    }
    TNamesResolver r(Dbc());
    EXPECT_EQ(&r.FoldName("ИМЯ7"), &r.FoldName("Имя7"));        // the thread's string
    EXPECT_EQ(&r.FoldName("Новое."), &r.FoldName("НОВОЕ."));    // the resolver's
    EXPECT_EQ(r.FoldName("НОВОЕ."), "новое.");
    const std::string& pair = r.FoldQualifiedName(r.FoldName("Псевд"), r.FoldName("Новое."));
    EXPECT_EQ(&pair, &r.FoldName("ПСЕВД.новое."));
    EXPECT_EQ(&pair, &r.FoldQualifiedName(r.FoldName("псевд"), r.FoldName("НОВОЕ.")));
    EXPECT_EQ(&r.FoldQualifiedName(r.FoldName("и"), r.FoldName("Имя7")), &r.FoldName("И.имя7"));

    r.CreateNamesSpace(outer);
    r.AddResolving(outer, "Псевд.Новое.", Info("NEW"), nullptr);
    r.AddResolving(outer, "псевд.НОВОЕ.", Info("AGAIN"), nullptr);
    TColumnExprTechInfo info;
    EXPECT_EQ(Failure([&] { r.TryResolveFieldShared(outer, "псевд", "новое."); }).rfind("EContractFailed:", 0), 0u);
    r.AddResolving(outer, "x.Имя7", Info("X7"), nullptr);
    TColumnExprTechInfoPtr x7 = r.TryResolveFieldShared(outer, "X", "ИМЯ7");
    EXPECT_EQ(x7 ? x7->NativeFieldName : "", "X7");
    EXPECT_TRUE(r.TryResolveName(outer, "X.имя7", info));
    EXPECT_EQ(info.NativeFieldName, "X7");
  };
  // On a thread of its own: the store of this one stays as it is.
  std::thread worker(run);
  worker.join();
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

// A field's own node finds the space of its statement on the way up: the inner SELECT's
// field its space once it has one, the outer's join condition the cursor's.
TEST_F(NamesResolverTest, AFieldNodeFindsItsStatementsSpace) {
  TSelect *outer, *inner;
  auto cursor = Tree(outer, inner);
  std::function<TQualifiedField*(TSqlObject*)> firstField = [&](TSqlObject* node) -> TQualifiedField* {
    for (TSqlObject* child : *node) {
      if (auto* f = SqlCast<TQualifiedField>(child)) return f;
      if (TQualifiedField* f = firstField(child)) return f;
    }
    return nullptr;
  };
  TQualifiedField* innerField = firstField(inner);
  TQualifiedField* joinField = firstField(outer->GetFrom());
  ASSERT_NE(innerField, nullptr);
  ASSERT_NE(joinField, nullptr);
  ASSERT_EQ(joinField->get_Alias(), "a");

  TNamesResolver r(Dbc());
  TNamesResolver::TNamesSpace* none = nullptr;
  EXPECT_FALSE(r.TryGetNamesSpace(innerField, none));
  r.CreateNamesSpace(outer);
  r.AddResolving(outer, "a.X", Info("AX"), nullptr);
  EXPECT_EQ(r.GetNamesSpace(joinField)->Statement(), cursor.get());
  EXPECT_EQ(r.GetNamesSpace(innerField)->Statement(), cursor.get());  // no space of its own yet
  TColumnExprTechInfoPtr ax = r.TryResolveFieldShared(joinField, "A", "x");
  EXPECT_EQ(ax ? ax->NativeFieldName : "", "AX");

  r.CreateNamesSpace(inner);
  r.AddResolving(inner, "c.Y", Info("CY"), nullptr);
  EXPECT_EQ(r.GetNamesSpace(innerField)->Statement(), inner);
  EXPECT_EQ(r.TryResolveFieldShared(innerField, "a", "X"), nullptr);  // the inner space hides the outer
  TColumnExprTechInfoPtr cy = r.TryResolveFieldShared(innerField, "c", "y");
  EXPECT_EQ(cy ? cy->NativeFieldName : "", "CY");

  // A name registered twice in the field's space stays ambiguous when asked from the field.
  r.AddResolving(inner, "C.y", Info("AGAIN"), nullptr);
  EXPECT_EQ(Failure([&] { r.TryResolveFieldShared(innerField, "c", "Y"); }).rfind("EContractFailed:", 0), 0u);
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

// A table's container is made when first asked for, in its place among the others: the
// order of "*", a second container of one alias and a missing table description behave as
// if it had been made at once.
TEST_F(NamesResolverTest, TableContainersAreMadeWhenAskedForInTheirPlace) {
  auto natives = [](const TColumnExprTechInfo_Array& fields) {
    std::string out;
    for (const auto& f : fields) out += (out.empty() ? "" : ",") + f.NativeFieldName;
    return out;
  };
  TAsteriskContainers stars;
  stars.Add("d", Table("DELA"));
  stars.Add("s", TColumnExprTechInfo_Array{Info("Q1")});
  stars.Add("a", Table("LICA"));
  EXPECT_EQ(Failure([&] { stars.Add("a", Table("DELA")); }),
            "EContractFailed: TAsteriskContainers: контейнер для \"a\" уже создан");
  EXPECT_EQ(Failure([&] { stars.CreateFieldsContainer("d", nullptr); }),
            "EContractFailed: TAsteriskContainers: контейнер для \"d\" уже создан");
  EXPECT_EQ(natives(stars.GetFields("")),
            natives(stars.GetFields("d")) + ",Q1,ID,GODD,NOMD,IMYA,FAM");
  TFieldsContainer* a = stars.get_FieldsContainer("a");
  EXPECT_EQ(stars.get_FieldsContainer("a"), a);  // made once
  EXPECT_STREQ(a->ClassName(), "TAsteriskContainer");

  TRecordIdContainers ids;
  ids.Add("n", dataschema::ITableSpecPtr());
  ids.Add("d", Table("DELA"));
  EXPECT_STREQ(ids.get_FieldsContainer("d")->ClassName(), "TRecordIdContainer");
  EXPECT_EQ(natives(ids.GetFields("d")), "GOD,NOMER");
  EXPECT_EQ(Failure([&] { ids.GetFields(""); }), "EContractFailed: TRecordIdContainer: не задано описание таблицы");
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
      {"Код_А.", "код_а."},  // 8 to 16 bytes: two overlapping words tell them apart
      {"Код_Б.", "код_б."},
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
