// The server fills the phonetic companion ("ОСК") of a person's surname on every write, on
// both routes: a dataset's post through the resolver, and statements sent as commands,
// whose own companion values are overwritten.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dataschema/builtin_schema.h"
#include "dataschema/phonetickey.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/selector.h"

using namespace stmtree;
using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

namespace {

// Checks on both routes that the key stored beside a surname comes from that surname. The fixture
// seeds one person, the tests write through a dataset or a command tree, and Stored reads the
// column back by plain SQL under its native name. Expected keys stand as literals, even where
// KeyOf is compared too. The seeded person is the default target of the helpers; rows 902 to 904
// are made by the tests themselves.
constexpr std::int64_t kCompanionPerson = 901;

class PhoneticCompanions : public qel_test::QelSession, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }
  // The insert names no companion, yet the first test asserts the key before it writes anything,
  // so the seeded row has to arrive with its key.
  void SeedDatabase() override {
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(kCompanionPerson)},
                              {"КодОбъекта", SqlInt(kCompanionPerson)},
                              {"Фамилия", SqlText("Соловьёв")},
                              {"Имя", SqlText("Иван")}}));
  }

  // The key the server must store for the surname.
  static std::string KeyOf(const std::string& surname) {
    // The key depends on the companion field's description as well as on the surname. Both lookups
    // are dereferenced, so the built-in schema must hold O_LICO with this field.
    return dataschema::PhoneticCompanionValue(
        *dataschema::GetFieldSpecByTableNameAndFieldName(*dataschema::BuiltinSchemaSpec(), "O_LICO", "ОСК"), surname);
  }
  std::string Stored(const char* field, std::int64_t person = kCompanionPerson) {
    return Scalar("SELECT \"" + qel_test::NativeField("O_LICO", field) + "\" FROM \"" +
                  qel_test::NativeTable("O_LICO") + "\" WHERE \"" + qel_test::NativeField("O_LICO", "КодЛица") +
                  "\" = " + std::to_string(person));
  }
  // Goes through the fixture's SQL and not through a command tree, so a deliberately wrong key can
  // stay in the row.
  void SetStoredCompanion(const std::string& value) {
    Exec(qel_test::UpdateSql("O_LICO", {{"ОСК", SqlText(value)}}, "КодЛица", SqlInt(kCompanionPerson)));
  }
  // A dataset's change of the person's field, posted through the resolver.
  void Post(const char* field, const char* value) {
    // The selector narrows the dataset to the one person, and a single field is set before the
    // post, so the caller decides whether the surname takes part in the change.
    std::unique_ptr<ui::TDataSet> row =
        ui::CreateDataSetSelector(Connection(), "O_LICO", {}, {{"КодЛица", core::Variant(kCompanionPerson)}});
    row->Edit();
    row->FieldByName(field).set_Value(core::Variant(value));
    row->Post();
  }
  // Returns the failure's text, which is empty when the statement ran.
  std::string Command(const ISqlObjectPtr& tree) { return CommandFailure(tree->Build()); }
  static IPredicatePtr IsPerson(std::int64_t person = kCompanionPerson) {
    return Compare(QRName("", "КодЛица"), coEqual, Value(core::Variant(person), "LARGEINT"));
  }
  static IValueConstPtr Text(const char* text) { return Value(core::Variant(text), "STRING"); }
};
INSTANTIATE_TEST_SUITE_P(Routes, PhoneticCompanions, qel_test::kBothRoutes, qel_test::RouteName);

