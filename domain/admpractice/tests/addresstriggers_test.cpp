// The address, cutting and all-tables triggers seen from a client: a save through the
// middleware client runs them on the server-side connection inside the write's
// transaction, and what they set (fields, flags, notices) comes back to the client dataset.
// The address services of the domain library answer the cutting and district steps on the
// synthetic federal hierarchy (address_fixture.h).
#include "qel/admpractice/addresstriggers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/strutils.h"
#include "address_fixture.h"
#include "qel/admpractice/applicationtriggers.h"
#include "qel/core/admsitecutting.h"
#include "qel/core/housenumbermodifierlist.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/qeldbmsspec.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "testconnection.h"
#include "ui/compoundkeys.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/requeststring.h"
#include "ui/selector.h"
#include "ui/triggers.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

using TValues = std::vector<std::pair<const char*, core::Variant>>;

// The old-style street code, written to "КодУлицы" beside the federal street. SO_UL gets a row
// with this code in SeedDatabase.
constexpr std::int64_t kStreet = 100;
// The federal street of the cutting rows and the addresses, and its town.
const std::string& kFederalStreet = address_fixture::kStreet;

// Packs a list for the house number modifier attribute. Each item is a type from TP_MD_HS and a
// text: {1, "2"} is "корп. 2" and {2, "1"} is "стр. 1". An empty list still makes a value that
// counts as given, unlike the default Variant of Insert and Update.
core::Variant Modifiers(const qel::THouseNumberModifiers& list) { return qel::HouseNumberModifierArrayToVariant(list); }

// Each test prepares rows with Exec, which writes SQL past the triggers, then saves through
// Insert, Update or Address, which run them. Value and Count read the stored result back by SQL,
// while flags and notices are read from the dataset that the save returned.
class AddressTriggers : public qel_test::QelSession {
 protected:
  // Turns on the application triggers for the server side of the session; the saves of these tests
  // depend on them.
  std::string ServerDBFeatures() const override { return qel::kFeatureApplicationTriggers; }

