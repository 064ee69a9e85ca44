// The triggers of accounting objects, persons and reference tables, on the server side of
// a logged-in session: plain tables are written through the client's datasets, the
// accounting objects through their database objects on the server's connection.
#include "qel/admpractice/objecttriggers.h"

#include <gtest/gtest.h>

#include <tuple>

#include "core/format.h"
#include "qel/core/qeldbo.h"
#include "trigger_session.h"
#include "ui/dbobject.h"
#include "ui/field.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Category numbers under which SeedDatabase enters the weapon and thing tables in S_KT_OBJ. The
// access test expects to find the weapon's number in A_OBJEKT without having set it there.
constexpr int kCategoryWeapon = 6;
constexpr int kCategoryThing = 9;

// Fixture with two ways to write. Insert, Update and Delete post through the client's connection
// and return the refusal text; NewObject and EditObject hand out a dataset of the server's
// connection, which the test fills and posts itself. Results are read back by SQL.
class ObjectTrigger : public qel_test::TriggerSession {
 protected:
  void RegisterTriggers(ui::ITriggerRegistry& registry) override {
    // Adapts a plain trigger procedure to the handler type that the registry takes.
    auto handler = [](core::TEventProcedure procedure) { return core::ProcToEventHandler(procedure); };
    // One shared procedure is registered under each accounting object name, while the plain tables
    // further down have one procedure apiece.
    for (const std::string& name : qel::GetAccObjectDBObjectNames())
      registry.RegisterTableTrigger(name, handler(&qel::Trigger_ACCOBJECT));
    registry.RegisterTableTrigger("OBJECT_WEAPON", handler(&qel::Trigger_OBJECT_WEAPON));
    registry.RegisterTableTrigger("OBJECT_PERSON", handler(&qel::Trigger_OBJECT_PERSON));
    const std::pair<const char*, core::TEventProcedure> tables[] = {
        {"VES_RAR", &qel::Trigger_VES_RAR},   {"SO_OTDEL", &qel::Trigger_SO_OTDEL},
        {"OB_P_ROZ", &qel::Trigger_OB_P_ROZ}, {"LC_RODST", &qel::Trigger_LC_RODST},
        {"REKV_OVD", &qel::Trigger_REKV_OVD}, {"PROFADR", &qel::Trigger_PROFADR},
        {"KAR_OPR", &qel::Trigger_KAR_OPR},   {"OB_P_SCH", &qel::Trigger_OB_P_SCH},
        {"VN_PHOTO", &qel::Trigger_VN_PHOTO}, {"XML_JOBS", &qel::Trigger_XML_JOBS}};
    for (const auto& [table, procedure] : tables) registry.RegisterTableTrigger(table, handler(procedure));
  }

