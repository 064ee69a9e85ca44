// Request strings select the rows their documented meanings say, reach SQL only as bound
// values, and refuse codes, operations and values they do not know.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/datetime.h"
#include "dataschema/codevalue.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/writer_registry.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/requeststring.h"

using namespace ui;
using namespace ui_test;

namespace {

// Builds request strings with the GetSelectStr family, or writes them by hand, and checks what
// they select, what SQL they become and which errors they raise. SetUp fills PERSONS with six rows
// whose names and heights tell the conditions apart. Ids() runs a string against the table and
// returns the matching IDs, while RqsSql() takes the same string through the statement tree to its
// SQL text. Most tests are tables of cases, and the label of a case is printed when it fails.
class RequestString : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.Connect();
    // The names hold characters that quoting, LIKE or a pattern would treat specially. Persons 3
    // and 5 work as a pair: if the percent sign in "100%" acted as a wildcard, the condition would
    // also match "1005".
    AddPerson(c_, 1, "О'Брайен", 180);
    AddPerson(c_, 2, "' OR 1=1 --", 170);
    AddPerson(c_, 3, "100%", 160);
    AddPerson(c_, 4, "Иванов", 150);
    AddPerson(c_, 5, "1005", 190);
    AddPerson(c_, 6, "Петров", 0);  // height 0: the empty value of the field
  }

  // Asks for the ID column alone, which is why Fields(0) is the ID. Being a set, the result
  // ignores row order and would also hide a row returned twice.
  std::set<int> Ids(const std::string& selectStr) {
    auto ds = SelectByReqStr(c_, "PERSONS", selectStr, {"ID"});
    std::set<int> ids;
    for (; !ds->Eof(); ds->Next()) ids.insert(static_cast<int>(ds->Fields(0).AsInteger()));
    return ids;
  }

  // The SQL a request string on PERSONS is written as.
  std::string RqsSql(const std::string& selectStr) {
    auto request = CreateRequest(c_, "PERSONS", selectStr, {"ID"});
    std::unique_ptr<stmtree::TSqlObject> built = request->Build();
    // The cast relies on a request building a TSqlQuery at its root. The pointer is borrowed:
    // built keeps the ownership and must live until the query has been distilled.
    auto* query = static_cast<stmtree::TSqlQuery*>(built.get());
    // The parameters clause has to be in the tree before it is distilled, since the distilled
    // query is the one that gets converted to text.
    stmtree::BuildQueryParamsClause(query);
    std::unique_ptr<stmtree::TSqlQuery> distilled = stmtree::DistilateQuery(query, &c_);
    return stmtree::Convert(distilled.get(), &c_, false);
  }

  TTestConnection c_;
};