  // Sites 10 and 12 belong to department 5201 and site 11 to 5202, so a row moved from site 11 to
  // 12 must show a new department. The cutting rows written here may overlap because SQL does not
  // pass the contradiction check.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::AdmPracticeRows()) Exec(sql);
    for (const std::string& sql : address_fixture::AddressHierarchyRows()) Exec(sql);
    // Builds one cutting row for houses from..to of the shared street. Side 2 is even and 3 is
    // odd, as in S_EVEN, and the row is stored with additional house attributes allowed.
    auto cutting = [](int key, int site, int from, int to, int side) {
      return InsertSql("RIFLING", {{"id_RIFLING", SqlInt(key)},
                                   {"АдмУчасток", SqlInt(site)},
                                   {"КодУлицы", SqlInt(kStreet)},
                                   {"AOID", SqlText(kFederalStreet)},
                                   {"N дома с", SqlInt(from)},
                                   {"N дома по", SqlInt(to)},
                                   {"ПризнЧетн.", SqlInt(side)},
                                   {"СКорпусами", "1"}});
    };
    // The short names of TP_MD_HS and the side names of S_EVEN are seeded because tests compare
    // texts made from them, such as "корп. 2, стр. 1" and "нечётная". Settlements 501 and 502
    // differ in "КодПринАдр", which decides whether a phone may keep them without a federal
    // object.
    for (const std::string& sql : {
             InsertSql("TP_MD_HS", {{"ТипМодфДом", "1"}, {"КорНазв", SqlText("корп")}}),
             InsertSql("TP_MD_HS", {{"ТипМодфДом", "2"}, {"КорНазв", SqlText("стр")}}),
             InsertSql("TP_MD_HS", {{"ТипМодфДом", "3"}, {"КорНазв", SqlText("лит")}}),
             InsertSql("S_EVEN", {{"ПризнЧетн.", "2"}, {"Название", SqlText("чётная")}}),
             InsertSql("S_EVEN", {{"ПризнЧетн.", "3"}, {"Название", SqlText("нечётная")}}),
             InsertSql("SO_UL", {{"КодУлицы", SqlInt(kStreet)}, {"НазвУлицы", SqlText("Ленина")}}),
             InsertSql("SO_ADM", {{"АдмУчасток", "10"}, {"КодОМ", SqlCode("5201")}, {"НеАктуален", "0"}}),
             InsertSql("SO_ADM", {{"АдмУчасток", "11"}, {"КодОМ", SqlCode("5202")}, {"НеАктуален", "0"}}),
             InsertSql("SO_ADM", {{"АдмУчасток", "12"}, {"КодОМ", SqlCode("5201")}, {"НеАктуален", "0"}}),
             // House 5 lies in two cutting rows, house 15 in one, house 25 in none.
             cutting(1, 10, 1, 9, 3),
             cutting(2, 12, 5, 5, 3),
             cutting(3, 11, 11, 19, 3),
             InsertSql("SO_NASPN", {{"КодНасПунк", "501"}, {"КодПринАдр", "1"}}),
             InsertSql("SO_NASPN", {{"КодНасПунк", "502"}, {"КодПринАдр", "2"}}),
         })
      Exec(sql);
  }

  void SetUp() override {
    qel_test::QelSession::SetUp();
    // The old-style codes of the home state's addresses: none besides the street kept.
    OnApp(qel::evQelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes, [](core::TComEvent& event) {
      // Marks the event as answered and leaves the codes unset. An event nobody answers can refuse
      // the save, as the phone test shows for the town lookup.
      event.DataAs<qel::TEvent_QelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes>()->Answered = true;
    });
  }

  // The trigger procedures are shared by the whole process and one test replaces the all-tables
  // one, so the standard set is put back before the next test.
  void TearDown() override {
    qel::RegisterAddressTriggers();
    qel_test::QelSession::TearDown();
  }

  // Selects the rows of a table by one key value. Insert passes Null to get a dataset to append
  // to, and ModifierRows passes the owner's key to get several rows.
  std::unique_ptr<ui::TDataSet> Rows(const std::string& table, const std::string& key, const core::Variant& value) {
    return ui::CreateDataSetSelector(Connection(), table, {}, {{key, value}});
  }
  // A new row written through the client; attribute "H7ORHYIIK" when modifiers are given.
  std::unique_ptr<ui::TDataSet> Insert(const std::string& table, const std::string& key, const TValues& values,
                                       const core::Variant& modifiers = core::Variant()) {
    std::unique_ptr<ui::TDataSet> row = Rows(table, key, core::Variant::Null());
    row->Append();
    for (const auto& [field, value] : values) row->FieldByName(field).set_Value(value);
    // The attribute must be on the dataset before Post, which sends the change. With an empty
    // Variant no attribute is set at all, and the triggers then go by the stored modifier rows.
    if (!modifiers.IsEmptyOrNull()) row->set_Attr(qel::kAttrHouseNumberModifiers, modifiers);
    row->Post();
    // The dataset is returned because the flags and notices set by the server-side triggers are
    // attributes of this very object.
    return row;
  }
  // Changes one stored record by its key. At least one field has to get a new value, or Post sends
  // nothing and the modifiers given with it are lost; this is why callers alter "Литера" or
  // "КодГрРайон" when the list is what they test.
  std::unique_ptr<ui::TDataSet> Update(const std::string& table, const std::string& key, std::int64_t keyValue,
                                       const TValues& values, const core::Variant& modifiers = core::Variant()) {
    std::unique_ptr<ui::TDataSet> row = Rows(table, key, keyValue);
    row->Edit();
    for (const auto& [field, value] : values) row->FieldByName(field).set_Value(value);
    if (!modifiers.IsEmptyOrNull()) row->set_Attr(qel::kAttrHouseNumberModifiers, modifiers);
    row->Post();
    return row;
  }
  // Writes an address in the home state (143) on the shared street. House 0 leaves the house
  // number empty.
  std::unique_ptr<ui::TDataSet> Address(std::int64_t key, std::int64_t house, const TValues& more = {},
                                        const core::Variant& modifiers = core::Variant()) {
    TValues values = {{"КодАдреса", key},
                      {"КодГос-ва", std::int64_t{143}},
                      {"КодУлицы", kStreet},
                      {"Улица", kFederalStreet},
                      {"НаселПункт", address_fixture::kTown}};
    if (house) values.emplace_back("N дома", house);
    // The extra values go last, and fields are set in list order, so a caller can override a
    // default: a second "Улица" replaces the shared street.
    values.insert(values.end(), more.begin(), more.end());
    return Insert("O_ADRESS", "КодАдреса", values, modifiers);
  }

  // Reads the column by SQL and not from the dataset, so the result is what was really stored.
  // Numbers come back as text, and a number without a value is expected as "0".
  std::string Value(const std::string& table, const std::string& field, const std::string& key, std::int64_t keyValue) {
    // An empty text is stored as the type's empty value, a blank.
    return core::Trim(Scalar("SELECT \"" + NativeField(table, field) + "\" FROM \"" + NativeTable(table) +
                             "\" WHERE \"" + NativeField(table, key) + "\" = " + std::to_string(keyValue)));
  }
  // The condition is raw SQL and needs native column names, which Is supplies. The default
  // condition counts the whole table.
  std::string Count(const std::string& table, const std::string& where = "1 = 1") {
    return Scalar("SELECT COUNT(*) FROM \"" + NativeTable(table) + "\" WHERE " + where);
  }
  // Builds a condition on the native column name; the rest is appended as it stands, for example
  // "= 22".
  std::string Is(const std::string& table, const std::string& field, const std::string& rest) {
    return "\"" + NativeField(table, field) + "\" " + rest;
  }
  // The modifier rows of an owner as "order:type:text" in order.
  std::vector<std::string> ModifierRows(const std::string& table, const std::string& owner, std::int64_t key) {
    std::unique_ptr<ui::TDataSet> rows = Rows(table, owner, key);
    std::vector<std::pair<std::int64_t, std::string>> items;
    for (rows->First(); !rows->Eof(); rows->Next())
      items.emplace_back(rows->FieldByName("Порядок").AsInteger(),
                         std::to_string(rows->FieldByName("Порядок").AsInteger()) + ":" +
                             std::to_string(rows->FieldByName("ТипМодфДом").AsInteger()) + ":" +
                             rows->FieldByName("Модификат").AsString());
    // Pairs compare by the numeric order first, so place 10 would follow place 2; sorting the
    // texts alone would put "10:" before "2:".
    std::sort(items.begin(), items.end());
    std::vector<std::string> texts;
    for (const auto& item : items) texts.push_back(item.second);
    return texts;
  }
  // A save that changed nothing leaves no attribute, which reads here as an empty text, so tests
  // can compare both outcomes the same way.
  static std::string Notices(const ui::TDataSet& dataSet) {
    return dataSet.HasAttr(qel::kAttrAdmSiteRecordChanged) ? dataSet.get_Attr(qel::kAttrAdmSiteRecordChanged).AsString()
                                                           : std::string();
  }
  // Runs a write that should fail and returns the error text as the client sees it. If the write
  // passes, the result is "no refusal", so the caller's search for the expected message fails and
  // prints that.
  template <typename Write>
  std::string Refusal(Write write) {
    try {
      write();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no refusal";
  }
};