  void SeedDatabase() override {
    // The base rows come first: objects such as 101, 102 and 401, which the tests use without
    // seeding them here, come from there.
    qel_test::TriggerSession::SeedDatabase();
    // S_KT_OBJ ties a category to the table of its objects. O_TEL gets no row here, and the test
    // of the unknown category relies on that.
    for (auto [category, table] :
         std::vector<std::pair<int, const char*>>{{kCategoryWeapon, "O_ORUJ"}, {kCategoryThing, "O_VESCH"}})
      Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(category)},
                                  {"Таблица", SqlText(table)},
                                  {"НазвОбъект", SqlText(table)},
                                  {"Твор.Падеж", SqlText(table)},
                                  {"Розыск", SqlInt(1)}}));
  }

  // A new accounting object of the server's connection, its keys set.
  std::unique_ptr<ui::TDataSet> NewObject(const char* objectName, const char* keyField, std::int64_t id) {
    // OpenEmpty and Append give a new unsaved row without loading the existing ones. Both key
    // fields get the same id, so tests can look the object up by either. The caller sets the rest
    // and posts, which is when the trigger runs.
    std::unique_ptr<ui::TDataSet> object = ui::CreateDataSet(*server_, objectName);
    object->OpenEmpty();
    object->Append();
    object->FieldByName(keyField).set_Value(id);
    object->FieldByName("КодОбъекта").set_Value(id);
    return object;
  }
  // The object's record of the server's connection, in edit state.
  std::unique_ptr<ui::TDataSet> EditObject(const char* objectName, std::int64_t id) {
    std::unique_ptr<ui::TDataSet> object = ui::CreateDataSet(*server_, objectName);
    object->Open();
    // Stops on the row with the wanted object code; reaching Eof means that the object is missing,
    // which the next check reports.
    for (object->First(); !object->Eof(); object->Next())
      if (object->FieldByName("КодОбъекта").AsInteger() == id) break;
    // EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions that return
    // void.
    EXPECT_FALSE(object->Eof());
    object->Edit();
    return object;
  }
  // "a,b,..." of one column of the table's rows matching where, ordered.
  std::string Column(const char* table, const char* field, const std::string& where) {
    // The inner query sorts, the outer one joins the values with commas, and COALESCE turns the
    // NULL of an empty set into ''. GROUP_CONCAT skips NULL values, so they do not show in the
    // result. The condition is raw SQL: "1 = 1" takes the whole table.
    return Scalar("SELECT COALESCE(GROUP_CONCAT(c, ','), '') FROM (SELECT " + NativeField(table, field) +
                  " AS c FROM " + NativeTable(table) + " WHERE " + where + " ORDER BY c)");
  }
  std::string Is(const char* table, const char* field, std::int64_t value) {
    return NativeField(table, field) + " = " + std::to_string(value);
  }
  std::string Colours(std::int64_t object) {
    return Column("OB_P_OKR", "Окраска", Is("OB_P_OKR", "КодОбъекта", object));
  }
  // A row inserted through the client; "" or the message it was refused with.
  std::string Insert(std::string_view table, const std::vector<std::pair<const char*, core::Variant>>& values,
                     const char* attribute = nullptr, const core::Variant& attributeValue = core::Variant(true)) {
    std::unique_ptr<ui::TDataSet> rows = qel::detail::OpenEmptyTable(Connection(), table);
    rows->Insert();
    for (const auto& [field, value] : values) rows->FieldByName(field).set_Value(value);
    // Set before Post, because the trigger needs the attribute while the row is being written. A
    // null name adds nothing, which is a different case for a trigger than an attribute holding
    // false.
    if (attribute) rows->AddAttr(attribute, attributeValue);
    // Only Post is guarded, so a refusal comes back as text, while an exception from opening the
    // table or setting a value ends the test.
    return Failure([&] { rows->Post(); });
  }
  // The first row of the table whose field equals value changed through the client.
  std::string Update(std::string_view table, const char* keyField, const core::Variant& key,
                     const std::vector<std::pair<const char*, core::Variant>>& values, const char* attribute = nullptr,
                     const core::Variant& attributeValue = core::Variant(true)) {
    std::unique_ptr<ui::TDataSet> rows = Rows(table, keyField, key);
    // A text of its own keeps a missing row from passing as a successful update, which returns "".
    if (rows->IsEmpty()) return "no row";
    rows->Edit();
    for (const auto& [field, value] : values) rows->FieldByName(field).set_Value(value);
    if (attribute) rows->AddAttr(attribute, attributeValue);
    return Failure([&] { rows->Post(); });
  }
  std::string Delete(std::string_view table, const char* keyField, const core::Variant& key) {
    std::unique_ptr<ui::TDataSet> rows = Rows(table, keyField, key);
    if (rows->IsEmpty()) return "no row";
    return Failure([&] { rows->Delete(); });
  }
};

// Gives a date-time value at midnight, the form in which the tests fill date fields.
core::Variant ObjectDate(int year, int month, int day) {
  return core::Variant::FromDateTime(core::EncodeDate(year, month, day));
}

// ---- colourings -------------------------------------------------------------------------------

TEST_F(ObjectTrigger, AWeaponTakesTheColoursOfItsModelOnce) {
  // Model 7 has colours 11 and 12; colour 13 belongs to model 8 and must not reach the weapon.
  for (auto [model, colour] : std::vector<std::pair<int, int>>{{7, 11}, {7, 12}, {8, 13}})
    Exec(InsertSql("OKR_M_OR", {{"КодМоделОр", SqlInt(model)}, {"Окраска", SqlInt(colour)}}));
  std::unique_ptr<ui::TDataSet> weapon = NewObject("OBJECT_WEAPON", "КодОружия", 601);
  weapon->FieldByName("КодМоделОр").set_Value(7);
  ASSERT_EQ(Failure([&] { weapon->Post(); }), "");
  EXPECT_EQ(Colours(601), "11,12");
  // Changing an unrelated field runs the trigger again. It has to recognise the colours already
  // there, or the list would read 11,11,12,12.
  weapon = EditObject("OBJECT_WEAPON", 601);
  weapon->FieldByName("Марка").set_Value("ПМ");
  ASSERT_EQ(Failure([&] { weapon->Post(); }), "");
  EXPECT_EQ(Colours(601), "11,12") << "saving again adds none";

  std::unique_ptr<ui::TDataSet> bare = NewObject("OBJECT_WEAPON", "КодОружия", 602);
  ASSERT_EQ(Failure([&] { bare->Post(); }), "");
  EXPECT_EQ(Colours(602), "") << "a weapon without a model";
}

