// The cutting conditions on the synthetic hierarchy: which elements cover an address and
// which contradict an element, selected from RIFLING with the request strings built.
#include "qel/objects/admsitecut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "address_fixture.h"
#include "qel/core/admsitecutting.h"
#include "qel/objects/addrobjcodes.h"
#include "qel_session.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/requeststring.h"
#include "ui/selector.h"

namespace {

using namespace address_fixture;
using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// Seeds RIFLING with eight elements that cut streets and a town into house ranges, then asks which
// of them fit an address or clash with another element. A test fills an unsaved address or element
// row, passes it to a builder that returns a request string, and runs that string over the seeded
// elements to get their sorted keys. The modifiers of a house come either as an argument or from
// the stored rows of the address. The last test covers the notices collected in attributes of an
// element row.
struct TCutRow {
  int Key;
  const std::string& Object;
  int From, To, Side;
  bool WithAttributes;
  const char* Letter;
};

// Street: 1 odd 1-9, 2 even 2-20 with every attribute, 3 odd 1-9 letter А, 6 house 11
// with {корпус 2}, 8 house 13 with a letter of quotes and wildcards. Street2: 5 the whole
// street, 7 houses 1-5 on both sides. Town: 4 the whole town.
const TCutRow kCutRows[] = {
    {1, kStreet, 1, 9, 3, false, ""},   {2, kStreet, 2, 20, 2, true, ""},  {3, kStreet, 1, 9, 3, false, "А"},
    {4, kTown, 0, 0, 0, true, ""},      {5, kStreet2, 0, 0, 0, true, ""},  {6, kStreet, 11, 11, 3, false, ""},
    {7, kStreet2, 1, 5, 0, true, ""},   {8, kStreet, 13, 13, 3, false, "'%_"},
};

// Everything under test works on the seeded elements, while the address or element being examined
// exists only as an appended row that is never posted.
class AdmSiteCut : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : AddressHierarchyRows()) Exec(sql);
    for (const TCutRow& r : kCutRows) {
      qel_test::TFixtureValues values = {{"id_RIFLING", SqlInt(r.Key)},        {"АдмУчасток", SqlInt(10 + r.Key)},
                                         {"AOID", SqlText(r.Object)},          {"N дома с", SqlInt(r.From)},
                                         {"N дома по", SqlInt(r.To)},          {"ПризнЧетн.", SqlInt(r.Side)},
                                         {"СКорпусами", r.WithAttributes ? "1" : "0"}};
      // An element without a letter leaves the column out of the INSERT, so no empty string is
      // stored as its letter.
      if (*r.Letter) values.emplace_back("ЛитераДома", SqlText(r.Letter));
      Exec(InsertSql("RIFLING", values));
    }
    // Gives element 6 its single modifier, type 1 with value 2, which the cases write as {1, "2"}.
    Exec(InsertSql("MDF_CUTT", {{"id_RIFLING", "6"}, {"Порядок", "1"}, {"ТипМодфДом", "1"}, {"Модификат", "'2'"}}));
  }

  // Selecting by a Null key serves to get a dataset with the table's fields and no existing record
  // to disturb; the appended row can then be filled field by field.
  std::unique_ptr<ui::TDataSet> NewRow(const std::string& table, const std::string& key) {
    std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(Connection(), table, {}, {{key, core::Variant::Null()}});
    row->Append();
    return row;
  }
  // A house of 0 and an empty letter mean "not given", and the fields are then left unset. The
  // settlement is kTown for both streets, which is why the whole-town element 4 covers each
  // address.
  std::unique_ptr<ui::TDataSet> Address(const std::string& street, std::int64_t house, const char* letter) {
    std::unique_ptr<ui::TDataSet> address = NewRow("O_ADRESS", "КодАдреса");
    address->FieldByName("Улица").set_Value(street);
    address->FieldByName("НаселПункт").set_Value(kTown);
    if (house) address->FieldByName("N дома").set_Value(house);
    if (*letter) address->FieldByName("ЛитераДома").set_Value(letter);
    return address;
  }
  // The builder's string is executed, not compared as text, so its form may change as long as it
  // selects the same elements.
  std::vector<std::int64_t> CutKeys(const std::string& condition) {
    std::unique_ptr<ui::TDataSet> rows = ui::SelectByReqStr(Connection(), "RIFLING", condition, {"id_RIFLING"});
    std::vector<std::int64_t> keys;
    for (rows->First(); !rows->Eof(); rows->Next()) keys.push_back(rows->Fields(0).AsInteger());
    std::sort(keys.begin(), keys.end());
    return keys;
  }
};