// ---- addresses --------------------------------------------------------------------------------

TEST_F(AddressTriggers, AnAddressTakesTheSiteOfTheOneCuttingRowThatCoversIt) {
  // House 15 lies only in 11-19 and gets site 11. House 5 lies in 1-9 and in 5-5, so no site is
  // stored and the flag is set. House 25 lies in no row: no site and no flag.
  struct Case {
    std::int64_t key, house;
    const char* site;  // "0": none stored
    bool ambiguous;
  };
  // Keeps the dataset of the ambiguous save alive after the loop, since the flag has to disappear
  // from the same object.
  std::unique_ptr<ui::TDataSet> ambiguous;
  for (const Case& c : {Case{1, 15, "11", false}, Case{2, 5, "0", true}, Case{3, 25, "0", false}}) {
    // Site 77 is in none of the cutting rows, so a stored 11 or 0 proves that the trigger replaced
    // the client's value.
    std::unique_ptr<ui::TDataSet> address = Address(c.key, c.house, {{"АдмУчасток", std::int64_t{77}}});
    EXPECT_EQ(Value("O_ADRESS", "АдмУчасток", "КодАдреса", c.key), c.site) << c.house;
    EXPECT_EQ(address->HasAttr(qel::kAttrAmbiguousAdmSite), c.ambiguous) << c.house;
    if (c.ambiguous) ambiguous = std::move(address);
  }
  // A later save of the same dataset that finds one row again removes the flag.
  ASSERT_NE(ambiguous, nullptr);
  ambiguous->Edit();
  // House 17 is odd and lies only in 11-19, so the address moves from no site to site 11.
  ambiguous->FieldByName("N дома").set_Value(std::int64_t{17});
  ambiguous->Post();
  EXPECT_FALSE(ambiguous->HasAttr(qel::kAttrAmbiguousAdmSite));
  EXPECT_EQ(Value("O_ADRESS", "АдмУчасток", "КодАдреса", 2), "11");
}

TEST_F(AddressTriggers, TheModifiersGivenWithTheSaveDecideTheSite) {
  // House 31 of site 12 only with {корпус 2}; no attributes beyond that.
  Exec(InsertSql("RIFLING", {{"id_RIFLING", "40"},
                             {"АдмУчасток", "12"},
                             {"AOID", SqlText(kFederalStreet)},
                             {"N дома с", "31"},
                             {"N дома по", "31"},
                             {"ПризнЧетн.", "3"},
                             {"СКорпусами", "0"}}));
  // Ties row 40 to building 2 of house 31; with another building, or with none of its modifiers
  // matching, the row must not give its site.
  Exec(InsertSql("MDF_CUTT", {{"id_RIFLING", "40"}, {"Порядок", "1"}, {"ТипМодфДом", "1"}, {"Модификат", "'2'"}}));
  // The address has no stored modifier rows yet, so site 12 can come only from the list sent with
  // the save.
  Address(1, 31, {}, Modifiers({{1, "2"}}));
  EXPECT_EQ(Value("O_ADRESS", "АдмУчасток", "КодАдреса", 1), "12");
  // A modifier-only change: another building of the house is not on the site.
  Update("O_ADRESS", "КодАдреса", 1, {{"Литера", "б"}}, Modifiers({{1, "3"}}));
  EXPECT_EQ(Value("O_ADRESS", "АдмУчасток", "КодАдреса", 1), "0");
  // Without a list the stored rows count: back to {корпус 2}.
  Exec("UPDATE \"" + NativeTable("MDF_ADDR") + "\" SET \"" + NativeField("MDF_ADDR", "Модификат") + "\" = '2'");
  // The SQL above put building 2 back into the stored row past the triggers. This save carries no
  // list, so finding site 12 again shows that the stored rows were read.
  Update("O_ADRESS", "КодАдреса", 1, {{"Литера", "а"}});
  EXPECT_EQ(Value("O_ADRESS", "АдмУчасток", "КодАдреса", 1), "12");
}

// Both addresses are sent with district 9. The shared street replaces it with 4, while the second
// street leaves the given 9 in place.
TEST_F(AddressTriggers, TheCityDistrictComesFromTheStreetWhenOneDistrictMatches) {
  struct Case {
    std::int64_t key;
    const std::string& street;
    const char* district;
  };
  for (const Case& c : {Case{1, address_fixture::kStreet, "4"}, Case{2, address_fixture::kStreet2, "9"}}) {
    // House 0 keeps the house number empty, so the district is found from the street alone.
    Address(c.key, 0, {{"Улица", c.street}, {"КодГрРайон", std::int64_t{9}}});
    EXPECT_EQ(Value("O_ADRESS", "КодГрРайон", "КодАдреса", c.key), c.district) << c.street;
  }
}

