/*
 * Gives the parser tests their fixture lifecycle, short ways into the parser, and readable tree
 * comparison. A database test first starts the layers and fills an in-memory database; request
 * text then passes through parsing and distillation, both of which return trees the caller owns.
 * Python helpers reach the stages separately: one feeds a hand-written parse result to the
 * compiler, another calls the grammar directly to catch its message. Comparisons fall back on a
 * recursive dump when two trees differ.
 */
#include "support.h"

#include "dataschema/schemaddl.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/init.h"

#include "python/context.h"
#include "python/engine.h"
#include "python/object.h"

namespace parser_test {

void SqliteParserTest::SetUp() {
  // The SQL layer starts before the parser's compilers are registered, and TearDown undoes these
  // steps in reverse. The dictionary must exist before the DDL is generated, and the tables before
  // the seed rows go in.
  stmtree::Initialize();
  stmtree::InitializeDistilation();
  ParserTest::SetUp();
  schema_ = MakeDictionary();
  db_ = dataschema::OpenDatabase(":memory:");
  dataschema::ExecSql(db_.get(), dataschema::GenerateSqliteDdl(*schema_));
  dataschema::ExecSql(db_.get(), Seed());
}

void SqliteParserTest::TearDown() {
  // Closes the in-memory database, which discards its contents, so the next test starts from its
  // own seed.
  db_.reset();
  ParserTest::TearDown();
  stmtree::FinalizeDistilation();
  stmtree::Finalize();
}

std::unique_ptr<stmtree::TSqlQuery> SqliteParserTest::Parsed(const std::string& text) {
  std::unique_ptr<stmtree::TSqlObject> tree = Parse(text, stmtreeparser::cmForFinishing);
  auto* query = dynamic_cast<stmtree::TSqlQuery*>(tree.get());
  if (!query) return nullptr;
  // Ownership moves only after the cast succeeds; for another kind of tree the unique_ptr still
  // frees it on the early return.
  tree.release();
  return std::unique_ptr<stmtree::TSqlQuery>(query);
}

std::unique_ptr<stmtree::TSqlQuery> SqliteParserTest::Distilled(const stmtree::TSqlQuery* query) {
  // The last argument is where stmtree-query passes its dictionary's UseStandartNulls; these tests
  // keep it false.
  return stmtree::DistilateQuery(query, schema_, stmtree::kSqliteDriverId, false);
}

std::string SqliteParserTest::Sql(stmtree::TSqlObject* node) {
  return stmtree::SqliteConvertorClass()->Convert(node, false);
}

std::unique_ptr<stmtree::TSqlObject> Parse(const std::string& text, TCompileMode mode) {
  return stmtreeparser::TRootRequestParser().Execute(text, {}, mode);
}

std::unique_ptr<stmtree::TSqlObject> ParseExpr(const std::string& text, TCompileMode mode) {
  return stmtreeparser::TExpressionParser().Execute(text, {}, mode);
}

std::unique_ptr<stmtreeparser::TParseResult> PyResult(const std::string& pythonExpression) {
  pyengine::TPEContext context(true);
  // The text is pasted after an assignment, so it must be one Python expression, not a statement.
  context.Run("RESULT = " + pythonExpression);
  return stmtreeparser::TParseResult::CreateResult(context.GetObject("RESULT"));
}

std::unique_ptr<stmtree::TSqlObject> CompilePy(const std::string& pythonExpression, TCompileMode mode,
                                               stmtree::TSqlQuery* query) {
  auto result = PyResult(pythonExpression);
  return stmtreeparser::CompileParseResult(query, result.get(), {}, mode);
}

std::string GrammarError(const std::string& function, const std::string& text) {
  const std::string d = pyengine::ExecutableFolder();
  pyengine::pyAddSearchPath(d + "qvr5_parser.zip");
  pyengine::TPEContext context(true);
  // The text goes in as an object rather than as pasted source, so quotes and line breaks in it
  // need no escaping. The function name is pasted and must be an attribute of the module.
  context.SetObject("TEXT", pyengine::TPyObject::FromText(text));
  // MESSAGE starts empty and changes only in the except branch. The import stands outside the try,
  // so a failed import is not returned as a grammar message.
  context.Run("import qvr5_parser\nMESSAGE = ''\ntry:\n    qvr5_parser." + function +
              "(TEXT)\nexcept Exception as e:\n    MESSAGE = str(e)\n");
  return context.GetVariable("MESSAGE").AsString();
}

std::string Dump(const stmtree::TSqlObject* node, int indent) {
  if (!node) return std::string(indent, ' ') + "nil\n";
  std::string line = std::string(indent, ' ') + node->ClassName();
  stmtree::TSqlPropertyList props;
  node->DoCollectProperties(props);
  for (const auto& [name, value] : props) line += " " + name + "=" + value.DebugString();
  if (node->HasAttr(stmtreeparser::kArithmOperatorAttr))
    line += " [op " + node->get_Attr(stmtreeparser::kArithmOperatorAttr).AsString() + "]";
  line += "\n";
  // Children follow their parent two spaces deeper: a root at 0 has children at 2 and
  // grandchildren at 4.
  for (stmtree::TSqlObject* child : node->get_SubItems()) line += Dump(child, indent + 2);
  return line;
}

::testing::AssertionResult SameTree(const stmtree::TSqlObject* actual, const stmtree::TSqlObject* expected) {
  // Two null trees count as a failure, so a pair of texts that both yield nothing cannot pass as
  // equal.
  if (actual && expected && stmtree::SqlObjectsEqual(actual, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "actual:\n" << Dump(actual) << "expected:\n" << Dump(expected);
}

}  // namespace parser_test