TEST_P(PhoneticCompanions, PostedPersonHoldsTheKeyOfItsSurname) {
  ASSERT_EQ(Stored("ОСК"), "САЛАВИФ") << "the fixture's row has its key too";
  std::unique_ptr<ui::TDataSet> persons = ui::CreateDataSet(Connection(), "O_LICO");
  persons->Open();
  persons->Insert();
  persons->FieldByName("КодЛица").set_Value(core::Variant(std::int64_t{902}));
  persons->FieldByName("КодОбъекта").set_Value(core::Variant(std::int64_t{902}));
  persons->FieldByName("Фамилия").set_Value(core::Variant("Гаррипов"));
  persons->Post();
  EXPECT_EQ(Stored("ОСК", 902), KeyOf("Гаррипов"));
  // The literal pins the rule itself, where the line above would follow any change of the key
  // function: the doubled "р" becomes one, "о" turns into "А" and the final "в" into "Ф".
  EXPECT_EQ(Stored("ОСК", 902), "ГАРИПАФ");

  // The hyphen drops out of the key and the two "в" around it merge: "Петров-Водкин" gives
  // "ПИТРАВАТКИН".
  Post("Фамилия", "Петров-Водкин");
  EXPECT_EQ(Stored("ОСК"), "ПИТРАВАТКИН") << "a changed surname refills its key";
  // A change of another field leaves the companion as the row holds it, even a wrong one.
  SetStoredCompanion("ПРЕЖНИЙ");
  Post("Имя", "Пётр");
  EXPECT_EQ(Stored("Имя"), "Пётр");
  EXPECT_EQ(Stored("ОСК"), "ПРЕЖНИЙ");
}

TEST_P(PhoneticCompanions, CompanionSentByTheClientIsOverwritten) {
  struct TCase {
    const char* What;
    ISqlObjectPtr Tree;
    std::int64_t Person;
    std::string Companion;
  };
  // The order matters, as the cases share one database. The second expects the key "ЗУПКАФ" left
  // by the first, and the last changes row 903, which the third inserts. Where a surname is absent
  // or has no letters, the stored key is a single blank and not an empty string.
  const TCase cases[] = {
      {"an update of the surname and the companion",
       QueryUpdate("O_LICO")->SetR("Фамилия", Text("Зубков"))->SetR("ОСК", Text("ЧУЖОЙ"))->Where(IsPerson()), kCompanionPerson,
       "ЗУПКАФ"},
      {"an update of the companion alone keeps the row's",
       QueryUpdate("O_LICO")->SetR("ОСК", Text("ЧУЖОЙ"))->Where(IsPerson()), kCompanionPerson, "ЗУПКАФ"},
      {"an insert with the companion",
       QueryInsertInto("O_LICO")
           ->FieldsR({"КодЛица", "Фамилия", "ОСК"})
           ->Values({Value(core::Variant(std::int64_t{903}), "LARGEINT"), Text("Ivanov"), Text("ЧУЖОЙ")}),
       903, "ИВАНАФ"},
      {"an insert without the surname",
       QueryInsertInto("O_LICO")
           ->FieldsR({"КодЛица", "ОСК"})
           ->Values({Value(core::Variant(std::int64_t{904}), "LARGEINT"), Text("ЧУЖОЙ")}),
       904, " "},
      {"an update of the surname to blanks", QueryUpdate("O_LICO")->SetR("Фамилия", Text(" - "))->Where(IsPerson(903)),
       903, " "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // An assertion that ends the test, because later cases build on the rows of earlier ones.
    ASSERT_EQ(Command(c.Tree), "");
    EXPECT_EQ(Stored("ОСК", c.Person), c.Companion);
  }
}

TEST_P(PhoneticCompanions, SurnameWhoseKeyCannotBeComputedIsRefusedUnwritten) {
  // An expression's text is known only to the database.
  const std::string refused =
      Command(QueryUpdate("O_LICO")->SetR("Фамилия", Expression("UPPER(Имя)"))->Where(IsPerson()));
  EXPECT_NE(refused.find("фонетический ключ \"ОСК\""), std::string::npos) << refused;
  // The length is given because the literal holds a zero byte, which would otherwise end the
  // string: 4 bytes of "Ив", the zero, and 8 bytes of "анов" make 13 in UTF-8.
  const std::string nul = Command(QueryUpdate("O_LICO")
                                      ->SetR("Фамилия", Value(core::Variant(std::string("Ив\0анов", 13)), "STRING"))
                                      ->Where(IsPerson()));
  EXPECT_NE(nul, "");
  // Both refusals must leave the seeded surname and its key as a pair; a changed surname beside
  // the old key would be the worst outcome.
  EXPECT_EQ(Stored("Фамилия"), "Соловьёв");
  EXPECT_EQ(Stored("ОСК"), "САЛАВИФ");
}

}  // namespace