// The address is stored by SQL with all its dependent values filled, including two modifier rows,
// so that the change of state from 143 to 840 has something to clear.
TEST_F(AddressTriggers, AForeignAddressLosesLocalityStreetDistrictSiteAndModifierRows) {
  Exec(InsertSql("O_ADRESS", {{"КодАдреса", "1"},
                              {"КодГос-ва", "143"},
                              {"КодУлицы", SqlInt(kStreet)},
                              {"N дома", "15"},
                              {"НаселПункт", SqlText("aaaa")},
                              {"Улица", SqlText("bbbb")},
                              {"КодГрРайон", "4"},
                              {"АдмУчасток", "11"}}));
  for (int order : {1, 2})
    Exec(InsertSql("MDF_ADDR",
                   {{"КодАдреса", "1"}, {"Порядок", SqlInt(order)}, {"ТипМодфДом", "1"}, {"Модификат", "'1'"}}));
  Update("O_ADRESS", "КодАдреса", 1, {{"КодГос-ва", std::int64_t{840}}},
         Modifiers({{1, "2"}}));  // a list changes nothing abroad
  // Cleared texts are stored as a blank, which Value trims to an empty text; the cleared codes
  // below read as "0".
  for (const char* field : {"НаселПункт", "Улица"}) EXPECT_EQ(Value("O_ADRESS", field, "КодАдреса", 1), "") << field;
  for (const char* field : {"КодГрРайон", "АдмУчасток"})
    EXPECT_EQ(Value("O_ADRESS", field, "КодАдреса", 1), "0") << field;
  EXPECT_EQ(Count("MDF_ADDR"), "0");
}

// An address without a house number is abstract. One with a flat is not. A house without a flat
// becomes abstract when flats of that house are stored, and otherwise keeps the flag it was sent
// with.
TEST_F(AddressTriggers, TheAbstractFlagFollowsHouseNumberFlatAndStoredFlats) {
  // A flat of house 15 is stored; house 17 has none.
  Address(1, 15, {{"Квартира", "3"}});
  struct Case {
    std::int64_t key, house;
    const char* flat;
    const char* flag;
  };
  for (const Case& c : {Case{2, 0, "", "1"}, Case{3, 15, "4", "0"}, Case{4, 15, "", "1"}, Case{5, 17, "", "0"}}) {
    // The flag is sent as false, so the "1" expected for cases 2 and 4 has to come from the
    // trigger. Case 5 keeps the false it was given, and address 6 below keeps a true in the same
    // situation.
    TValues more = {{"АбстрАдрес", false}};
    if (*c.flat) more.emplace_back("Квартира", c.flat);
    Address(c.key, c.house, more);
    EXPECT_EQ(Value("O_ADRESS", "АбстрАдрес", "КодАдреса", c.key), c.flag) << c.key;
  }
  // The house-level address of house 17 keeps the flag it was given while no flat exists.
  Address(6, 17, {{"АбстрАдрес", true}});
  EXPECT_EQ(Value("O_ADRESS", "АбстрАдрес", "КодАдреса", 6), "1");
}

TEST_F(AddressTriggers, TheModifierListReplacesTheStoredRowsFromTheFirstDifference) {
  Exec(InsertSql("O_ADRESS",
                 {{"КодАдреса", "1"}, {"КодГос-ва", "143"}, {"КодУлицы", SqlInt(kStreet)}, {"N дома", "15"}}));
  // A is {1, "2"}, C is {3, "Б"} and D is {3, "В"}, stored at places 1, 2 and 3.
  const std::pair<int, const char*> stored[] = {{1, "2"}, {3, "Б"}, {3, "В"}};
  for (int i = 0; i < 3; ++i)
    Exec(InsertSql("MDF_ADDR", {{"КодАдреса", "1"},
                                {"Порядок", SqlInt(i + 1)},
                                {"ТипМодфДом", SqlInt(stored[i].first)},
                                {"Модификат", SqlText(stored[i].second)}}));
  // [A, B] over [A, C, D]: A stays, C and D go, B comes at place 2.
  // (A save sends a change only when a field changed.)
  Update("O_ADRESS", "КодАдреса", 1, {{"Литера", "а"}}, Modifiers({{1, "2"}, {2, "1"}}));
  EXPECT_EQ(ModifierRows("MDF_ADDR", "КодАдреса", 1), (std::vector<std::string>{"1:1:2", "2:2:1"}));
  // The address also carries its modifiers as one text, made of the short type names in list
  // order: type 1 gives "корп. 2" and type 2 gives "стр. 1".
  EXPECT_EQ(Value("O_ADRESS", "Корп.", "КодАдреса", 1), "корп. 2, стр. 1");
  // A changed text is updated in place; an empty list removes every row.
  Update("O_ADRESS", "КодАдреса", 1, {{"Литера", "б"}}, Modifiers({{1, "3"}, {2, "1"}}));
  EXPECT_EQ(ModifierRows("MDF_ADDR", "КодАдреса", 1), (std::vector<std::string>{"1:1:3", "2:2:1"}));
  // This is a given list with no items, so it removes the rows; leaving the attribute out would
  // have kept them.
  Update("O_ADRESS", "КодАдреса", 1, {{"Литера", "в"}}, Modifiers({}));
  EXPECT_TRUE(ModifierRows("MDF_ADDR", "КодАдреса", 1).empty());
  EXPECT_EQ(Value("O_ADRESS", "Корп.", "КодАдреса", 1), "");
}

