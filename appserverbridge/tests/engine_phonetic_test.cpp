// The engine's own filling of phonetic companions, seen where a raw client meets it: the
// translated statement of a person's write, with the surname bound as a parameter.
#include "dataschema/phonetickey.h"
#include "engine_fixture_trees.h"

namespace appserver_test {
namespace {

using namespace appserver;
using namespace stmtree;

class EnginePhonetic : public EngineTrees {
 protected:
  std::string Native(const char* field) const {
    return dataschema::GetFieldSpecByTableNameAndFieldName(*db_.Dictionary(), "O_LICO", field)->NativeName();
  }
  TEngineStatement Surname(const core::Variant& value) {
    return apsbridge::TranslateTreeForSqlite(
        Change(QueryUpdate("O_LICO")
                   ->Params(ParamIn("F", " ", "STRING"))
                   ->SetR("Фамилия", Parameter("F"))
                   ->Where(Compare(QRName("", "КодЛица"), coEqual, Value(core::Variant(1), "LARGEINT")))),
        {{"F", value, 12}}, *db_.Dictionary());
  }
};

TEST_F(EnginePhonetic, BoundSurnameGivesTheCompanionItsKey) {
  const TEngineStatement update = Surname(core::Variant("Петров-Водкин"));
  EXPECT_NE(update.Sql.find(Native("ОСК") + "='ПИТРАВАТКИН'"), std::string::npos) << update.Sql;
}

TEST_F(EnginePhonetic, BoundSurnameWithoutKeyIsRefused) {
  struct TCase {
    const char* What;
    std::string Text;
    const char* Refusal;
  };
  const TCase cases[] = {
      {"not UTF-8", "Ив\xD0", "UTF-8"},
      {"a NUL", std::string("Ив\0ан", 9), "символ с кодом 0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    try {
      Surname(core::Variant(c.Text));
      ADD_FAILURE() << "translated";
    } catch (const ETreeRefused& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("Поле \"Фамилия\" таблицы \"O_LICO\""), std::string::npos) << message;
      EXPECT_NE(message.find(c.Refusal), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace appserver_test