TEST_F(AdmSiteCut, AnAddressIsCoveredByTheElementsThatFitItsHouseAndByWholeObjectsAbove) {
  struct Case {
    const char* Title;
    const std::string& Street;
    std::int64_t House;
    const char* Letter;
    qel::THouseNumberModifiers Modifiers;
    std::vector<std::int64_t> Covering;
  };
  // House 7 lies in 1-9 and is odd (side 3), so element 1 fits; element 2 is even (side 2) and
  // element 3 demands the letter А. With letter А the choice turns round, since element 1 has no
  // letter and does not take attributes. Modifiers must be equal as a set: one too many or one too
  // few drops element 6. On Street2 house 3 fits 1-5, where side 0 takes both parities, and also
  // the whole street and the whole town.
  const Case cases[] = {
      {"odd house: the odd element, not the even one", kStreet, 7, "", {}, {1, 4}},
      {"even house", kStreet, 8, "", {}, {2, 4}},
      {"a letter: only the element of that letter", kStreet, 7, "А", {}, {3, 4}},
      {"another letter: no element of the street", kStreet, 7, "Б", {}, {4}},
      {"the element's modifiers exactly", kStreet, 11, "", {{1, "2"}}, {4, 6}},
      {"a superset of the modifiers", kStreet, 11, "", {{1, "2"}, {2, "1"}}, {4}},
      {"no modifiers against an element with some", kStreet, 11, "", {}, {4}},
      {"a letter of quotes and wildcards matches literally", kStreet, 13, "'%_", {}, {4, 8}},
      {"a wildcard letter matches no other letter", kStreet, 13, "%", {}, {4}},
      {"no house number: whole objects only", kStreet2, 0, "", {}, {4, 5}},
      {"a house of the both-sides range", kStreet2, 3, "", {}, {4, 5, 7}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ui::TDataSet> address = Address(c.Street, c.House, c.Letter);
    EXPECT_EQ(CutKeys(qel::GetSelectStr_AdmSiteCutByAddress(*address, c.Modifiers)), c.Covering) << c.Title;
  }
}

TEST_F(AdmSiteCut, TheStoredModifiersOfAnAddressCountWithoutAList) {
  // These rows are found through address key 5, which is set on the unsaved address below; the
  // address itself need not be stored.
  Exec(InsertSql("MDF_ADDR", {{"КодАдреса", "5"}, {"Порядок", "1"}, {"ТипМодфДом", "1"}, {"Модификат", "'2'"}}));
  std::unique_ptr<ui::TDataSet> address = Address(kStreet, 11, "");
  address->FieldByName("КодАдреса").set_Value(std::int64_t{5});
  // Leaving out the list means "read the stored modifiers", while passing an empty list means
  // "there are none": with {} the same house is covered by element 4 alone.
  EXPECT_EQ(CutKeys(qel::GetSelectStr_AdmSiteCutByAddress(*address)), (std::vector<std::int64_t>{4, 6}));
}

TEST_F(AdmSiteCut, AnAddressWithoutFederalObjectIsCoveredByNothingAndAnUnknownOneRaises) {
  // NewRow is used directly because Address would set the street and settlement. With neither
  // given, the condition must select nothing instead of all elements.
  std::unique_ptr<ui::TDataSet> address = NewRow("O_ADRESS", "КодАдреса");
  address->FieldByName("N дома").set_Value(std::int64_t{7});
  EXPECT_TRUE(CutKeys(qel::GetSelectStr_AdmSiteCutByAddress(*address, {})).empty());
  address->FieldByName("Улица").set_Value("ffffffff-0000-4000-8000-000000000000");
  // A key that is set but has no ADDROBJ row is an error raised while the condition is being
  // built, and is not treated like a missing key.
  EXPECT_THROW(qel::GetSelectStr_AdmSiteCutByAddress(*address, {}), qel::EAddrObjCodesError);
}

TEST_F(AdmSiteCut, AnElementContradictsTheElementsThatShareItsHouses) {
  struct Case {
    const char* Title;
    const std::string& Object;
    std::int64_t From, To, Side;  // 0: not given
    bool WithAttributes;
    qel::THouseNumberModifiers Modifiers;
    std::vector<std::int64_t> Contradicting;
  };
  // In the first case 9-15 shares house 9 with elements 1 and 3 and contains the single houses 11
  // and 13, while element 2 is even and stays out. Taking attributes is what brings in the
  // elements with a letter or a modifier. For the single house 11 the modifiers must be equal
  // again. The last case meets 1-5 at house 4 and reaches up to the whole street and town, but not
  // to elements of kStreet.
  const Case cases[] = {
      {"9-15 odd overlaps 1-9 and the single houses; the whole town above", kStreet, 9, 15, 3, true, {}, {1, 3, 4, 6, 8}},
      {"2-10 even: not the odd 1-9", kStreet, 2, 10, 2, true, {}, {2, 4}},
      {"house 11 without attributes, same modifiers", kStreet, 11, 11, 3, false, {{1, "2"}}, {4, 6}},
      {"house 11 without attributes, more modifiers", kStreet, 11, 11, 3, false, {{1, "2"}, {2, "1"}}, {4}},
      {"the whole town: every element below it", kTown, 0, 0, 0, true, {}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a range on Street2: the whole street and the whole town above, not below", kStreet2, 4, 9, 2, true, {},
       {4, 5, 7}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ui::TDataSet> element = NewRow("RIFLING", "id_RIFLING");
    element->FieldByName("AOID").set_Value(c.Object);
    // A zero leaves the field unset, which is how the whole-town case describes an element without
    // any house range.
    if (c.From) element->FieldByName("N дома с").set_Value(c.From);
    if (c.To) element->FieldByName("N дома по").set_Value(c.To);
    if (c.Side) element->FieldByName("ПризнЧетн.").set_Value(c.Side);
    element->FieldByName("СКорпусами").set_Value(c.WithAttributes);
    EXPECT_EQ(CutKeys(qel::CreateContradictSelectStrForCuttingElement(*element, c.Modifiers)), c.Contradicting)
        << c.Title;
  }
}

TEST_F(AdmSiteCut, NoticesAreJoinedWithADollarBeforeEach) {
  std::unique_ptr<ui::TDataSet> element = NewRow("RIFLING", "id_RIFLING");
  qel::AddAdmSiteRecordChangedMessage(*element, "a");
  // The second notice is appended to the first, and the separator stands before the first one too.
  qel::AddAdmSiteRecordChangedMessage(*element, "b");
  EXPECT_EQ(element->get_Attr(qel::kAttrAdmSiteRecordChanged).AsString(), "$a$b");
  // Notices about the record in a form go to an attribute of their own, so "c" must not continue
  // the "$a$b" list.
  qel::AddAdmSiteRecordInFormChangedMessage(*element, "c");
  EXPECT_EQ(element->get_Attr(qel::kAttrAdmSiteRecordInFormChanged).AsString(), "$c");
}

}  // namespace