TEST_F(RequestString, ConditionsSelectTheRowsTheirCodesMean) {
  // Null as a value asks for the empty value of the field; for height that is 0, so it finds
  // person 6.
  const core::Variant none = core::Variant::Null();
  struct Case {
    const char* what;
    std::string selectStr;
    std::set<int> ids;
  };
  // Heights by ID are 180, 170, 160, 150, 190 and 0. Plain "less than 170" gives 3 and 4 and
  // leaves out person 6, whose 0 counts as empty; the "or empty" code adds it. In "nested", 180
  // gives person 1, and a name starting with 1 together with a height under 170 gives person 3 but
  // not 5, who is 190. An empty "or" list selects nothing, an empty "and" list restricts nothing,
  // and an empty string selects the whole table.
  const Case cases[] = {
      {"quote", GetSelectStr("Фамилия", rqtEqual, "О'Брайен"), {1}},
      {"sql words", GetSelectStr("Фамилия", rqtEqual, "' OR 1=1 --"), {2}},
      {"percent", GetSelectStr("Фамилия", rqtEqual, "100%"), {3}},
      {"equal", GetSelectStr("Рост", rqtEqual, 170), {2}},
      {"equal empty", GetSelectStr("Рост", rqtEqual, none), {6}},
      {"before", GetSelectStr("Рост", rqtLess, 170), {3, 4}},
      {"not after", GetSelectStr("Рост", rqtLessOrEqual, 170), {2, 3, 4}},
      {"before or empty", GetSelectStr("Рост", rqtLessOrEmpty, 170), {3, 4, 6}},
      {"after", GetSelectStr("Рост", rqtGreater, 170), {1, 5}},
      {"not before", GetSelectStr("Рост", rqtGreaterOrEqual, 170), {1, 2, 5}},
      {"after or empty", GetSelectStr("Рост", rqtGreaterOrEmpty, 170), {1, 5, 6}},
      {"differs", GetSelectStr("Рост", rqtNotEqual, 170), {1, 3, 4, 5, 6}},
      {"differs from empty", GetSelectStr("Рост", rqtNotEqual, none), {1, 2, 3, 4, 5}},
      {"regexp", GetSelectStr("Фамилия", rqtRegExp, "/^100/"), {3, 5}},
      {"regexp is no LIKE", GetSelectStr("Фамилия", rqtRegExp, "/%$/"), {3}},
      {"regexp bare", GetSelectStr("Фамилия", rqtRegExp, "ов$"), {4, 6}},
      {"prior and", GetSelectStr("Рост", rqtLess, 180, GetSelectStr("Рост", rqtGreater, 150)), {2, 3}},
      {"concatenation", GetSelectStr("Рост", rqtGreater, 150) + GetSelectStr("Рост", rqtLess, 180), {2, 3}},
      {"list 1",
       GetSelectStrList(GetSelectStr("Рост", rqtGreaterOrEqual, 160) + GetSelectStr("Рост", rqtLessOrEqual, 180),
                        rqlAnd),
       {1, 2, 3}},
      {"list 2",
       GetSelectStrList(GetSelectStr("Фамилия", rqtEqual, "Иванов") + GetSelectStr("Рост", rqtEqual, 190), rqlOr),
       {4, 5}},
      {"nested",
       GetSelectStrList(
           GetSelectStr("Рост", rqtEqual, 180) +
               GetSelectStrList(GetSelectStr("Фамилия", rqtRegExp, "/^1/") + GetSelectStr("Рост", rqtLess, 170),
                                rqlAnd),
           rqlOr),
       {1, 3}},
      {"list 2 then and",
       GetSelectStrList(GetSelectStr("Рост", rqtEqual, 150) + GetSelectStr("Рост", rqtEqual, 160), rqlOr,
                        GetSelectStr("Фамилия", rqtEqual, "Иванов")),
       {4}},
      {"empty list 2", GetSelectStrList("", rqlOr), {}},
      {"empty list 1", GetSelectStrList("", rqlAnd, GetSelectStr("Рост", rqtEqual, 150)), {4}},
      {"nothing", "", {1, 2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ids(c.selectStr), c.ids) << c.what;
}

TEST_F(RequestString, DatesCompareByTheirValue) {
  // Persons 4, 5 and 6 get no date in this test and so stand for the empty value.
  c_.Exec("UPDATE PERSONS SET DATAROZHD = '1990-05-01 00:00:00' WHERE ID IN (1, 2)");
  c_.Exec("UPDATE PERSONS SET DATAROZHD = '1991-01-01 00:00:00' WHERE ID = 3");
  const core::Variant day = core::Variant::FromDateTime(core::EncodeDate(1990, 5, 1));
  EXPECT_EQ(Ids(GetSelectStr("ДатаРожд", rqtEqual, day)), (std::set<int>{1, 2}));
  // Strictly greater: persons 1 and 2, born on the day itself, stay out and the 1991 date of
  // person 3 remains.
  EXPECT_EQ(Ids(GetSelectStr("ДатаРожд", rqtGreater, day)), (std::set<int>{3}));
  // The empty date (1872) is not "before" a date; with code 12 it is taken.
  EXPECT_EQ(Ids(GetSelectStr("ДатаРожд", rqtLess, day)), (std::set<int>{}));
  // No stored date is earlier than the day, so the three rows found here come from the "or empty"
  // half alone.
  EXPECT_EQ(Ids(GetSelectStr("ДатаРожд", rqtLessOrEmpty, day)), (std::set<int>{4, 5, 6}));
}

// Kind 16 keeps a code and the codes below it, kind 15 only those below; codes compare by
// their significant bytes, so the trailing zeros of a value do not matter.
TEST_F(RequestString, HierarchyKindsKeepTheCodesBelow) {
  // Codes in hex, two digits to a byte, for persons 1 to 6 in order. Person 6 has no significant
  // byte and is matched by none of the cases.
  const char* codes[] = {"01", "0101", "010101", "0102", "02", "00"};
  for (int id = 1; id <= 6; ++id)
    c_.Exec("UPDATE PERSONS SET KOD = '" + std::string(codes[id - 1]) + "' WHERE ID = " + std::to_string(id));
  // The value is passed as a code, not as text: the hierarchy kinds work on its bytes.
  auto code = [](const char* hex) { return dataschema::TCodeValue::FromHex(hex).AsVariant(); };
  struct Case {
    const char* what;
    std::string selectStr;
    std::set<int> ids;
  };
  // Below 01 lie 0101, 010101 and 0102, so kind 15 gives 2, 3 and 4, and kind 16 adds person 1
  // itself. Written as 01000000 the value still has one significant byte and gives the same rows.
  // In the list, 02 brings person 5 and below 0101 brings person 3.
  const Case cases[] = {
      {"at or below", GetSelectStr("Код", rqtCodeAtOrBelow, code("01")), {1, 2, 3, 4}},
      {"at or below, padded value", GetSelectStr("Код", rqtCodeAtOrBelow, code("01000000")), {1, 2, 3, 4}},
      {"below", GetSelectStr("Код", rqtCodeBelow, code("01")), {2, 3, 4}},
      {"below a leaf", GetSelectStr("Код", rqtCodeBelow, code("010101")), {}},
      {"at a leaf", GetSelectStr("Код", rqtCodeAtOrBelow, code("010101")), {3}},
      {"in a list",
       GetSelectStrList(GetSelectStr("Код", rqtEqual, code("02")) + GetSelectStr("Код", rqtCodeBelow, code("0101")),
                        rqlOr),
       {3, 5}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ids(c.selectStr), c.ids) << c.what;
}

// Kind 101 compares the end of the stored text, its trailing blanks cut, with the value
// taken literally: no character of the value acts as a wildcard.
TEST_F(RequestString, EndsWithTakesTheValueLiterally) {
  // Three trailing blanks are stored, yet the suffix without blanks must match. Person 8 differs
  // by an X where this name has an underscore, so an underscore acting as a wildcard would bring
  // in both.
  AddPerson(c_, 7, "a_b\\c   ", 1);
  AddPerson(c_, 8, "aXb\\c", 2);
  // This name and the next end in characters with a meaning in regular expressions. Read as a
  // pattern, ".*" would match any name instead of person 10 alone.
  AddPerson(c_, 9, "7^$", 3);
  AddPerson(c_, 10, "7.*", 4);
  struct Case {
    const char* what;
    std::string suffix;
    std::set<int> ids;
  };
  // "0%" must find "100%" but not "1005", which also has a 0 with text after it. A suffix equal to
  // the whole name matches, and one that is a character longer than the name does not.
  const Case cases[] = {
      {"digits", "05", {5}},
      {"percent", "%", {3}},
      {"percent inside", "0%", {3}},
      {"underscore and backslash, trailing blanks cut", "_b\\c", {7}},
      {"backslash", "\\c", {7, 8}},
      {"regexp characters", "^$", {9}},
      {"regexp characters 2", ".*", {10}},
      {"case-sensitive", "ОВ", {}},
      {"letters", "ов", {4, 6}},
      {"whole value", "Иванов", {4}},
      {"longer than the value", "1Иванов", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ids(GetSelectStr("Фамилия", rqtEndsWith, c.suffix)), c.ids) << c.what;
  // A number is refused, not converted to the text "5", and the message names both the kind and
  // the field.
  EXPECT_EQ(MessageOf<core::EError>([&] { Ids(GetSelectStr("Фамилия", rqtEndsWith, 5)); }),
            "Для типа запроса 101 поля \"Фамилия\" нужен текст окончания значения");
  // The value is bound, never written into the SQL.
  auto request = CreateRequest(c_, "PERSONS", GetSelectStr("Фамилия", rqtEndsWith, "' OR 1=1 --"), {"ID"});
  std::unique_ptr<stmtree::TSqlObject> built = request->Build();
  auto* query = static_cast<stmtree::TSqlQuery*>(built.get());
  stmtree::BuildQueryParamsClause(query);
  std::unique_ptr<stmtree::TSqlQuery> distilled = stmtree::DistilateQuery(query, &c_);
  const std::string sql = stmtree::Convert(distilled.get(), &c_, false);
  // Absence from the SQL proves half of it; the query below, which still finds person 2 by the
  // same text, shows that the value does arrive.
  EXPECT_EQ(sql.find("OR 1=1"), std::string::npos) << sql;
  EXPECT_EQ(Ids(GetSelectStr("Фамилия", rqtEndsWith, "' OR 1=1 --")), std::set<int>{2});
}

TEST_F(RequestString, ValuesReachTheSqlOnlyAsParameters) {
  // Each value would change the meaning of the statement, or of a LIKE, if it were pasted into the
  // text.
  for (const std::string value : {"' OR 1=1 --", "100%", "О'Брайен"}) {
    auto request = CreateRequest(c_, "PERSONS", GetSelectStr("Фамилия", rqtEqual, value), {"ID"});
    std::unique_ptr<stmtree::TSqlObject> built = request->Build();
    auto* query = static_cast<stmtree::TSqlQuery*>(built.get());
    stmtree::BuildQueryParamsClause(query);
    std::unique_ptr<stmtree::TSqlQuery> distilled = stmtree::DistilateQuery(query, &c_);
    const std::string sql = stmtree::Convert(distilled.get(), &c_, false);
    // The placeholder stands where the value would have been.
    EXPECT_NE(sql.find(":RQ1"), std::string::npos) << sql;
    EXPECT_EQ(sql.find(value), std::string::npos) << sql;
    // Equality must not be turned into LIKE, where the percent sign of "100%" would match more
    // than itself.
    EXPECT_EQ(sql.find("LIKE"), std::string::npos) << sql;
  }
}

TEST_F(RequestString, TransfersTestTheLinkedRowsAndNegatedListsInvertThem) {
  // JOURNAL rows linked to persons by "Операция": person 1 has rows 11 and 12, person 2 row 21.
  for (const auto& [id, person] : {std::pair{11, 1}, std::pair{12, 1}, std::pair{21, 2}}) {
    // The ID here is the journal row's own; "Операция" holds the ID of the person it belongs to.
    auto row = OpenTable(c_, "JOURNAL");
    row->Append();
    row->FieldByName("ID").set_Value(id);
    row->FieldByName("Операция").set_Value(person);
    row->Post();
  }
  // Goes from a person's ID to the JOURNAL rows whose "Операция" equals it. The conditions apply
  // to those rows, and an empty string asks just that one exists.
  const auto linked = [](const std::string& conditions) {
    return GetSelectStrTransfer("ID", "JOURNAL", "Операция", conditions);
  };
  // This ID is a field of JOURNAL, since the condition is used inside the transfer: row 12 belongs
  // to person 1.
  const std::string two = GetSelectStr("ID", rqtEqual, 12);
  struct Case {
    const char* what;
    std::string selectStr;
    std::set<int> ids;
  };
  // "Every one up to 12" is built from two negations. The inner list keeps journal rows above 12,
  // which is row 21 of person 2; negating the transfer leaves persons 1, 3, 4, 5 and 6. The prior
  // condition, that a linked row exists, then removes those without rows and leaves person 1.
  // Without it, persons with no journal rows would pass too. In "a negated or", the list of ID 1
  // or 2 is inverted to 3 through 6.
  const Case cases[] = {
      {"a linked row", linked({}), {1, 2}},
      {"a linked row 12", linked(two), {1}},
      {"no linked row", GetSelectStrNoLinked("ID", "JOURNAL", "Операция"), {3, 4, 5, 6}},
      {"linked rows, every one up to 12",
       GetSelectStrList(linked(GetSelectStrList(GetSelectStr("ID", rqtLessOrEqual, 12), rqlAnd, {}, true)), rqlAnd,
                        linked({}), true),
       {1}},
      {"a transfer beside a condition", GetSelectStr("Рост", rqtGreaterOrEqual, 175, linked({})), {1}},
      {"a negated or", GetSelectStrList(GetSelectStr("ID", rqtEqual, 1, GetSelectStr("ID", rqtEqual, 2)), rqlOr, {}, true),
       {3, 4, 5, 6}},
  };
  for (const Case& c : cases) EXPECT_EQ(Ids(c.selectStr), c.ids) << c.what;
  // The values inside a transfer are parameters as well, numbered on from the outer ones.
  const std::string sql = RqsSql(GetSelectStr("Рост", rqtEqual, 180, linked(two)));
  // Two values are in play, the height 180 outside and the journal ID 12 inside the transfer. They
  // need separate names, or one would overwrite the other.
  EXPECT_NE(sql.find(":RQ1"), std::string::npos) << sql;
  EXPECT_NE(sql.find(":RQ2"), std::string::npos) << sql;
  EXPECT_NE(sql.find("EXISTS"), std::string::npos) << sql;
  // Without a schema a transfer cannot be resolved.
  EXPECT_EQ(MessageOf<core::EError>([&] {
              // This overload gets the specification of PERSONS alone, which says nothing about
              // JOURNAL, so the error names the table it could not reach.
              RequestStringToPredicate(linked({}), *dataschema::GetTableSpecByName(*TestSchema(), "PERSONS"), "p");
            }),
            "Для перехода к таблице \"JOURNAL\" строке запроса нужна схема данных");
}

TEST_F(RequestString, BadInputIsRefusedNamingIt) {
  struct Case {
    // Printed when the case fails; run must throw core::EError with exactly this message.
    const char* what;
    std::function<void()> run;
    std::string message;
  };
  // Cases without Ids() fail while the string is being built, before any table is involved. Those
  // with hand-written text get past the builders and test the parser: "C/Рост/2/1/I1" is refused
  // for its lacking semicolon, whereas "C/Рост/8/1/I1;" is well formed and fails on its type. Type
  // 14 is refused although 13, 15 and 16 are known, so the check cannot be a simple range.
  const Case cases[] = {
      {"type", [] { GetSelectStr("Рост", 5, 1); }, "Неизвестный тип запроса 5 (поле \"Рост\")"},
      {"later types", [] { GetSelectStr("Рост", 14, 1); }, "Неизвестный тип запроса 14 (поле \"Рост\")"},
      {"hierarchy on a number", [&] { Ids(GetSelectStr("Рост", rqtCodeAtOrBelow, 1)); },
       "Тип запроса 16 применим только к полю кода, а поле \"Рост\" имеет тип INTEGER"},
      {"hierarchy without value", [&] { Ids(GetSelectStr("Код", rqtCodeBelow, core::Variant::Null())); },
       "Для типа запроса 15 поля \"Код\" нужно значение"},
      {"list operation", [] { GetSelectStrList(GetSelectStr("Рост", rqtEqual, 1), 3); },
       "Неизвестная операция списка условий 3"},
      {"limit kind", [] { GetSelectStr("Рост", rqtEqual, 1, "", 2); }, "Неизвестный вид границы 2 (поле \"Рост\")"},
      {"value type", [&] { Ids(GetSelectStr("Рост", rqtEqual, "высокий")); },
       "Значение \"высокий\" не подходит для поля \"Рост\" типа INTEGER"},
      {"ordering without value", [&] { Ids(GetSelectStr("Рост", rqtLess, core::Variant::Null())); },
       "Для типа запроса 3 поля \"Рост\" нужно значение"},
      {"regexp of a number", [&] { Ids(GetSelectStr("Фамилия", rqtRegExp, 5)); },
       "Для типа запроса 13 поля \"Фамилия\" нужен текст регулярного выражения"},
      {"field", [&] { Ids(GetSelectStr("Нет", rqtEqual, 1)); }, "Поле \"Нет\" не найдено в таблице \"PERSONS\""},
      {"text", [&] { Ids("Фамилия = 'x'"); }, "Некорректная строка запроса: Фамилия = 'x'"},
      {"cut text", [&] { Ids("C/Рост/2/1/I1"); }, "Некорректная строка запроса: C/Рост/2/1/I1"},
      {"type in a text", [&] { Ids("C/Рост/8/1/I1;"); }, "Неизвестный тип запроса 8 (поле \"Рост\")"},
      {"operation in a text", [&] { Ids("L/7/(C/Рост/2/1/I1;);"); }, "Неизвестная операция списка условий 7"},
      {"transfer table", [&] { Ids(GetSelectStrTransfer("ID", "NOWHERE", "ID", {})); },
       "Таблица \"NOWHERE\" не найдена в описании базы данных"},
      {"cut transfer", [&] { Ids("T/ID/JOURNAL/ID/(;"); }, "Некорректная строка запроса: T/ID/JOURNAL/ID/(;"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf<core::EError>(c.run), c.message) << c.what;
  EXPECT_TRUE(CheckByReqStr(c_, "PERSONS", GetSelectStr("Фамилия", rqtEqual, "Иванов")));
  // One letter longer than the stored name: equality must not accept a shared beginning.
  EXPECT_FALSE(CheckByReqStr(c_, "PERSONS", GetSelectStr("Фамилия", rqtEqual, "Иванова")));
}

}  // namespace