TEST_F(ObjectTrigger, AColourIsAddedOnlyWhenBothValuesAreThereAndTheRowIsNew) {
  Exec(InsertSql("O_VESCH", {{"КодВещи", SqlInt(701)}, {"КодОбъекта", SqlInt(701)}, {"Окраска", SqlInt(21)}}));
  Exec(InsertSql("O_VESCH", {{"КодВещи", SqlInt(702)}, {"КодОбъекта", SqlInt(702)}}));
  // AddRecordInOkraska is called directly here, without a trigger. Thing 701 comes twice: the
  // first call writes colour 21, the second finds it and adds nothing. Thing 702 has an object
  // code but no colour.
  for (int thing : {701, 701, 702}) {
    std::unique_ptr<ui::TDataSet> row = qel::detail::OpenTableRows(
        *server_, qel::snO_VESCH, qel::detail::FieldEquals(*server_, qel::snO_VESCH, "t", "КодВещи", thing));
    qel::AddRecordInOkraska(*server_, *row);
  }
  EXPECT_EQ(Colours(701), "21");
  EXPECT_EQ(Colours(702), "") << "no colour, no row";
}

// ---- accounting objects -----------------------------------------------------------------------

TEST_F(ObjectTrigger, ANewObjectGetsItsCategoryAndDepartmentAndAnUnknownCategoryIsRefused) {
  std::unique_ptr<ui::TDataSet> event = NewObject(qel::kEventObjectName, "КодСобытия", 203);
  event->FieldByName("КодОМ").set_Value("0101");
  event->FieldByName("ДатаРегист").set_Value(ObjectDate(2026, 3, 10));
  ASSERT_EQ(Failure([&] { event->Post(); }), "");
  // The test did not write this A_OBJEKT row: category 2 is supplied by the trigger, and
  // department 0101 is carried over from the event.
  EXPECT_EQ(
      Scalar("SELECT " + NativeField("A_OBJEKT", "КатгОбъект") + " || '/' || " + NativeField("A_OBJEKT", "КодОМ") +
             " FROM " + NativeTable("A_OBJEKT") + " WHERE " + Is("A_OBJEKT", "КодОбъекта", 203)),
      "2/0101");

  std::unique_ptr<ui::TDataSet> phone = NewObject("OBJECT_PHONE", "КодТелеф.", 901);
  // With no category for O_TEL in S_KT_OBJ the object is refused, and the message names the table.
  // The count after it shows that no half of the object stays behind.
  EXPECT_EQ(Failure([&] { phone->Post(); }), core::Format(qel::SAccObjectCategoryUnknown, {std::string("O_TEL")}));
  EXPECT_EQ(Count("A_OBJEKT", Is("A_OBJEKT", "КодОбъекта", 901)), "0");
}