TEST_F(AddressTriggers, AModifierAttributeThatIsNoListIsRefusedAndNothingIsWritten) {
  // The three wrong shapes are a plain text, an array whose item is not itself an array, and an
  // item whose type is text where a number belongs.
  for (const core::Variant& bad :
       {core::Variant("корп. 2"), core::Variant(core::VariantArray{core::Variant(1)}),
        core::Variant(core::VariantArray{core::Variant(core::VariantArray{core::Variant("1"), core::Variant("2")})})}) {
    const std::string message = Refusal([&] { Address(1, 15, {}, bad); });
    EXPECT_NE(message.find("Модификаторы номера дома переданы не списком"), std::string::npos) << message;
    // The check sits inside the loop because every case uses key 1 again: an address left by one
    // case would disturb the next.
    EXPECT_EQ(Count("O_ADRESS"), "0");
  }
}

TEST_F(AddressTriggers, AFailureAfterTheWriteTakesTheAddressAndItsModifiersBack) {
  // A trigger of every table that refuses modifier rows: the address's own write has
  // happened by then.
  qel::SetApplicationTriggerProcedure(qel::kAllTablesTriggerRow, [](void* data, core::TComEvent& event) {
    auto* write = event.DataAs<ui::TTriggerEventData>();
    if (write->DataSet->GetTableName() == "MDF_ADDR") throw core::EError("отказ строки модификатора");
    qel::Trigger_AllTables(data, event);
  });
  // Starts a new session after the procedure was swapped, so that the save below runs with the
  // replacement.
  Login();
  const std::string message = Refusal([&] { Address(1, 15, {}, Modifiers({{1, "2"}})); });
  EXPECT_NE(message.find("отказ строки модификатора"), std::string::npos) << message;
  // The address and its modifier rows are written in one transaction, so the error in the second
  // write must undo the first as well.
  EXPECT_EQ(Count("O_ADRESS"), "0");
  EXPECT_EQ(Count("MDF_ADDR"), "0");
}

// ---- cutting ----------------------------------------------------------------------------------

TEST_F(AddressTriggers, ACuttingRowIsNormalisedWithANoticeForEachChange) {
  struct Case {
    std::int64_t key, from, to, givenSide;  // 0: empty
    const char* letter;
    bool withAttributes;
    const char *storedTo, *side, *storedLetter, *storedWith;
    std::string notices;
  };
  // Each on a street of its own, so that no case contradicts another.
  const Case cases[] = {
      {21, 31, 0, 2, "", false, "31", "3", "", "0",
       "$Значение поля \"Номер дома с\" установлено в поле \"Номер дома по\". $Сторона улицы изменена на "
       "\"нечётная\"."},
      {22, 32, 32, 3, "А", true, "32", "2", "А", "0",
       "$Сторона улицы изменена на \"чётная\".$Поле \"с доп.атрибутами дома\" установлено в \"нет\"."},
      {23, 41, 49, 3, "Б", false, "49", "3", "", "1",
       "$Поле \"с доп.атрибутами дома\" установлено в \"да\".$Очищено поле \"Литер\"."},
      {24, 0, 0, 3, "", true, "0", "3", "", "1", ""},
  };
  // Indexed by key minus 21, so the keys of the cases must stay consecutive from 21 and their
  // number must not exceed the number of streets.
  const std::string* streets[] = {&address_fixture::kStreet2, &address_fixture::kPlanStreet,
                                  &address_fixture::kVillageStreet, &address_fixture::kExtra};
  for (const Case& c : cases) {
    TValues values = {{"id_RIFLING", c.key},
                      {"АдмУчасток", std::int64_t{11}},
                      {"КодУлицы", kStreet},
                      {"AOID", *streets[c.key - 21]},
                      {"ПризнЧетн.", c.givenSide},
                      {"СКорпусами", c.withAttributes}};
    // A zero stands for an empty field: the field is left unset, because setting it to 0 would not
    // test the same thing.
    if (c.from) values.emplace_back("N дома с", c.from);
    if (c.to) values.emplace_back("N дома по", c.to);
    if (*c.letter) values.emplace_back("ЛитераДома", c.letter);
    std::unique_ptr<ui::TDataSet> row = Insert("RIFLING", "id_RIFLING", values);
    EXPECT_EQ(Value("RIFLING", "N дома по", "id_RIFLING", c.key), c.storedTo) << c.key;
    EXPECT_EQ(Value("RIFLING", "ПризнЧетн.", "id_RIFLING", c.key), c.side) << c.key;
    EXPECT_EQ(Value("RIFLING", "ЛитераДома", "id_RIFLING", c.key), c.storedLetter) << c.key;
    EXPECT_EQ(Value("RIFLING", "СКорпусами", "id_RIFLING", c.key), c.storedWith) << c.key;
    // The whole text is compared, so the order of the notices counts, and so does the spacing:
    // case 21 has a space between its two notices, cases 22 and 23 have none.
    EXPECT_EQ(Notices(*row), c.notices) << c.key;
    // The site's department comes from the site.
    EXPECT_EQ(Value("RIFLING", "КодОМ", "id_RIFLING", c.key), "5202") << c.key;
  }
}

