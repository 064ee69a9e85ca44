// Misuse of the builders: the contract failures and exceptions with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fluent_test_support.h"

using namespace stmtree;
using fluent_test::BuildNode;
using fluent_test::FailureOf;

namespace {

// One misuse and the text it must produce. FailureOf runs the action and turns the exception into
// its class name, a colon and the message, so a case pins down both the class and the wording.
struct ContractCase {
  const char* name;
  std::function<void()> action;
  std::string expected;  // "<class>: <message>"
};

const std::string kContract = "EContractFailed: ";
const std::string kGeneral = "EWException: ";

// The text expected from contract checks that give no message of their own. Such cases tell only
// that a contract failed, not which one.
std::string DefaultContract() { return kContract + core::kDefaultContractMessage; }

// A well-formed predicate for cases where it only has to be present, so that the failure cannot
// come from the condition itself.
IPredicatePtr SomeCondition() { return Compare("a.X", coEqual, "b.X"); }

}  // namespace

TEST(FluentContracts, MisuseFailsWithItsMessage) {
  // An action without Build() shows that the factory or setter refuses the misuse at once. Where
  // Build() is called, the case only requires a refusal by the end of the build. Entries are
  // independent, as each action creates its own builders.
  const std::vector<ContractCase> cases = {
      {"QName with an empty field", [] { QName("T", ""); },
       kContract + "Квалифицированное поле с пустым именем - это идентификатор записи. Для его "
                   "создания используйте функцию RecordId()"},
      {"QName of an empty qualified text", [] { QName(""); },
       kContract + "Квалифицированное поле с пустым именем - это идентификатор записи. Для его "
                   "создания используйте функцию RecordId()"},
      {"a select used inside itself, at Build",
       [] {
         // The select holds the condition and the condition holds the select, so their shared
         // pointers keep each other alive. The weak pointer lets the case see whether the builder
         // is really freed in the end.
         auto s = QuerySelect();
         s->Where(Exists(s));
         std::weak_ptr<ISelect> w = s;
         // The failure is caught here and kept as text, because the cycle must still be undone
         // before the action may leave.
         std::string failure = FailureOf([&] { s->Build(); });
         s->Where(nullptr);  // breaks the cycle so that the builder is freed
         s.reset();
         // Must follow the reset, as s itself would keep the builder alive. If something else
         // still holds it, the message becomes "leaked" and the case fails on the comparison.
         core::Contract(w.expired(), "leaked");
         // The saved text already begins with the class name, and the outer FailureOf puts it in
         // front once more. That is why the expected string holds EContractFailed twice.
         throw core::EContractFailed(failure);
       },
       kContract + "EContractFailed: Построитель запроса ссылается сам на себя"},
      {"DELETE without table", [] { QueryDeleteFrom(""); }, kContract + "Не задана таблица для запроса DELETE"},
      {"INSERT without table", [] { QueryInsertInto(""); }, kContract + "Не задана таблица для запроса INSERT"},
      {"UPDATE without table", [] { QueryUpdate(""); }, kContract + "Не задана таблица для запроса UPDATE"},
      {"the same FROM builder twice",
       [] {
         // One builder object is passed to both calls. It is the shared object that is refused, so
         // two separate FromTable calls would not test the same thing.
         auto item = FromTable("T1", "a");
         QuerySelect()->From(item)->Join(item);
       },
       kContract + "Повторяющиеся ссылки на источники записей в разделе From"},
      {"On on a FROM item that is not a join",
       [] { std::dynamic_pointer_cast<IJoin>(FromTable("T1", "a"))->On(SomeCondition()); },
       kGeneral + "Источник записей T1.a не объявлен как слияние"},
      {"declarations A then a", [] { ParamIn("A", 1)->ParamIn("a", 2); }, kContract + "Дублируется имя параметра 'a'"},
      {"declaration without name", [] { ParamStatic("", Value(1), ptInput); }, DefaultContract()},
      {"INSERT with 3 fields and 2 values",
       [] {
         // Three fields stand against two values; the lists have to be of equal length.
         QueryInsertInto("T")->Fields({"A", "B", "C"})->Values({Value(1), Value(2)})->Build();
       },
       DefaultContract()},
      {"INSERT without fields", [] { QueryInsertInto("T")->Build(); }, DefaultContract()},
      {"blank parameter reference", [] { Parameter("   ")->Build(); },
       kGeneral + "Ссылка на параметр (TParamRef) в теле запроса должна иметь имя"},
      {"global Column without expression", [] { Column(IColumnExpressionPtr(), "A"); },
       kContract + "Column: Не задано выражение для колонки"},
      {"Compare with an absent operand", [] { Compare(QName("a", "X"), coEqual, IColumnExpressionPtr()); },
       kContract + "В условии сравнения не задан один из операндов"},
      {"CompareCode without code value", [] { CompareCode(QName("a", "K"), ccoCodeAll, nullptr); },
       kContract + "Для сравнения кодов должны быть заданы поле и значение кода"},
      {"Between without high bound", [] { Between(QName("a", "X"), Value(1), nullptr); },
       kContract + "Для условия Between должны быть заданы: выражение, левая граница, правая граница"},
      {"Like without pattern", [] { QName("a", "X")->Like(nullptr); },
       kContract + "Для условия Like должны быть заданы: выражение, шаблон"},
      {"RegExpMatch without pattern", [] { QName("a", "X")->RegExpMatch(nullptr); },
       kContract + "Для условия RegExpMatch должны быть заданы: выражение, шаблон"},
      {"Contains without pattern", [] { Contains(QName("a", "X"), nullptr); },
       kContract + "Для полнотекстового поиска должны быть заданы: выражение, шаблон"},
      {"IS NULL without expression", [] { IsNull(IColumnExpressionPtr()); },
       kContract + "Для условия IS NULL не задано выражение"},
      {"Exists without select", [] { Exists(nullptr); }, kContract + "Для условия Exists(<запрос>) не задан запрос"},
      {"tuple IN without select", [] { Tuple({QName("a", "X")})->In(nullptr); },
       kContract + "Для условия (<кортеж>) IN(<запрос>) не задан запрос"},
      {"IN without select", [] { QName("a", "X")->In(ISelectPtr()); }, DefaultContract()},
      {"Not without predicate", [] { Not(nullptr); }, kContract + "Для отрицания не задано условие"},
      {"positional argument that is not a column expression", [] { Expression("f(?\?)", TListArgs{QuerySelect()}); },
       kContract + "Неверный тип аргумента в выражении"},
      {"named argument without reference name", [] { Expression("f(?x)", TDictArgs{ExprArg("", Value(1))}); },
       kContract + "Для аргумента не задано имя ссылки"},
      {"ExprArg without expression", [] { ExprArg("x", IColumnExpressionPtr()); }, DefaultContract()},
      {"UPDATE Set without field", [] { QueryUpdate("T")->Set("", Value(1)); },
       kContract + "Не задано поле в запросе Update"},
      {"UPDATE SetR without expression", [] { QueryUpdate("T")->SetR("F", nullptr); },
       kContract + "Не задано выражение в запросе Update"},
      {"cursor without select", [] { Cursor()->Build(); }, DefaultContract()},
      {"GetSelect of a cursor without select", [] { Cursor()->GetSelect(); }, DefaultContract()},
      {"main table of a select without FROM", [] { QuerySelect()->GetTableName(); },
       kContract + "Не удается получить имя основной таблицы из запроса - не заполнен раздел FROM"},
      {"table name of an item with neither table nor sub-select", [] { FromTable("", "a")->GetTableName(); },
       kGeneral + "Не удается получить имя таблицы из элемента раздела FROM - не заданы ни имя "
                  "таблицы, ни подзапрос"},
      {"sub-select in FROM without alias, at Build",
       [] { QuerySelect()->From(QuerySelect()->From("T", "t"), "")->Build(); },
       kGeneral + "Подзапросу в разделе FROM должен быть назначен алиас!"},
      {"set operation without select", [] { QuerySelect()->Union(nullptr); }, DefaultContract()},
      {"WITH item without body", [] { QuerySelect()->With("W", {"C"})->As(nullptr); }, DefaultContract()},
      {"CYCLE with equal marker values (any case)",
       [] {
         // The markers "y" and " Y " differ as strings but count as equal, so they are compared
         // without regard to case and surrounding blanks. Equal markers could not tell a row that
         // closes a cycle from one that does not.
         auto s = QuerySelect();
         s->With("W", {"C"})->As(QuerySelect()->From("T", "t"), CTECycle({"C"})->Set("M")->To("y")->Default(" Y "));
         s->Build();
       },
       DefaultContract()},
      {"CYCLE with a blank column",
       [] {
         // The markers 1 and 0 differ, which keeps the rule of the previous case out of play. A
         // column name of a single space counts as no name.
         auto s = QuerySelect();
         s->With("W", {"C"})->As(QuerySelect(), CTECycle({" "})->Set("M")->To("1")->Default("0"));
         s->Build();
       },
       DefaultContract()},
      {"HAVING without GROUP BY, at Build", [] { QuerySelect()->From("T", "t")->Having(SomeCondition())->Build(); },
       kContract + "Условие HAVING задано без выражений GROUP BY"},
      {"CASE WHEN predicate after WHEN expression",
       [] { Case(QName("a", "X"))->When(Value(1))->Then(Value(2))->When(SomeCondition()); },
       kContract + "В конструкции CASE разделы WHEN должны содержать только выражения или только условия"},
      {"CASE WHEN without expression", [] { Case(QName("a", "X"))->When(IColumnExpressionPtr()); },
       kContract + " В конструкции CASE не задано выражение в разделе WHEN"},
      {"CASE WHEN without predicate", [] { Case()->When(IPredicatePtr()); },
       kContract + " В конструкции CASE не задано условие в разделе WHEN"},
      {"CASE THEN without expression", [] { Case()->When(SomeCondition())->Then(nullptr); },
       kContract + "В конструкции CASE не задано выражение в разделе THEN"},
      {"CASE without WHEN", [] { Case()->Build(); },
       kContract + "Неверно сформирована конструкция CASE. Не заданы разделы WHEN."},
      {"simple CASE without operand", [] { Case()->When(Value(1))->Then(Value(2))->Build(); },
       kContract + "Неверно сформирована конструкция CASE. Для простой конструкции \"CASE expr1 "
                   "WHEN expr2 THEN expr3...\" должно быть задано выражение expr1"},
      {"CASE with two WHEN and no THEN",
       [] {
         // Two WHEN parts stand against no THEN. Both are expressions and the operand is given, so
         // neither the rule on mixing nor the one on the operand applies and the count is what
         // fails.
         auto c = Case(QName("a", "X"));
         c->When(Value(1));
         c->When(Value(2));
         c->Build();
       },
       kContract + "Неверно сформирована конструкция CASE. Количество выражений/условий в разделах "
                   "WHEN не соответствует количеству выражений в разделах THEN"},
      {"CASE with an operand and only predicate WHENs, at Build",
       [] { Case(QName("a", "X"))->When(SomeCondition())->Then(Value(1))->Build(); },
       kContract + "Неверно сформирована конструкция CASE. Для простой конструкции CASE разделы WHEN "
                   "должны содержать выражения, а не условия"},
      {"CompareDateTime with an unknown operation",
       [] {
         // The cast gets past the compiler a value the function does not know as an operation. All
         // four operands are present, so none of them can be the cause of the failure.
         CompareDateTime(QName("a", "D"), QName("a", "T"), static_cast<TComparisonOperation>(9), QName("b", "D"),
                         QName("b", "T"));
       },
       DefaultContract()},
  };
  // An action that throws nothing yields "<no exception>", so a misuse that is let through shows
  // up as a mismatch too. EXPECT lets the remaining cases run, and the name tells which one
  // failed.
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.action), c.expected) << c.name;
}