TEST_F(ObjectTrigger, ARestrictedAccessCategoryNeedsAReasonThatFollowsTheObject) {
  // MAX over no rows is NULL, so '-' means that no reason is stored, while a stored blank would
  // show as blanks.
  const std::string reasonOf603 = "SELECT COALESCE(MAX(" + NativeField("OB_ACNTS", "СодержБлок") + "), '-') FROM " +
                                  NativeTable("OB_ACNTS") + " WHERE " + Is("OB_ACNTS", "КодОбъекта", 603);
  std::unique_ptr<ui::TDataSet> weapon = NewObject("OBJECT_WEAPON", "КодОружия", 603);
  weapon->FieldByName("КатгДоступ").set_Value(2);
  EXPECT_EQ(Failure([&] { weapon->Post(); }), qel::SAccessLimitReasonRequired);
  EXPECT_EQ(Count("O_ORUJ", Is("O_ORUJ", "КодОружия", 603)), "0") << "refused before the write";

  // Starts over with a fresh dataset. The reason travels as an attribute, because it is kept in
  // OB_ACNTS and not in the weapon's own row.
  weapon = NewObject("OBJECT_WEAPON", "КодОружия", 603);
  weapon->FieldByName("КатгДоступ").set_Value(2);
  weapon->AddAttr(qel::kAttrAccessLimitReason, std::string("оперативные сведения"));
  ASSERT_EQ(Failure([&] { weapon->Post(); }), "");
  EXPECT_EQ(Scalar(reasonOf603), "оперативные сведения");
  EXPECT_EQ(Scalar("SELECT " + NativeField("A_OBJEKT", "КатгОбъект") + " FROM " + NativeTable("A_OBJEKT") + " WHERE " +
                   Is("A_OBJEKT", "КодОбъекта", 603)),
            std::to_string(kCategoryWeapon));

  // The steps build on each other, each starting from what the one before left stored. At category
  // 3 the stored reason is enough; once category 0 has deleted it, the last step has nothing to
  // fall back on and is refused.
  struct Step {
    const char* what;
    int access;
    const char* reason;  // nullptr: no attribute
    std::string failure, stored;
  } steps[] = {
      {"changing only the reason updates it", 2, "решение суда", "", "решение суда"},
      {"a restricted object keeps its reason without a new one", 3, nullptr, "", "решение суда"},
      {"a blank reason is no reason", 3, "  ", "", "решение суда"},
      {"clearing the category deletes the reason", 0, nullptr, "", "-"},
      {"restricting it again needs a reason", 2, nullptr, qel::SAccessLimitReasonRequired, "-"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // The record is opened again for each step, so an attribute given in one step cannot leak into
    // the next.
    weapon = EditObject("OBJECT_WEAPON", 603);
    weapon->FieldByName("КатгДоступ").set_Value(s.access);
    // nullptr gives no attribute, "  " gives one holding blanks; in both cases the stored reason
    // must survive.
    if (s.reason) weapon->AddAttr(qel::kAttrAccessLimitReason, std::string(s.reason));
    EXPECT_EQ(Failure([&] { weapon->Post(); }), s.failure);
    EXPECT_EQ(Scalar(reasonOf603), s.stored);
  }
}

// ---- searches -----------------------------------------------------------------------------------

TEST_F(ObjectTrigger, TheWantedFlagFollowsTheOpenSearches) {
  const std::string wanted = "SELECT " + NativeField("A_OBJEKT", "Розыск") + " FROM " + NativeTable("A_OBJEKT") +
                             " WHERE " + Is("A_OBJEKT", "КодОбъекта", 101);
  // An empty end date means an open search. All the searches concern object 101, so the flag has
  // to follow from its searches taken together and not just from the row being written.
  auto search = [](int id, const core::Variant& ended) {
    return std::vector<std::pair<const char*, core::Variant>>{
        {"КодРозДела", id}, {"КодОбъекта", 101}, {"ДатаПрекр.", ended}};
  };
  ASSERT_EQ(Insert("OB_P_ROZ", search(1, core::Variant::Null())), "");
  EXPECT_EQ(Scalar(wanted), "1") << "a new open search";
  ASSERT_EQ(Insert("OB_P_ROZ", search(2, core::Variant::Null())), "");
  // Search 2 is still open, so ending search 1 must leave the flag up; it falls when search 2 ends
  // too.
  ASSERT_EQ(Update("OB_P_ROZ", "КодРозДела", 1, {{"ДатаПрекр.", ObjectDate(2026, 3, 5)}}), "");
  EXPECT_EQ(Scalar(wanted), "1") << "another search is still open";
  ASSERT_EQ(Update("OB_P_ROZ", "КодРозДела", 2, {{"ДатаПрекр.", ObjectDate(2026, 3, 6)}}), "");
  EXPECT_EQ(Scalar(wanted), "0") << "ending the only open search";
  ASSERT_EQ(Insert("OB_P_ROZ", search(3, ObjectDate(2026, 3, 7))), "");
  EXPECT_EQ(Scalar(wanted), "0") << "a search entered already ended";
  // With searches 1 to 3 ended, search 4 is the only open one, so deleting it must clear the flag
  // just as ending it would.
  ASSERT_EQ(Insert("OB_P_ROZ", search(4, core::Variant::Null())), "");
  ASSERT_EQ(Delete("OB_P_ROZ", "КодРозДела", 4), "");
  EXPECT_EQ(Scalar(wanted), "0") << "deleting the open search";
}

// ---- kinships -----------------------------------------------------------------------------------

class KinshipTrigger : public ObjectTrigger {
 protected:
  void SeedDatabase() override {
    ObjectTrigger::SeedDatabase();
    // 101 a man, 102 a woman, 103 of unknown sex.
    for (auto [person, sex] : std::vector<std::pair<int, int>>{{101, 1}, {102, 2}, {103, 0}})
      Exec(
          InsertSql("O_LICO", {{"КодЛица", SqlInt(person)}, {"КодОбъекта", SqlInt(person)}, {"КодПола", SqlInt(sex)}}));
    // toMale and toFemale hold the mirror's code, chosen by the sex of the kinship's first person.
    // Code 1 from the man 101 gives mirror 5, from the woman 102 mirror 6; code 2 is its own
    // mirror. Codes 7 and 8 also point to themselves yet get no mirror, so the trigger must leave
    // them out itself and cannot rely on this table for it.
    struct {
      int code;
      const char* name;
      int toMale, toFemale;
    } kinds[] = {{1, "родитель", 5, 6}, {2, "супруг", 2, 2}, {7, "иное", 7, 7}, {8, "не установлено", 8, 8}};
    for (const auto& k : kinds)
      Exec(InsertSql("S_RODSTV", {{"Родство", SqlInt(k.code)},
                                  {"Название", SqlText(k.name)},
                                  {"РодствоКМ", SqlInt(k.toMale)},
                                  {"РодствоКЖ", SqlInt(k.toFemale)}}));
  }
  std::string Kin(std::int64_t from, std::int64_t to, int code) {
    return Insert("LC_RODST", {{"Родство от", from}, {"Родство к", to}, {"Родство", code}});
  }
  // "from>to:code" of every kinship, ordered.
  std::string Kinships() {
    // Sorted as text, so the result does not depend on the order in which a kinship and its mirror
    // were written.
    return Scalar("SELECT COALESCE(GROUP_CONCAT(r, ' '), '') FROM (SELECT " + NativeField("LC_RODST", "Родство от") +
                  " || '>' || " + NativeField("LC_RODST", "Родство к") + " || ':' || " +
                  NativeField("LC_RODST", "Родство") + " AS r FROM " + NativeTable("LC_RODST") + " ORDER BY r)");
  }
};

TEST_F(KinshipTrigger, AKinshipGetsItsRelationAndTheMirrorBySexOfTheFirstPerson) {
  // A kinship also creates one relation of type 107 from the first person to the second. The
  // mirror adds none, so two kinships can stand beside a single relation.
  struct Case {
    const char* what;
    int from, to, code;
    std::string kinships, relations;
  } cases[] = {
      {"a man's kinship: the mirror kinship to a man", 101, 102, 1, "101>102:1 102>101:5", "101>102:107"},
      {"a woman's kinship: the mirror kinship to a woman", 102, 101, 1, "101>102:6 102>101:1", "102>101:107"},
      {"code 7 has no mirror", 101, 102, 7, "101>102:7", "101>102:107"},
      {"code 8 has no mirror", 101, 102, 8, "101>102:8", "101>102:107"},
      {"a first person of unknown sex gets no mirror", 103, 101, 1, "103>101:1", "103>101:107"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Plain SQL through Exec empties both tables before each case; otherwise the kinships and
    // mirrors of the previous case would mix with the next.
    Exec("DELETE FROM " + NativeTable("LC_RODST"));
    Exec("DELETE FROM " + NativeTable("A_RELAT"));
    ASSERT_EQ(Kin(c.from, c.to, c.code), "");
    EXPECT_EQ(Kinships(), c.kinships);
    EXPECT_EQ(Relations(), c.relations);
  }
}

TEST_F(KinshipTrigger, RefusalsLeaveNothingWritten) {
  EXPECT_EQ(Kin(101, 101, 1), qel::SKinshipWithSelf);
  const std::string missing =
      core::Format(qel::SRecordNotFoundByKey, {std::string("S_RODSTV"), std::string("99"), std::string("Родство")});
  // The message is searched for and not compared whole, since the refusal text may carry more than
  // this.
  EXPECT_NE(Kin(101, 102, 99).find(missing), std::string::npos) << "a kinship code S_RODSTV does not hold";
  EXPECT_EQ(Kinships(), "");
  EXPECT_EQ(Relations(), "") << "the relation written after the kinship is rolled back with it";
}

TEST_F(KinshipTrigger, TheMirrorFollowsAChangeAndGoesWithTheKinship) {
  ASSERT_EQ(Kin(101, 102, 1), "");
  // The mirror starts from 102, so this key picks the original kinship alone.
  std::unique_ptr<ui::TDataSet> kinship = Rows("LC_RODST", "Родство от", 101);
  ASSERT_FALSE(kinship->IsEmpty());
  kinship->Edit();
  // Code 2 mirrors to 2 for both sexes, so the mirror row must change from 5 to 2 in place.
  kinship->FieldByName("Родство").set_Value(2);
  ASSERT_EQ(Failure([&] { kinship->Post(); }), "");
  EXPECT_EQ(Kinships(), "101>102:2 102>101:2") << "the mirror is refilled, no third row";

  // Only the original is deleted here; the trigger has to take the mirror and the relation with
  // it.
  ASSERT_EQ(Delete("LC_RODST", "Родство от", 101), "");
  EXPECT_EQ(Kinships(), "");
  EXPECT_EQ(Relations(), "");
}

// ---- ownership and bank accounts ----------------------------------------------------------------

TEST_F(ObjectTrigger, AThingsOwnerIsRelatedToItAndAChangedOwnerMovesTheRelation) {
  // Owner kinds: 1 persons, 2 organisations; a thing of category 3 may relate to a person by
  // type 60 and to an organisation by type 61.
  Exec(InsertSql("S_BELONG", {{"ПринадлВещ", SqlInt(1)}, {"КатгОбъект", SqlInt(1)}}));
  Exec(InsertSql("S_BELONG", {{"ПринадлВещ", SqlInt(2)}, {"КатгОбъект", SqlInt(4)}}));
  // Two tables meet in a type: SPR045 gives the categories it joins, S_REL065 admits it for things
  // of category 3. Owner 101 of kind 1 has category 1 and so type 60; owner 401 of kind 2 has
  // category 4 and type 61.
  for (auto [type, from] : std::vector<std::pair<int, int>>{{60, 1}, {61, 4}}) {
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(type)}, {"Откуда", SqlInt(from)}, {"Куда", SqlInt(kCategoryThing)}}));
    Exec(InsertSql("S_REL065", {{"КатгУчВещи", SqlInt(3)}, {"ТипСвязи", SqlInt(type)}}));
  }
  // The thing's key 71 differs from its object code 701. VES_RAR refers to the thing by key and
  // the relation by object code, so the trigger has to translate one into the other.
  Exec(InsertSql("O_VESCH", {{"КодВещи", SqlInt(71)}, {"КодОбъекта", SqlInt(701)}, {"КатгУчВещи", SqlInt(3)}}));

  ASSERT_EQ(Insert("VES_RAR", {{"id_VES_RAR", 1}, {"КодВещи", 71}, {"ПринадлВещ", 1}, {"Владелец", 101}}), "");
  EXPECT_EQ(Relations(), "101>701:60");
  ASSERT_EQ(Update("VES_RAR", "id_VES_RAR", 1, {{"Владелец", 102}}), "");
  EXPECT_EQ(Relations(), "102>701:60") << "the relation is moved, not added";
  // Kind and owner change together, so the moved relation needs a new type as well as a new
  // origin.
  ASSERT_EQ(Update("VES_RAR", "id_VES_RAR", 1, {{"ПринадлВещ", 2}, {"Владелец", 401}}), "");
  EXPECT_EQ(Relations(), "401>701:61");
  ASSERT_EQ(Update("VES_RAR", "id_VES_RAR", 1, {{"КодВещи", 71}}), "");
  EXPECT_EQ(Relations(), "401>701:61") << "an unchanged owner leaves the relation";
}