// Row 3 covers 11-19 with additional attributes allowed. Narrowed to 13-13 it is a single house,
// and with a modifier row stored for it the permission is withdrawn.
TEST_F(AddressTriggers, ASingleHouseWithStoredModifiersLosesTheAdditionalAttributesOnUpdate) {
  Exec(InsertSql("MDF_CUTT", {{"id_RIFLING", "3"}, {"Порядок", "1"}, {"ТипМодфДом", "1"}, {"Модификат", "'2'"}}));
  std::unique_ptr<ui::TDataSet> row =
      Update("RIFLING", "id_RIFLING", 3, {{"N дома с", std::int64_t{13}}, {"N дома по", std::int64_t{13}}});
  EXPECT_EQ(Value("RIFLING", "СКорпусами", "id_RIFLING", 3), "0");
  EXPECT_EQ(Notices(*row), "$Поле \"с доп.атрибутами дома\" установлено в \"нет\".");
  // An empty list given with the save counts instead of the stored rows: nothing to clear.
  Exec("UPDATE \"" + NativeTable("RIFLING") + "\" SET \"" + NativeField("RIFLING", "СКорпусами") + "\" = 1");
  // The district is changed only to make the save go out. The modifier row is still stored, so a
  // "1" that survives shows that the empty list was used in its place.
  Update("RIFLING", "id_RIFLING", 3, {{"КодГрРайон", std::int64_t{4}}}, Modifiers({}));
  EXPECT_EQ(Value("RIFLING", "СКорпусами", "id_RIFLING", 3), "1");
}

// A refused row leaves nothing behind, which is why key 30 can be tried twice. The helper sets no
// side, so its rows cover even and odd houses.
TEST_F(AddressTriggers, ACuttingRowThatSharesHousesWithAnotherIsRefused) {
  auto cutting = [&](std::int64_t key, std::int64_t site, std::int64_t from, std::int64_t to) {
    Insert("RIFLING", "id_RIFLING",
           {{"id_RIFLING", key},
            {"АдмУчасток", site},
            {"КодУлицы", kStreet},
            {"AOID", kFederalStreet},
            {"N дома с", from},
            {"N дома по", to}});
  };
  // 7-9 on both sides shares house 7 and 9 with row 1; a row of the same site counts too.
  for (std::int64_t site : {11, 10}) {
    const std::string message = Refusal([&] { cutting(30, site, 7, 9); });
    EXPECT_NE(message.find(qel::kCuttingContradicts), std::string::npos) << message;
  }
  EXPECT_EQ(Count("RIFLING"), "3");
  // Site 11 was the first one tried; the mark that a new cutting row puts on its site must be
  // undone with the refused insert.
  EXPECT_EQ(Value("SO_ADM", "НеАктуален", "АдмУчасток", 11), "0") << "nothing of the refused save stays";

  // After every stored row it passes.
  cutting(31, 11, 21, 27);
  EXPECT_EQ(Count("RIFLING"), "4");
  // An edit that moves it onto site 10's houses is refused.
  const std::string edit = Refusal([&] { Update("RIFLING", "id_RIFLING", 31, {{"N дома с", std::int64_t{3}}}); });
  EXPECT_NE(edit.find(qel::kCuttingContradicts), std::string::npos) << edit;
  EXPECT_EQ(Value("RIFLING", "N дома с", "id_RIFLING", 31), "21");
  // A whole-town row above the street contradicts every row on it.
  const std::string whole = Refusal([&] {
    Insert("RIFLING", "id_RIFLING",
           {{"id_RIFLING", std::int64_t{33}}, {"АдмУчасток", std::int64_t{12}}, {"AOID", address_fixture::kTown}});
  });
  EXPECT_NE(whole.find(qel::kCuttingContradicts), std::string::npos) << whole;
  // Against a contradiction already stored, an edit that leaves the coverage alone is not
  // searched again; one that changes it is.
  Exec(InsertSql("RIFLING", {{"id_RIFLING", "32"},
                             {"АдмУчасток", "10"},
                             {"КодУлицы", SqlInt(kStreet)},
                             {"AOID", SqlText(kFederalStreet)},
                             {"N дома с", "20"},
                             {"N дома по", "22"}}));
  // Row 32 was stored by SQL and shares houses 21 and 22 with row 31. The district is not part of
  // the coverage, so this edit passes in spite of that.
  EXPECT_NO_THROW(Update("RIFLING", "id_RIFLING", 31, {{"КодГрРайон", std::int64_t{4}}}));
  // The range shrinks to 21-26, which still shares houses 21 and 22 with row 32. Any change of the
  // numbers starts the search again, even one that covers less.
  const std::string narrowed = Refusal([&] { Update("RIFLING", "id_RIFLING", 31, {{"N дома по", std::int64_t{26}}}); });
  EXPECT_NE(narrowed.find(qel::kCuttingContradicts), std::string::npos) << narrowed;
}

