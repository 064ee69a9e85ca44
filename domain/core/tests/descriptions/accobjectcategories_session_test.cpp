// Accounting-object categories and relations on the system's own dictionary, logged in
// through the middleware client: S_KT_OBJ is read when the client's DB link is made, and a
// relation written through the server is refused the second time by the library's relation key.
#include <gtest/gtest.h>

#include "dataschema/builtin_schema.h"
#include "dataschema/fieldvalue.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "qel/core/relations.h"
#include "qel_session.h"
#include "ui/dblink.h"

namespace {

// The quoted native name of a table, or of a field of it, in the compiled-in dictionary.
std::string Native(std::string_view table, const char* field = nullptr) {
  const dataschema::ITableSpecPtr spec = dataschema::GetTableSpecByName(*dataschema::BuiltinSchemaSpec(), table);
  return "\"" + (field ? spec->FieldByName(field)->NativeName() : spec->NativeName()) + "\"";
}

class CategoriesSession : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    // USERS stands in for an object table; O_NONE is no table of the dictionary.
    Exec("INSERT INTO " + Native(qel::snS_KT_OBJ) + " (" + Native(qel::snS_KT_OBJ, "КатгОбъект") + ", " +
         Native(qel::snS_KT_OBJ, "Таблица") + ", " + Native(qel::snS_KT_OBJ, "НазвОбъект") + ", " +
         Native(qel::snS_KT_OBJ, "Твор.Падеж") + ", " + Native(qel::snS_KT_OBJ, "Розыск") +
         ") VALUES (1, 'USERS', 'Пользователь', 'Пользователем', 1), (2, 'O_NONE', 'Нет', 'Нет', 0)");
    // Both the client's link and the server side's get the info, as the start-up arranges it.
    OnApp(ui::evDBLinkCreated,
          [](core::TComEvent& e) { qel::InstallAccountObjectCategoriesInfo(*e.DataAs<ui::TDBLink>()); });
  }
};

TEST_F(CategoriesSession, ReadsSKtObjAndWritesARelationOnce) {
  ui::TDravoConnection& c = Connection();
  EXPECT_EQ(qel::AccObjectCategory(c, "USERS"), 1);
  EXPECT_TRUE(qel::AccObjectSearchableByTableName(c, "USERS"));
  EXPECT_EQ(qel::AccObjectInstrumentalCaseByTableName(c, "USERS"), "Пользователем");
  EXPECT_EQ(qel::GetAccObjectTabNames(c), std::vector<std::string>{"USERS"});

  // The library's relation key came with the link: a second relation is the duplicate.
  const dataschema::TFieldValue other("LARGEINT", 40), user("LARGEINT", 30);
  // SETTINGS has no category (0): the user's object (category 1) goes to "Связь к".
  EXPECT_EQ(qel::CreateRelation(c, "SETTINGS", other, "USERS", user, 5), qel::kRelationCreated);
  EXPECT_EQ(qel::CreateRelation(c, "SETTINGS", other, "USERS", user, 5), qel::kRelationDuplicate);
  EXPECT_EQ(qel::CreateRelation(c, "SETTINGS", other, "USERS", user, 0), qel::kRelationNothingToWrite);
  EXPECT_EQ(Scalar("SELECT COUNT(*) || ':' || " + Native(qel::snA_RELAT, "ТипСвязи") + " || ',' || " +
                   Native(qel::snA_RELAT, "Связь от") + " || ',' || " + Native(qel::snA_RELAT, "Связь к") +
                   " || ',' || " + Native(qel::snA_RELAT, "ДатаУстан.") + " FROM " + Native(qel::snA_RELAT)),
            "1:5,40,30,2026-03-10 00:00:00");
}

}  // namespace