TEST_F(ObjectTrigger, AnAccountRelatesItsHolderToTheBank) {
  // The account supplies the bank and the opening date, and S_RELSCH the relation type 70. The
  // OB_P_SCH row itself holds only the holder and references to these two.
  Exec(InsertSql("BANK_SCH",
                 {{"id_BANKSCH", SqlInt(81)}, {"Банк", SqlInt(401)}, {"ДатаОткрыт", SqlDate("2025-05-05")}}));
  Exec(InsertSql("S_RELSCH", {{"id_SRELSCH", SqlInt(1)}, {"ТипСвязи", SqlInt(70)}, {"КатгОбъект", SqlInt(1)}}));

  ASSERT_EQ(Insert("OB_P_SCH", {{"id_OB_P_SCH", 1}, {"КодОбъекта", 101}, {"id_BANKSCH", 81}, {"id_SRELSCH", 1}}), "");
  EXPECT_EQ(Relations(), "101>401:70");
  EXPECT_EQ(Column("A_RELAT", "ДатаУстан.", "1 = 1"), "2025-05-05 00:00:00") << "the account's opening date";
  ASSERT_EQ(Update("OB_P_SCH", "id_OB_P_SCH", 1, {{"КодОбъекта", 102}}), "");
  EXPECT_EQ(Relations(), "102>401:70") << "the holder's relation is moved";
  // The holder here is bank 401 itself. A relation 401>401 is not made, and the one of holder 102
  // stays.
  ASSERT_EQ(Insert("OB_P_SCH", {{"id_OB_P_SCH", 2}, {"КодОбъекта", 401}, {"id_BANKSCH", 81}, {"id_SRELSCH", 1}}), "");
  EXPECT_EQ(Relations(), "102>401:70") << "the bank's own account relates nothing";
}