// Row 3 moves from site 11 to site 12. Both sites lose or gain houses, so both are marked, and
// site 10 stays as it was.
TEST_F(AddressTriggers, ChangingTheSiteOfACuttingRowMarksTheOldAndTheNewSite) {
  Update("RIFLING", "id_RIFLING", 3, {{"АдмУчасток", std::int64_t{12}}});
  EXPECT_EQ(Value("SO_ADM", "НеАктуален", "АдмУчасток", 11), "1");
  EXPECT_EQ(Value("SO_ADM", "НеАктуален", "АдмУчасток", 12), "1");
  EXPECT_EQ(Value("SO_ADM", "НеАктуален", "АдмУчасток", 10), "0");
  // The department follows the new site: 5202 of site 11 gives way to 5201 of site 12.
  EXPECT_EQ(Value("RIFLING", "КодОМ", "id_RIFLING", 3), "5201");
  // Deleting a row marks its site too.
  Exec("UPDATE \"" + NativeTable("SO_ADM") + "\" SET \"" + NativeField("SO_ADM", "НеАктуален") + "\" = 0");
  std::unique_ptr<ui::TDataSet> first = Rows("RIFLING", "id_RIFLING", std::int64_t{1});
  // Row 1 belongs to site 10. The marks were reset just before, so the "1" found below comes from
  // this deletion.
  first->Delete();
  EXPECT_EQ(Value("SO_ADM", "НеАктуален", "АдмУчасток", 10), "1");
  EXPECT_EQ(Value("SO_ADM", "НеАктуален", "АдмУчасток", 11), "0");
}

// Writing the row together with its list stores the modifiers in MDF_CUTT, numbered by their place
// in the list.
TEST_F(AddressTriggers, ACuttingRowWritesItsModifierRowsAndTheyMarkTheSite) {
  Insert("RIFLING", "id_RIFLING",
         {{"id_RIFLING", std::int64_t{40}},
          {"АдмУчасток", std::int64_t{12}},
          {"КодУлицы", kStreet},
          {"AOID", kFederalStreet},
          {"N дома с", std::int64_t{51}}},
         Modifiers({{1, "1"}, {2, "3"}}));
  EXPECT_EQ(ModifierRows("MDF_CUTT", "id_RIFLING", 40), (std::vector<std::string>{"1:1:1", "2:2:3"}));
  // A modifier row written on its own marks the site of its cutting row, unless told not to.
  struct Case {
    bool keepActual;
    const char* marked;
  };
  for (const Case& c : {Case{true, "0"}, Case{false, "1"}}) {
    // The insert and the previous case may have marked the site, so the marks are cleared before
    // each write.
    Exec("UPDATE \"" + NativeTable("SO_ADM") + "\" SET \"" + NativeField("SO_ADM", "НеАктуален") + "\" = 0");
    std::unique_ptr<ui::TDataSet> row = Rows("MDF_CUTT", "id_RIFLING", std::int64_t{40});
    row->Edit();
    // Each case writes a text that differs from the stored one; an unchanged field would send no
    // save and the second case could not mark the site.
    row->FieldByName("Модификат").set_Value(c.keepActual ? "5" : "6");
    // With this attribute on the dataset the modifier row is still written, but its site keeps the
    // mark it had.
    if (c.keepActual) row->set_Attr(qel::kAttrKeepSitesActual, true);
    row->Post();
    EXPECT_EQ(Value("SO_ADM", "НеАктуален", "АдмУчасток", 12), c.marked) << c.keepActual;
    EXPECT_EQ(Value("SO_ADM", "НеАктуален", "АдмУчасток", 10), "0");
  }
}

// ---- every table ------------------------------------------------------------------------------

TEST_F(AddressTriggers, ANewRecordsDepartmentFieldMeetsItsPreset) {
  // No value: the user's department; the same value passes; another is refused.
  Insert("SO_ADM", "АдмУчасток", {{"АдмУчасток", std::int64_t{20}}});
  EXPECT_EQ(Value("SO_ADM", "КодОМ", "АдмУчасток", 20), "5201");
  // The department value is read from a stored row, so the new record gets it in exactly the form
  // the client dataset uses.
  std::unique_ptr<ui::TDataSet> same = Rows("SO_ADM", "АдмУчасток", std::int64_t{10});
  Insert("SO_ADM", "АдмУчасток", {{"АдмУчасток", std::int64_t{21}}, {"КодОМ", same->FieldByName("КодОМ").get_Value()}});
  EXPECT_EQ(Value("SO_ADM", "КодОМ", "АдмУчасток", 21), "5201");
  std::unique_ptr<ui::TDataSet> other = Rows("SO_ADM", "АдмУчасток", std::int64_t{11});
  const std::string message = Refusal([&] {
    Insert("SO_ADM", "АдмУчасток",
           {{"АдмУчасток", std::int64_t{22}}, {"КодОМ", other->FieldByName("КодОМ").get_Value()}});
  });
  // The message is built from the field's caption and the name of the required department, not
  // from their codes, and is compared in full.
  EXPECT_EQ(message, "Значение поля \"Код органа\" должно быть равным \"Отдел полиции № 1\".");
  EXPECT_EQ(Count("SO_ADM", Is("SO_ADM", "АдмУчасток", "= 22")), "0");
  // An update keeps whatever department it is given.
  EXPECT_NO_THROW(Update("SO_ADM", "АдмУчасток", 21, {{"КодОМ", other->FieldByName("КодОМ").get_Value()}}));
}

