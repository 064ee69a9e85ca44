// The request grammar, packed as qvr5_parser.zip beside the program, run through
// the engine the way the query text parser runs it.
#include <gtest/gtest.h>

#include <string>

#include "python/context.h"
#include "python/engine.h"
#include "python/object.h"

using pyengine::TPEContext;
using pyengine::TPyObject;

namespace {

// The script reads SOURCE_EXPR and leaves either PARSING_RESULT or a text in PARSE_EXCEPTION_MSG.
// The import stands outside the try, so a missing module still throws from Run.
std::string Script(const std::string& function) {
  return "from __future__ import unicode_literals\r\n"
         "import qvr5_parser\r\n"
         "PARSE_EXCEPTION_MSG = \"\"\r\n"
         "try:\r\n"
         "    PARSING_RESULT = qvr5_parser." +
         function +
         "(SOURCE_EXPR)\r\n"
         "except Exception as e:\r\n"
         "    PARSE_EXCEPTION_MSG = str(e)";
}

void AddProgramFolder() {
  const std::string d = pyengine::ExecutableFolder();
  // The folder already ends with a slash, so archive names are appended directly. Both tests may
  // call this, as repeated entries are added once.
  pyengine::pyAddSearchPath(d + ";" + d + "stdlib.zip;" + d + "qvr5_parser.zip;");
}

// A list node carries its kind in a dict at its head; any other node must itself be a dict. An
// absent kind gives empty text.
std::string Kind(const TPyObject& node) {
  TPyObject head = node.IsList() ? node.Item(0) : node;
  TPyObject kind;
  if (!head.DictGet(TPyObject::FromText("kind"), kind)) return {};
  return kind.AsText();
}

}  // namespace

TEST(GrammarModule, ImportedFromTheZipBesideTheProgram) {
  AddProgramFolder();
  TPEContext ctx;
  ctx.SetObject("SOURCE_EXPR", TPyObject::FromText("SELECT УНИКАЛЬНЫЙ a.x FROM \"Т\" a WHERE a.y = :P"));
  ctx.Run(Script("ParseRootRequest"));
  // Checked first, so that a failed parse shows the grammar's message.
  EXPECT_EQ(ctx.GetVariable("PARSE_EXCEPTION_MSG").AsString(), "");
  ctx.Run("import qvr5_parser\nORIGIN = qvr5_parser.__file__");
  // Shows that the module came from the archive and not from another copy on the search path.
  EXPECT_NE(ctx.GetVariable("ORIGIN").AsString().find("qvr5_parser.zip"), std::string::npos);

  TPyObject result = ctx.GetObject("PARSING_RESULT");
  ASSERT_TRUE(result.IsList());
  EXPECT_EQ(Kind(result), "select");
  ASSERT_EQ(result.Length(), 5u);  // header, specifier, columns, from, where
  EXPECT_EQ(Kind(result.Item(1)), "specifier_distinct");
  EXPECT_EQ(Kind(result.Item(2)), "columns");
  TPyObject from = result.Item(3);
  EXPECT_EQ(Kind(from), "from");
  // Skips the header of the from node, then takes the second part of its first source, a dict.
  TPyObject source = from.Item(1).Item(1);
  auto items = source.DictItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].first.AsText(), "kind");
  EXPECT_EQ(items[0].second.AsText(), "source_table");
  EXPECT_EQ(items[1].second.AsText(), "Т");  // the table name without its quotes
  EXPECT_EQ(Kind(result.Item(4)), "where");
}

TEST(GrammarModule, SyntaxErrorsComeBackAsTheGrammarsText) {
  AddProgramFolder();
  TPEContext ctx;
  ctx.SetVariable("SOURCE_EXPR", core::Variant("a +"));
  ctx.Run(Script("ParseExpression"));
  std::string message = ctx.GetVariable("PARSE_EXCEPTION_MSG").AsString();
  // "a +" has three characters, so position 4 is the end of the text, where an operand is still
  // expected.
  EXPECT_NE(message.find("Синтаксическая ошибка (строка 1, позиция 4)"), std::string::npos) << message;
  // The exception came before the assignment, so the name was never created.
  EXPECT_FALSE(ctx.HasVariable("PARSING_RESULT"));
}