// ---- weapon cards ------------------------------------------------------------------------------

TEST_F(ObjectTrigger, ACardOperationSetsTheStateOfTheWeaponOrAmmunition) {
  Exec(InsertSql("IZM_SOST", {{"КодШаблона", SqlInt(10)}, {"КодСостОрж", SqlInt(4)}}));
  Exec(InsertSql("IZM_SOST", {{"КодШаблона", SqlInt(11)}}));  // sets no state
  Exec(InsertSql("O_ORUJ", {{"КодОружия", SqlInt(601)}, {"КодОбъекта", SqlInt(601)}, {"КодСостОрж", SqlInt(1)}}));
  // The card's type decides what changes: type 1 the weapon, type 3 the ammunition. Card 53 of
  // type 9 has both a weapon and an ammunition row, and still neither may change.
  for (auto [card, type, weapon] : std::vector<std::tuple<int, int, int>>{{51, 1, 601}, {52, 3, 0}, {53, 9, 601}})
    Exec(InsertSql("KART_OR",
                   {{"КодКарточ.", SqlInt(card)}, {"КодТипаУч", SqlInt(type)}, {"КодОружия", SqlInt(weapon)}}));
  for (int card : {52, 53}) Exec(InsertSql("SU_AMMUN", {{"КодКарточ.", SqlInt(card)}, {"КодСостОрж", SqlInt(1)}}));
  // The weapon's state, a slash, then the ammunition states. Column sorts by value, so the order
  // in "1,4" is not that of the cards.
  auto states = [&] {
    return Column("O_ORUJ", "КодСостОрж", "1 = 1") + "/" + Column("SU_AMMUN", "КодСостОрж", "1 = 1");
  };
  // The cases run on the same rows without a reset. The two that change nothing come first, so the
  // weapon case starts from 1/1,1, and the ammunition case must keep the weapon's new state 4.
  struct Case {
    const char* what;
    int card, operationTemplate;
    std::string states;
  } cases[] = {
      {"a template without a state changes nothing", 51, 11, "1/1,1"},
      {"a card of another type changes nothing", 53, 10, "1/1,1"},
      {"a weapon card sets the weapon's state", 51, 10, "4/1,1"},
      {"an ammunition card sets its ammunition's state", 52, 10, "4/1,4"},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Insert("KAR_OPR", {{"id_KAR_OPR", ++id}, {"КодКарточ.", c.card}, {"КодШаблона", c.operationTemplate}}),
              "");
    EXPECT_EQ(states(), c.states);
  }
}