// The insert is the one refused in the test above, with site 22 and department 5202. The
// difference is the TAB_ALG row attached to SO_ADM, which lets the given department stand.
TEST_F(AddressTriggers, ATableWhoseDepartmentMaySetOnInsertKeepsTheGivenOne) {
  Exec(InsertSql("S_TABLES", {{"КодТаблицы", "9"}, {"Таблица", SqlText("SO_ADM")}}));
  Exec(InsertSql("TAB_ALG", {{"КодТаблицы", "9"}, {"КодАлг.", "33"}}));
  // The session is opened again after the two rows are stored, so that it starts with the new
  // setting.
  Login();
  std::unique_ptr<ui::TDataSet> other = Rows("SO_ADM", "АдмУчасток", std::int64_t{11});
  Insert("SO_ADM", "АдмУчасток",
         {{"АдмУчасток", std::int64_t{22}}, {"КодОМ", other->FieldByName("КодОМ").get_Value()}});
  EXPECT_EQ(Value("SO_ADM", "КодОМ", "АдмУчасток", 22), "5202");
}

TEST_F(AddressTriggers, APhoneTakesTheLocalityOfItsFederalObject) {
  // The town handler below recognises just this identifier and gives it town 502.
  const std::string aoid = "c1d2e3f4-0000-4000-8000-000000000501";
  // No unit answers the town lookup yet: the phone is refused.
  const std::string unanswered = Refusal([&] {
    Insert("O_TEL", "КодТелеф.", {{"КодТелеф.", std::int64_t{1}}, {"AOID", aoid}});
  });
  EXPECT_NE(unanswered.find("не поддерживается"), std::string::npos) << unanswered;
  EXPECT_EQ(Count("O_TEL"), "0");

  // The identifier is captured by value, so the handler does not depend on the local variable.
  // Other identifiers are answered too, but without a town.
  OnApp(qel::evQelDBMSSpec_GetTownCodeByFIASTownCode, [aoid](core::TComEvent& event) {
    auto* data = event.DataAs<qel::TEvent_QelDBMSSpec_GetTownCodeByFIASTownCode>();
    if (data->FIASTownCode.AsString() == aoid) data->TownCode = std::int64_t{502};
    data->Answered = true;
  });
  struct Case {
    std::int64_t key;
    const char* aoid;
    std::int64_t town;
    const char* stored;
  };
  // Key 1 is free again because the refused insert stored nothing. Settlement 501 has "КодПринАдр"
  // 1 and is dropped when no federal object comes with it; 502 has 2 and is kept.
  for (const Case& c : {Case{1, aoid.c_str(), 0, "502"},  // the federal object's town
                        Case{2, "", 501, "0"},            // a federal settlement without its object
                        Case{3, "", 502, "502"}}) {       // a settlement of the old dictionary
    TValues values = {{"КодТелеф.", c.key}, {"N телефона", "123"}};
    if (*c.aoid) values.emplace_back("AOID", c.aoid);
    if (c.town) values.emplace_back("КодНасПунк", c.town);
    Insert("O_TEL", "КодТелеф.", values);
    EXPECT_EQ(Value("O_TEL", "КодНасПунк", "КодТелеф.", c.key), c.stored) << c.key;
  }
}

// ---- registrations --------------------------------------------------------------------------------

class TTableRegistry : public ui::ITriggerRegistry {
 public:
  void RegisterAllTablesTrigger(const core::TEventHandler&) override { Tables.push_back("*"); }
  void RegisterTableTrigger(const std::string& table, const core::TEventHandler&) override { Tables.push_back(table); }
  void ExecuteWithTriggers(ui::TDataSet&, ui::TTriggerOperation, const std::function<void()>& write) override {
    write();
  }
  std::vector<std::string> Tables;
};

// A client connection that offers the recording registry, so that registration can be checked
// without a database.
class TRegistryConnection : public ui_test::TTestConnection {
 public:
  TRegistryConnection() : ui_test::TTestConnection(ui_test::TMode::Client) {}
  void* GetInterface(std::string_view iid) override {
    // The cast to the interface comes before the conversion to void*, because the caller turns the
    // pointer back into ITriggerRegistry and would otherwise get a wrong address if the layouts
    // differ.
    if (iid == ui::ITriggerRegistry::kIID) return static_cast<ui::ITriggerRegistry*>(&registry);
    return ui_test::TTestConnection::GetInterface(iid);
  }
  TTableRegistry registry;
};

// Filling the address rows adds OBJECT_ADDRESS, MDF_CUTT, RIFLING and "*" to the list. The other
// six tables are registered in both halves, so they do not depend on these procedures.
TEST(AddressTriggerRows, TheFourRowsAreFilledAndEmptied) {
  // The procedures are shared by the process, so whatever earlier tests set is cleared to give a
  // known start.
  qel::ClearApplicationTriggerProcedures();
  qel::RegisterAddressTriggers();
  {
    TRegistryConnection connection;
    qel::RegisterApplicationTriggers(connection);
    EXPECT_EQ(connection.registry.Tables,
              (std::vector<std::string>{"OBJECT_ADDRESS", "MDF_CUTT", "SU_DOST", "SU_ADM", "RIFLING", "DSCP_REC",
                                        "CNVY_PLC", "APPEAL_SUD", "ADM_DIR", "*"}));
  }
  qel::UnregisterAddressTriggers();
  // A new connection starts with an empty record, so the list shows just the registrations made
  // after the address rows were emptied.
  TRegistryConnection connection;
  qel::RegisterApplicationTriggers(connection);
  EXPECT_EQ(connection.registry.Tables,
            (std::vector<std::string>{"SU_DOST", "SU_ADM", "DSCP_REC", "CNVY_PLC", "APPEAL_SUD", "ADM_DIR"}));
  qel::ClearApplicationTriggerProcedures();
}

}  // namespace