// A child builder whose node has the wrong class: invalid cast, and nothing leaks.
TEST(FluentContracts, WrongChildClassIsRefusedWithoutLeak) {
  // Taken before the first builder exists, so that the comparison at the end covers nodes created
  // by failed builds as well.
  long before = LiveSqlObjectCount();
  {
    // The call accepts the select as an argument, and its class is checked when the node is built.
    // The valid Value(1) beside it matters for the leak check: its node must be released too when
    // the build breaks off.
    auto call = QueryCallProc("P", TListArgs{Value(1), QuerySelect()->From("T", "t")});
    EXPECT_EQ(FailureOf([&] { call->Build(); }),
              "EInvalidCast: Invalid class typecast: TSelect is not TColumnExpression");
    // A select given by name to an expression: the expression node takes column
    // expressions only (ExprArg wraps a select into a scalar for that reason).
    auto expr = Expression("f(?s)", TDictArgs{NamedExprArgument("s", QuerySelect()->From("T", "t"))});
    // Requires only that the build is refused, leaving the class and text of the failure open.
    EXPECT_NE(FailureOf([&] { expr->Build(); }), "<no exception>");
    auto scalar = Expression("f(?s)", TDictArgs{ExprArg("s", QuerySelect()->From("T", "t"))});
    EXPECT_EQ(FailureOf([&] { scalar->Build(); }), "<no exception>");
  }  // the builders live until here
  // Compared after the block, when the builders are gone too. A node left behind by one of the two
  // refused builds would make the count higher.
  EXPECT_EQ(LiveSqlObjectCount(), before);
}