// ---- prevention marks ---------------------------------------------------------------------------

TEST_F(ObjectTrigger, ThePreventionMarkFollowsTheAttribute) {
  // Counts the marks with code 1 over the whole table, so a second mark for either object would
  // show as "2".
  const std::string marks =
      "SELECT COUNT(*) FROM " + NativeTable("PRA_MARK") + " WHERE " + Is("PRA_MARK", "КодОтметки", 1);
  ASSERT_EQ(Insert("PROFADR", {{"id_PRFADR", 5}, {"КодОбъекта", 301}}, qel::kAttrPreventionMark, true), "");
  EXPECT_EQ(Scalar(marks), "1");
  // The attribute has three states: true makes sure that there is one mark, false removes it, and
  // a missing attribute leaves things as they are.
  ASSERT_EQ(Update("PROFADR", "id_PRFADR", 5, {{"КодОбъекта", 302}}, qel::kAttrPreventionMark, true), "");
  EXPECT_EQ(Scalar(marks), "1") << "a mark is not doubled";
  ASSERT_EQ(Update("PROFADR", "id_PRFADR", 5, {{"КодОбъекта", 301}}), "");
  EXPECT_EQ(Scalar(marks), "1") << "without the attribute nothing changes";
  ASSERT_EQ(Update("PROFADR", "id_PRFADR", 5, {{"КодОбъекта", 302}}, qel::kAttrPreventionMark, false), "");
  EXPECT_EQ(Scalar(marks), "0");
}

// ---- persons, photos, subdivisions, requisites, load jobs ---------------------------------------

TEST_F(ObjectTrigger, APersonsNamesAreStoredWithoutStraySpaces) {
  std::unique_ptr<ui::TDataSet> person = NewObject("OBJECT_PERSON", "КодЛица", 105);
  // Spaces at both ends are dropped and a run inside shrinks to one, so a surname of two words
  // keeps both.
  person->FieldByName("Фамилия").set_Value("  Иванов   Петров ");
  person->FieldByName("Имя").set_Value(" Иван");
  person->FieldByName("Отчество").set_Value("Иванович  ");
  ASSERT_EQ(Failure([&] { person->Post(); }), "");
  EXPECT_EQ(Scalar("SELECT " + NativeField("O_LICO", "Фамилия") + " || '|' || " + NativeField("O_LICO", "Имя") +
                   " || '|' || " + NativeField("O_LICO", "Отчество") + " FROM " + NativeTable("O_LICO") + " WHERE " +
                   Is("O_LICO", "КодЛица", 105)),
            "Иванов Петров|Иван|Иванович");
}

