/*
 * Checks how a native name is derived from a dictionary name and how clashes are handled.
 * NativeNameOf works from the name alone; Native replaces the derived name of the field just
 * added; Build compares the resulting names and throws when two fields of a table, or two tables,
 * would share one.
 */
#include "dataschema/nativename.h"

#include <map>

#include "core/exceptions.h"
#include "dataschema/schemabuilder.h"

#include <gtest/gtest.h>

namespace dataschema {
namespace {

// Letters are transliterated and put in upper case, and a run of other characters becomes one
// underscore, dropped at the ends: "  a--b  " gives A_B. A leading digit gets F_ in front, a name
// with nothing left becomes F, and the SQL word Order gets a trailing underscore. The dollar sign
// is kept.
TEST(NativeName, TransliterationRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"КлючНастр", "KLYUCHNASTR"}, {"ЗначТекст", "ZNACHTEKST"},   {"BinData", "BINDATA"},  {"N дела", "N_DELA"},
      {"КодАдмНар.", "KODADMNAR"},  {"ДатаРожден", "DATAROZHDEN"}, {"ЁжЩуЪь", "YOZHSHCHU"}, {"Связь от", "SVYAZ_OT"},
      {"  a--b  ", "A_B"},          {"ИВС/СИЗкод", "IVS_SIZKOD"},  {"1поле", "F_1POLE"},    {"...", "F"},
      {"Order", "ORDER_"},          {"SSEL$CTG", "SSEL$CTG"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NativeNameOf(in), out) << in;
}

// Two names with one derived native name are refused naming both, in either order, unless
// one of them is given its own; a name given explicitly counts wherever it stands.
TEST(NativeName, CollisionsAreRefusedNamingBoth) {
  // Answers the text of the refusal, or an empty text when the schema builds, in which case the
  // searches below fail.
  auto message = [](SchemaBuilder b) {
    try {
      b.Build();
    } catch (const core::EError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped);
    const char* first = swapped ? "N-дела" : "N дела";
    const char* second = swapped ? "N дела" : "N-дела";
    std::string refused =
        message(std::move(SchemaBuilder().Table("T").Field(first, "INTEGER").Field(second, "INTEGER")));
    // The message names the two fields in the order they were declared, so the expected text turns
    // with the swap.
    EXPECT_NE(refused.find(std::string("поля \"") + first + "\" и \"" + second + "\""), std::string::npos) << refused;
    EXPECT_NE(refused.find("N_DELA"), std::string::npos) << refused;
  }
  // A given native name that a later field's derived name would take.
  std::string taken =
      message(std::move(SchemaBuilder().Table("T").Field("Б", "INTEGER").Field("X", "INTEGER").Native("b")));
  // "Б" derives B and "X" was given "b", so the comparison ignores case. The holder of the given
  // name comes first in the message although it was declared second.
  EXPECT_NE(taken.find("\"X\" и \"Б\""), std::string::npos) << taken;
  std::string tables =
      message(std::move(SchemaBuilder().Table("Дела").Field("A", "INTEGER").Table("дела!").Field("A", "INTEGER")));
  // Both table names derive DELA, since the exclamation mark leaves nothing behind.
  EXPECT_NE(tables.find("таблицы \"Дела\" и \"дела!\""), std::string::npos) << tables;

  IDBSchemaSpecPtr given =
      SchemaBuilder().Table("T").Field("N дела", "INTEGER").Field("N-дела", "INTEGER").Native("N_DELA_OLD").Build();
  EXPECT_EQ(given->Tables()[0]->Field(0)->NativeName(), "N_DELA");
  EXPECT_EQ(given->Tables()[0]->Field(1)->NativeName(), "N_DELA_OLD");
}

// Native names follow the names alone: swapping two fields (or tables) renames nothing.
TEST(NativeName, SwappingFieldsChangesNoNativeName) {
  // Answers a map from name to native name, so the order of the fields drops out and two layouts
  // can be compared directly.
  auto natives = [](const std::vector<const char*>& order) {
    SchemaBuilder b;
    b.Table("T");
    for (const char* name : order) {
      b.Field(name, "INTEGER");
      // Native applies to the field added last, so it must follow its own Field call at once.
      if (std::string(name) == "Номер") b.Native("NOMER_DELA");
    }
    IDBSchemaSpecPtr schema = b.Build();
    std::map<std::string, std::string> out;
    for (const IFieldSpecPtr& f : schema->Tables()[0]->Fields()) out[f->Name()] = f->NativeName();
    return out;
  };
  std::map<std::string, std::string> before = natives({"Номер", "Дата", "N дела", "Сумма"});
  EXPECT_EQ(natives({"Сумма", "N дела", "Дата", "Номер"}), before);
  // Equal maps could be equally wrong, so one given and one derived name are also checked by
  // value.
  EXPECT_EQ(before["Номер"], "NOMER_DELA");
  EXPECT_EQ(before["N дела"], "N_DELA");
}

}  // namespace
}  // namespace dataschema