namespace {

// The most selects met on one way down a tree.
int SelectDepth(const TSqlObject* node) {
  int deepest = 0;
  for (const TSqlObject* child : *node) deepest = std::max(deepest, SelectDepth(child));
  // Only the deepest child counts, so selects side by side do not add up. A select with one Exists
  // sub-select gives 1 + 1 = 2, while a node that is no select passes its children's depth on
  // unchanged.
  return deepest + (node->IsA(TSelect::ClassInfo) ? 1 : 0);
}

}  // namespace

// A builder met again while it builds is refused however long the way round is, also
// deeper than any real request nests; deep nesting without a cycle builds.
TEST(FluentContracts, SelfReferenceIsRefusedAtAnyDepth) {
  const long before = LiveSqlObjectCount();
  for (int length : {1, 3, 63, 64, 65, 150}) {
    // Adds the length to failure messages, which would otherwise look alike for all rounds of the
    // loop.
    SCOPED_TRACE("selects in the cycle: " + std::to_string(length));
    std::vector<ISelectPtr> selects;
    for (int i = 0; i < length; ++i) selects.push_back(QuerySelect()->From("T", "t" + std::to_string(i)));
    // Each select refers to the next and the remainder leads the last back to the first: with
    // length 3 the links are 0 to 1, 1 to 2 and 2 to 0. With length 1 the select refers to itself,
    // since (0 + 1) % 1 is 0.
    for (int i = 0; i < length; ++i) selects[i]->Where(Exists(selects[(i + 1) % length]));
    // Starts in the middle of the ring, at index 1 for length 3 and 75 for length 150, so the way
    // back to the start passes over the link from last to first.
    EXPECT_EQ(FailureOf([&] { selects[length / 2]->Build(); }),
              "EContractFailed: Построитель запроса ссылается сам на себя");
    // Cutting the last link is enough: the others still run from the first select to the last. The
    // same builders are then built again, so the refused build must not leave any of them marked
    // as being built.
    selects.back()->Where(nullptr);  // breaks the cycle so that the builders are freed
    // Without the cycle the same chain builds: one select inside the other all the way down.
    auto root = BuildNode<TSelect>(selects.front());
    // Stops here on a null root, which the next line would dereference.
    ASSERT_NE(root, nullptr);
    // A depth equal to the length shows that no select was dropped or cut off on the way down,
    // also at 150.
    EXPECT_EQ(SelectDepth(root.get()), length);
  }
  // The selects and the built tree belong to one round of the loop and are gone by now, so the
  // count covers the refused and the successful builds of all lengths.
  EXPECT_EQ(LiveSqlObjectCount(), before);
}