TEST_F(ObjectTrigger, AnAppearanceAndItsPhotoBelongToOneObject) {
  Exec(InsertSql("OB_P_VN", {{"КодВнешн", SqlInt(1)}, {"КодОбъекта", SqlInt(101)}}));
  Exec(InsertSql("OB_P_VN", {{"КодВнешн", SqlInt(2)}, {"КодОбъекта", SqlInt(102)}}));
  Exec(InsertSql("OB_PHOTO", {{"Код фото", SqlInt(10)}, {"КодОбъекта", SqlInt(101)}}));
  // Appearance 2 is of object 102 and photo 10 of object 101, so they clash. Appearance 3 and
  // photo 11 do not exist and are refused with the same text as a mismatch. Only the pair 1 and
  // 10, both of object 101, is stored.
  struct Case {
    int appearance, photo;
    std::string failure;
  } cases[] = {{2, 10, qel::SAppearanceAndPhotoObjects},
               {3, 10, qel::SAppearanceAndPhotoObjects},
               {1, 11, qel::SAppearanceAndPhotoObjects},
               {1, 10, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(Insert("VN_PHOTO", {{"КодВнешн", c.appearance}, {"Код фото", c.photo}}), c.failure)
        << c.appearance << "/" << c.photo;
  EXPECT_EQ(Count("VN_PHOTO"), "1");
}

TEST_F(ObjectTrigger, ASubdivisionCannotMoveUnderItsOwnSubtree) {
  // A chain of three: 1 at the top, 2 under it, 3 under 2.
  for (auto [id, parent, name] :
       std::vector<std::tuple<int, int, const char*>>{{1, 0, "Управление"}, {2, 1, "Отдел"}, {3, 2, "Отделение"}})
    Exec(InsertSql("SO_OTDEL",
                   {{"КодОтдПодр", SqlInt(id)}, {"КодВышПодр", SqlInt(parent)}, {"Название", SqlText(name)}}));
  // The message names the intended parent first and the subdivision being moved second.
  const std::string refusal =
      core::Format(qel::SSubdivisionSubordination, {std::string("Отделение"), std::string("Управление")});
  // Putting 1 under 3 would close a ring 1-3-2-1. The direct parent of 3 is 2, so the ring shows
  // only when the walk goes on up to 1.
  EXPECT_EQ(Update("SO_OTDEL", "КодОтдПодр", 1, {{"КодВышПодр", 3}}), refusal);
  // A subdivision counts as part of its own subtree, so it cannot be its own parent either.
  EXPECT_EQ(Update("SO_OTDEL", "КодОтдПодр", 1, {{"КодВышПодр", 1}}),
            core::Format(qel::SSubdivisionSubordination, {std::string("Управление"), std::string("Управление")}));
  EXPECT_EQ(Column("SO_OTDEL", "КодВышПодр", "1 = 1"), "0,1,2") << "nothing changed";
  // Moving 3 from 2 up to 1 closes no ring and passes, as does the new subdivision 4 under 3; the
  // parents then read 0,1,1,3.
  EXPECT_EQ(Update("SO_OTDEL", "КодОтдПодр", 3, {{"КодВышПодр", 1}}), "");
  EXPECT_EQ(Insert("SO_OTDEL", {{"КодОтдПодр", 4}, {"КодВышПодр", 3}, {"Название", std::string("Группа")}}), "");
  EXPECT_EQ(Column("SO_OTDEL", "КодВышПодр", "1 = 1"), "0,1,1,3");
}

TEST(ZeroPaddedOktmo, PadsToTheFieldSizeUpToEleven) {
  // The width is the smaller of the field size and 11: size 8 puts three zeros before 12345, while
  // size 20 still gives 11 characters. Surrounding spaces are dropped before padding, but a blank
  // or empty text comes back as it was and not as a row of zeros.
  struct Case {
    const char* text;
    int size;
    const char* padded;
  } cases[] = {{"12345", 11, "00000012345"},
               {"12345", 8, "00012345"},
               {"12345", 20, "00000012345"},
               {"12345678901", 11, "12345678901"},
               {" 12345 ", 8, "00012345"},
               {" ", 11, " "},
               {"", 11, ""}};
  for (const Case& c : cases) EXPECT_EQ(qel::ZeroPaddedOktmo(c.text, c.size), c.padded) << c.text << "/" << c.size;
}

TEST_F(ObjectTrigger, RequisitesAndLoadJobsAreAdjustedBeforeTheWrite) {
  // Five digits are posted through the client and eleven are stored, so the padding is applied on
  // the way to the table.
  ASSERT_EQ(Insert("REKV_OVD", {{"КодОМ", std::string("0199")}, {"OKTMO", std::string("12345")}}), "");
  EXPECT_EQ(Scalar("SELECT " + NativeField("REKV_OVD", "OKTMO") + " FROM " + NativeTable("REKV_OVD") + " WHERE " +
                   NativeField("REKV_OVD", "КодОМ") + " = '0199'"),
            "00000012345");

  // The status 5 sent by the client is replaced on insert, while the update to 3 below passes
  // unchanged, so the rule must apply to new rows only.
  ASSERT_EQ(Insert("XML_JOBS", {{"id_XML_JOBS", 1}, {"СтатусВыпЗагруз", 5}}), "");
  EXPECT_EQ(Column("XML_JOBS", "СтатусВыпЗагруз", "1 = 1"), "1") << "a new job starts in status 1";
  ASSERT_EQ(Update("XML_JOBS", "id_XML_JOBS", 1, {{"СтатусВыпЗагруз", 3}}), "");
  EXPECT_EQ(Column("XML_JOBS", "СтатусВыпЗагруз", "1 = 1"), "3");
}

}  // namespace
