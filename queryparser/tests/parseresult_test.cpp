// Parse-result wrappers, the compiler registry, the dispatch and the raw-dict helpers.
#include "python/context.h"
#include "python/object.h"
#include "support.h"

namespace parser_test {
namespace {

using stmtreeparser::TParseResult;
using stmtreeparser::TParseResult_Dict;
using stmtreeparser::TParseResult_List;

// Of the four keys the text shows three: the empty 'cnt' drops out, the number 5 reads as the text
// "5", and the rest keep the order they were written in.
TEST(ParseResult, DictKeepsOrderDropsEmptyValuesAndFindsKeysInAnyCase) {
  auto result = PyResult("{'kind': 'value', 'cnt': '', 'type': 'string', 'n': 5}");
  auto* dict = dynamic_cast<TParseResult_Dict*>(result.get());
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->AsString(), R"({"kind": "value", "type": "string", "n": "5"})");
  EXPECT_EQ(dict->GetItem("KIND"), "value");
  // The output is overwritten even when the key is not found, so a default placed in it beforehand
  // is lost: "stale" becomes empty text.
  std::string value = "stale";
  EXPECT_FALSE(dict->TryGetItem("cnt", value));  // empty text counts as absent
  EXPECT_EQ(value, "");
  EXPECT_TRUE(dict->TryGetItem("Type", value));
  EXPECT_EQ(value, "string");
  // GetItem is the strict form: the dropped key that makes TryGetItem return false throws here.
  EXPECT_THROW(dict->GetItem("cnt"), core::EContractFailed);
}

// A list writes the texts of its children between its own brackets, so a list inside a list shows
// up as nested brackets.
TEST(ParseResult, ListTextsNestTheirChildren) {
  EXPECT_EQ(PyResult("[{'kind': 'columns'}]")->AsString(), R"([{"kind": "columns"}])");
  EXPECT_EQ(PyResult("[{'kind': 'tuple'}, {'kind': 'qname', 'cnt': 'a'}, [{'kind': 'x'}]]")->AsString(),
            R"([{"kind": "tuple"}, {"kind": "qname", "cnt": "a"}, [{"kind": "x"}]])");
  auto list = PyResult("[{'kind': 'tuple'}, [{'kind': 'x'}]]");
  auto* l = dynamic_cast<TParseResult_List*>(list.get());
  ASSERT_NE(l, nullptr);
  // The leading kind dict counts as an item: head plus one child makes 2, and index 2 is the first
  // one out of range.
  EXPECT_EQ(l->Count(), 2);
  EXPECT_THROW(l->Items(2), core::EContractFailed);
}

// The first three expressions fail at the root. The last three are lists with a valid head, so
// they are refused only if the later items are checked too. A Python tuple is refused in both
// places, though it is a sequence like a list.
TEST(ParseResult, OnlyDictsAndListsAreResults) {
  for (const char* expr : {"('kind', 'select')", "'select'", "None", "[{'kind': 'tuple'}, 'text']",
                           "[{'kind': 'tuple'}, 42]", "[{'kind': 'tuple'}, ({'kind': 'x'},)]"}) {
    SCOPED_TRACE(expr);
    EXPECT_THROW(PyResult(expr), core::EContractFailed);
  }
}

TEST(ParseResult, SelfContainingListIsRefusedNotRecursedForever) {
  // A list that holds itself cannot be written as one literal, so a script builds it and the
  // object is fetched by name.
  pyengine::TPEContext context(true);
  context.Run("L = [{'kind': 'tuple'}]\nL.append(L)");
  EXPECT_THROW(TParseResult::CreateResult(context.GetObject("L")), core::EContractFailed);
}

class Registry : public ParserTest {};

// Order is behavior here: when two classes claim a kind, the earlier registration wins. Adding or
// removing a compiler changes the count and shifts the index of those after it, so these numbers
// must move along with it.
TEST_F(Registry, StandardCompilersInTheirFixedOrder) {
  auto classes = stmtreeparser::RegisteredCompilerClasses();
  ASSERT_EQ(classes.size(), 56u);
  EXPECT_STREQ(classes[0]->Name, "TParsed_ExtractField");
  EXPECT_STREQ(classes[2]->Name, "TParsedSortTupleCompiler");
  EXPECT_STREQ(classes[23]->Name, "TParsedArithmeticExprCompiler");
  EXPECT_STREQ(classes[34]->Name, "TFunctionOverCompiler");
  EXPECT_STREQ(classes[48]->Name, "TParsedPredicateComparisonCompiler");
  EXPECT_STREQ(classes[55]->Name, "TParsedPredicateIsNullCompiler");
  // A second Initialize registers nothing more.
  stmtreeparser::Initialize();
  EXPECT_EQ(stmtreeparser::RegisteredCompilerClasses().size(), 56u);
  // Pairs with the Initialize made just above.
  stmtreeparser::Finalize();
}

TEST_F(Registry, KindsMatchWithoutRegardToAsciiCase) {
  const stmtreeparser::TParsedCompilerClass* select = nullptr;
  // Found by name, not by index, so the test does not depend on the registration order.
  for (auto* cls : stmtreeparser::RegisteredCompilerClasses())
    if (std::string(cls->Name) == "TParsedSelectCompiler") select = cls;
  ASSERT_NE(select, nullptr);
  EXPECT_TRUE(select->IsMy("SELECT"));
  // The whole word must match; a kind that merely begins with "select" is not claimed.
  EXPECT_FALSE(select->IsMy("selects"));
  // For a parse result the kind is read from the dict itself, or from the first item when the
  // result is a list.
  EXPECT_TRUE(select->IsMy(*PyResult("[{'kind': 'Select'}]")));
  EXPECT_TRUE(select->IsMy(*PyResult("{'kind': 'select'}")));
  // An empty list, or one whose first item is another list, has no kind to read. That is a broken
  // contract and throws, where a foreign kind just gives false.
  EXPECT_THROW(select->IsMy(*PyResult("[]")), core::EContractFailed);
  EXPECT_THROW(select->IsMy(*PyResult("[[{'kind': 'select'}]]")), core::EContractFailed);
}

TEST_F(Registry, UnknownKindNamesTheResult) {
  auto result = PyResult("[{'kind': 'merge'}, {'kind': 'qname', 'cnt': 'a'}]");
  EXPECT_EQ(
      MessageOf<core::EContractFailed>(
          [&] { stmtreeparser::CompileParseResult(nullptr, result.get(), {}, stmtreeparser::cmForFinishing); }),
      R"(Не удалось найти компилятор для результата разбора = "[{"kind": "merge"}, {"kind": "qname", "cnt": "a"}]")");
  // A null result compiles to null without an error, unlike an unknown kind.
  EXPECT_EQ(stmtreeparser::CompileParseResult(nullptr, nullptr, {}, stmtreeparser::cmForFinishing), nullptr);
}

// A compiler of an outside package, registered after the standard ones.
class TOutsideValueCompiler : public stmtreeparser::TParsedCompiler {
 public:
  using TParsedCompiler::TParsedCompiler;
  static const stmtreeparser::TParsedCompilerClass Class;
  const stmtreeparser::TParsedCompilerClass& GetClass() const override { return Class; }
  // Ignores the query and the result and returns the first string as the expression text, which
  // lets a test see that the string array reached the compiler. An empty array gives an empty
  // text.
  std::unique_ptr<stmtree::TSqlObject> Compile(stmtree::TSqlQuery*, const TParseResult&) override {
    return std::make_unique<stmtree::TExpression>(Strings().empty() ? "" : Strings()[0], true);
  }
};
const stmtreeparser::TParsedCompilerClass TOutsideValueCompiler::Class{
    "TOutsideValueCompiler", "value",
    [](TCompileMode mode,
       const stmtreeparser::TStringArray& strings) -> std::unique_ptr<stmtreeparser::TParsedCompiler> {
      return std::make_unique<TOutsideValueCompiler>(mode, strings);
    }};
// Shares the Create of the class above, so a compiler made for "merge" still reports the "value"
// class from GetClass. It has to stand below that definition, because statics of one file are
// initialized from top to bottom.
const stmtreeparser::TParsedCompilerClass TOutsideMergeClass{"TOutsideMergeCompiler", "merge",
                                                             TOutsideValueCompiler::Class.Create};

// Two classes claim "value", the standard one and the outside one, while "merge" is claimed by the
// outside one alone. The two calls therefore show both outcomes of the lookup.
TEST_F(Registry, LaterRegistrationsGetOnlyUnclaimedKindsAndTheStringArray) {
  stmtreeparser::RegisterCompilerClasses({&TOutsideValueCompiler::Class, &TOutsideMergeClass});
  auto value = PyResult("{'kind': 'value', 'type': 'number', 'cnt': '7'}");
  auto merge = PyResult("{'kind': 'merge'}");
  auto a = stmtreeparser::CompileParseResult(nullptr, value.get(), {"x"}, stmtreeparser::cmForFinishing);
  auto b = stmtreeparser::CompileParseResult(nullptr, merge.get(), {"from the strings"}, stmtreeparser::cmForFinishing);
  // Comes before the checks, because a failed ASSERT_NE leaves the test at once and would skip the
  // unregistering.
  stmtreeparser::UnregisterCompilerClasses({&TOutsideValueCompiler::Class, &TOutsideMergeClass});
  EXPECT_NE(As<stmtree::TValueConst>(a), nullptr);  // the standard compiler wins
  ASSERT_NE(As<stmtree::TExpression>(b), nullptr);
  EXPECT_EQ(As<stmtree::TExpression>(b)->get_Expr(), "from the strings");
}

TEST_F(Registry, RawDictHelpersAndTheirMessages) {
  // D has no 'kind' key, so the word value in the messages below comes from the class of this
  // compiler.
  TOutsideValueCompiler compiler(stmtreeparser::cmForFinishing, {});
  pyengine::TPEContext context(true);
  context.Run("D = {'cnt': 'abc', 'n': 5, 'none': None}\nL = [1]");
  const pyengine::TPyObject dict = context.GetObject("D");
  EXPECT_EQ(compiler.KeyValue(dict, "cnt").AsText(), "abc");
  EXPECT_FALSE(compiler.KeyValue(dict, "absent").IsAssigned());
  EXPECT_EQ(MessageOf<core::EWException>([&] { compiler.KeyValue(context.GetObject("L"), "cnt"); }),
            "Объект Python'а не является словарем");

  // Starts assigned to show that a missing key empties the variant instead of leaving the old
  // value.
  core::Variant v = 1;
  compiler.KeyVariant(dict, "absent", v);
  EXPECT_TRUE(v.IsEmpty());
  compiler.KeyVariant(dict, "n", v);
  EXPECT_EQ(v, core::Variant(5));

  // None reads as empty text, but a number is refused rather than converted; the dict wrapper, in
  // contrast, gives such a number as the text "5".
  std::string s = "stale";
  compiler.KeyStr(dict, "none", s);
  EXPECT_EQ(s, "");
  compiler.KeyStr(dict, "cnt", s);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(MessageOf<core::EWException>([&] { compiler.KeyStr(dict, "n", s); }),
            "Значение ключа \"n\" в словаре value не является строкой");
  EXPECT_EQ(MessageOf<core::EWException>([&] { compiler.RequiredKeyStr(dict, "type", s); }),
            "В словаре value отсутствует ключ \"type\"");
  EXPECT_EQ(MessageOf<core::EWException>([&] { compiler.RequiredKeyVariant(dict, "x", v); }),
            "В словаре value отсутствует ключ \"x\"");
  // A required key only has to be present: None passes and gives empty text.
  compiler.RequiredKeyStr(dict, "none", s);
  EXPECT_EQ(s, "");
}

TEST(Script, BuiltByteForByteForEachParser) {
  // The comparison covers the \r\n line ends and the absence of one after the last line. The
  // script reads SOURCE_EXPR without defining it, so that name must be set before the script runs.
  const std::string expected =
      "from __future__ import unicode_literals\r\n"
      "import qvr5_parser\r\n"
      "PARSE_EXCEPTION_MSG = \"\"\r\n"
      "try:\r\n"
      "    PARSING_RESULT = qvr5_parser.ParseRootRequest(SOURCE_EXPR)\r\n"
      "except Exception as e:\r\n"
      "    PARSE_EXCEPTION_MSG = str(e)";
  EXPECT_EQ(stmtreeparser::TRootRequestParser().DoBuildScript(), expected);
  std::string expression = expected;
  // 16 is the length of "ParseRootRequest"; the called function is the only difference between the
  // two scripts.
  expression.replace(expression.find("ParseRootRequest"), 16, "ParseExpression");
  EXPECT_EQ(stmtreeparser::TExpressionParser().DoBuildScript(), expression);
}

}  // namespace
}  // namespace parser_test
