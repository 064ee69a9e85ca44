// A parameter of a request text is named as a ":" reference of the SQL model can carry it:
// the grammar reads a wider word, which the parameter list refuses with its own message.
#include "support.h"

namespace parser_test {
namespace {

using namespace stmtree;

class ParamNames : public ParserTest {};

TEST_F(ParamNames, NamesBeyondTheLatinPatternAreRefused) {
  for (const char* name : {"Имя", "_p", "1p"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(MessageOf<EStmtree>([&] { Parse(std::string("SELECT a.x FROM T a WHERE a.x = :") + name); }),
              std::string("Недопустимое имя параметра запроса \"") + name +
                  "\": ожидается латинская буква, затем латинские буквы, цифры, $ или _");
  }
  std::unique_ptr<TSqlObject> tree = Parse("SELECT a.x FROM T a WHERE a.x = :p$1_X");
  auto* query = As<TSelect>(tree);
  ASSERT_NE(query, nullptr);
  EXPECT_TRUE(query->GetParams()->IsExistParam("p$1_X"));
}

}  // namespace
}  // namespace parser_test
