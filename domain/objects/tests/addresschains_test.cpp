// The code chain's parents, ancestors and self conditions, and the address utilities
// (district and town of a street, house number split, OKATO), on the synthetic hierarchy.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "address_fixture.h"
#include "qel/objects/addressutils.h"
#include "qel/objects/addrobjcodes.h"
#include "qel/objects/okatoutils.h"
#include "qel_session.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/requeststring.h"

namespace {

using namespace address_fixture;

// Each test seeds the synthetic address hierarchy, reads an object's code chain by its AOID and
// runs the conditions that chain builds against ADDROBJ. A condition comes either as a select
// string or as a predicate; one overload serves each form, and both reduce the result to sorted
// AOIDs that can be compared with a literal list. The later tests hand chains, keys or an unsaved
// address row to the free address functions. The last two tests are pure text cases and use no
// database session.
class AddressChains : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : AddressHierarchyRows()) Exec(sql);
  }
  qel::IAddrObjCodesPtr ChainOf(const std::string& aoid) {
    return qel::GetAddrObjCodesByKey(Connection(), dataschema::TFieldValue("STRING", core::Variant(aoid)));
  }
  // Only AOID is requested, so field 0 is the key. Sorting makes the comparison independent of the
  // order in which rows arrive.
  std::vector<std::string> ChainRows(const std::string& selectStr) {
    std::unique_ptr<ui::TDataSet> rows = ui::SelectByReqStr(Connection(), "ADDROBJ", selectStr, {"AOID"});
    std::vector<std::string> keys;
    for (rows->First(); !rows->Eof(); rows->Next()) keys.push_back(rows->Fields(0).AsString());
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  // Puts the predicate unchanged into the WHERE of a select built with the fluent model, so it can
  // be checked against the string form of the same condition. The dataset has to be opened before
  // the walk.
  std::vector<std::string> ChainRows(const stmtree::IPredicatePtr& condition) {
    using namespace stmtree;
    std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
    rows->SetRequest(Cursor()->SetSelect(QuerySelect()->Column(QRName("AOID"))->From("ADDROBJ", "")->Where(condition)));
    rows->Open();
    std::vector<std::string> keys;
    for (rows->First(); !rows->Eof(); rows->Next()) keys.push_back(rows->Fields(0).AsString());
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  // Takes its list by value, so the cases can name ancestors from the nearest upwards. The sort
  // drops that order: the tests check which rows are selected, not their sequence.
  static std::vector<std::string> ChainSorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
  }
};

TEST_F(AddressChains, ParentsAndAncestorsFollowTheNearestNonEmptyPosition) {
  // Object is a reference and Parent a raw pointer into the fixture's strings, so a case must be
  // built from constants that outlive the table, not from temporaries.
  struct Case {
    const std::string& Object;
    const char* Parent;  // "" none
    std::vector<std::string> Ancestors;
  };
  const Case cases[] = {
      {kStreet, kTown.c_str(), {kTown, kRegion}},  // positions 5 to 7 empty between
      {kPlan, kTown.c_str(), {kTown, kRegion}},    // a planning structure skips 6 and 5
      {kPlanStreet, kPlanWithStreet.c_str(), {kPlanWithStreet, kTown, kRegion}},
      {kSubExtra, kExtra.c_str(), {kExtra, kStreet, kTown, kRegion}},
      {kVillageStreet, kVillage.c_str(), {kVillage, kArea, kRegion}},
      {kRegion, "", {}},
  };
  for (const Case& c : cases) {
    const qel::IAddrObjCodesPtr codes = ChainOf(c.Object);
    qel::IAddrObjCodesPtr parent;
    // The expectation is true when the expected parent text is not empty. HasParent and GetParent
    // must agree, and for the region both are false.
    EXPECT_EQ(codes->HasParent(), *c.Parent != 0) << c.Object;
    EXPECT_EQ(codes->GetParent(parent), *c.Parent != 0) << c.Object;
    // The guard keeps the region case from dereferencing a parent that was not supplied.
    if (*c.Parent) {
      // Exactly one key must come back, so the parent's own condition may not also match objects
      // below it, which repeat its codes.
      EXPECT_EQ(ChainRows(parent->GetSelfSelectStr(true)), std::vector<std::string>{c.Parent}) << c.Object;
    }
    // For the region this must select no rows; a condition that came out unrestricted would return
    // the whole table and fail here.
    EXPECT_EQ(ChainRows(codes->GetAncestorsSelectStr(false)), ChainSorted(c.Ancestors)) << c.Object;
    // The receiver stays where it was.
    EXPECT_EQ(ChainRows(codes->GetSelfSelectStr(false)), std::vector<std::string>{c.Object}) << c.Object;
    // The predicate form of the self condition must pick the same single row as the string form
    // above.
    EXPECT_EQ(ChainRows(codes->GetSelfConditions(true)), std::vector<std::string>{c.Object}) << c.Object;
  }
}

// The chain is assembled by hand from codes instead of being read by key, which allows
// combinations of filled positions that the seeded hierarchy need not contain.
TEST_F(AddressChains, ThePlanningStructureTakesWhicheverUpperPositionIsNearest) {
  // Codes of a level-11 object with different upper positions filled.
  const dataschema::ITableSpecPtr table = dataschema::GetTableSpecByName(*Connection().GetDBSchemaSpec(), "ADDROBJ");
  // The expected level equals the highest filled position below 7. With {1, 3, 4} filled,
  // positions 6 and 5 are skipped and 4 is the parent; with {1, 2, 3, 4, 6} position 6 wins
  // although 4 is filled too.
  struct Case {
    std::vector<int> Filled;  // positions besides 7 that hold a code
    int ParentLevel;
  };
  for (const Case& c : {Case{{1, 2, 3, 4, 6}, 6}, Case{{1, 3, 4}, 4}, Case{{1, 2, 3}, 3}, Case{{1, 2}, 2},
                        Case{{1}, 1}}) {
    qel::TAddrObjCodes::TCodes codes;
    qel::TAddrObjCodes::TCodeFieldSpecs specs;
    // Positions count from 1 while the arrays count from 0, hence p - 1 throughout.
    for (int p = 1; p <= qel::kAddrObjCodePositions; ++p) {
      specs[p - 1] = table->FieldByName(qel::TAddrObjCodes::CodeFieldName(p));
      // Position 7 is filled in each case because it holds the object's own code, the one passed
      // to the constructor below.
      const bool filled = p == 7 || std::find(c.Filled.begin(), c.Filled.end(), p) != c.Filled.end();
      // An empty position is written as zeros over the full width of its field, not as an empty
      // string: a field of size 3 gets "000" when empty and "111" when filled.
      codes[p - 1] = std::string(static_cast<std::size_t>(specs[p - 1]->Size()), filled ? '1' : '0');
    }
    qel::TAddrObjCodes plan(codes, 7, specs);
    qel::IAddrObjCodesPtr parent;
    // This has to be an ASSERT, since the next line dereferences the parent.
    ASSERT_TRUE(plan.GetParent(parent));
    EXPECT_EQ(parent->GetLevel(), c.ParentLevel);
  }
}

// At the lowest position there is no further code to vary, so both forms of the condition must
// select nothing instead of falling back to the object itself or to all rows.
TEST_F(AddressChains, TheLowestPositionHasNoSubordinates) {
  const qel::IAddrObjCodesPtr lowest = ChainOf(kSubExtra);
  EXPECT_EQ(lowest->GetLevel(), 10);
  EXPECT_TRUE(ChainRows(lowest->GetSubordinatesSelectStr(false)).empty());
  EXPECT_TRUE(ChainRows(lowest->GetSubordinatesConditions(false)).empty());
  // Above it, the string and the fluent list select the same rows.
  for (const std::string& object : {kTown, kStreet, kPlanWithStreet}) {
    const qel::IAddrObjCodesPtr codes = ChainOf(object);
    EXPECT_EQ(ChainRows(codes->GetSubordinatesSelectStr(true)), ChainRows(codes->GetSubordinatesConditions(true)))
        << object;
  }
  // Subordinates reach through levels: the sub-element is listed beside the extra element that
  // contains it.
  EXPECT_EQ(ChainRows(ChainOf(kStreet)->GetSubordinatesSelectStr(false)), ChainSorted({kExtra, kSubExtra}));
}

TEST_F(AddressChains, ActualSubordinatesCountDirectChildrenOnly) {
  struct Case {
    const std::string& Object;
    bool Has;
  };
  // The two planning structures differ in having a street: kPlanStreet lies under kPlanWithStreet,
  // and kPlan has nothing below it.
  for (const Case& c : {Case{kTown, true}, Case{kPlanWithStreet, true}, Case{kPlan, false}, Case{kSubExtra, false}})
    EXPECT_EQ(qel::HasAddressObjectActualSubordinates(Connection(), dataschema::TFieldValue("STRING", c.Object)), c.Has)
        << c.Object;
  // A Null key is answered with false and raises no error.
  EXPECT_FALSE(qel::HasAddressObjectActualSubordinates(Connection(), dataschema::TFieldValue("STRING", core::Variant::Null())));
}

TEST_F(AddressChains, TheDistrictOfAStreetNeedsExactlyOneMatch) {
  // District is compared only when Found is true, so the last case can leave it default.
  struct Case {
    core::Variant Street;
    bool Found;
    core::Variant District;
  };
  for (const Case& c : {Case{kStreet, true, std::int64_t{4}}, Case{kStreet2, false, core::Variant::Null()},
                        Case{kPlanStreet, false, core::Variant::Null()}, Case{core::Variant::Null(), false, {}}}) {
    // The output starts at 99, so the Null check below proves that a failed search clears the
    // variable and does not leave the caller's old value in it.
    core::Variant district = std::int64_t{99};
    EXPECT_EQ(qel::GetDistrictCodeByStreetAOID(Connection(), c.Street, district), c.Found);
    if (c.Found)
      EXPECT_EQ(district.AsInt64(), c.District.AsInt64());
    else
      EXPECT_TRUE(district.IsNull());
  }
}

TEST_F(AddressChains, TheTownOfAStreetIsItsFirstTownAncestor) {
  // kPlanStreet shows the climb: its parent is a planning structure, which is passed over until
  // kTown is reached. Above kVillageStreet stand a village, an area and a region, so no town is
  // found. With UseParent the village key is still handed back while the result stays false, so a
  // caller must not take a filled output for success.
  struct Case {
    const std::string& Object;
    bool UseParent;
    bool Result;
    const char* Town;  // "" Null
  };
  const Case cases[] = {
      {kStreet, false, true, kTown.c_str()},
      {kPlanStreet, false, true, kTown.c_str()},
      {kVillageStreet, false, false, ""},
      {kVillageStreet, true, false, kVillage.c_str()},  // the parent's key, still false
  };
  for (const Case& c : cases) {
    core::Variant town;
    EXPECT_EQ(qel::GetTownByStreetCodes(Connection(), ChainOf(c.Object), c.UseParent, town), c.Result) << c.Object;
    if (*c.Town)
      EXPECT_EQ(town.AsString(), c.Town) << c.Object;
    else
      EXPECT_TRUE(town.IsNull()) << c.Object;
  }
  // A region of town type found once is a town; of another type not.
  EXPECT_FALSE(qel::IsAddressObjectTown(Connection(), ChainOf(kRegion)));
  // The region row is changed in place, so the checks before and after differ only in the address
  // type. The chain is read again for the second one.
  Exec("UPDATE \"" + qel_test::NativeTable("ADDROBJ") + "\" SET \"" + qel_test::NativeField("ADDROBJ", "КодТипАдр") +
       "\" = 3 WHERE \"" + qel_test::NativeField("ADDROBJ", "AOID") + "\" = '" + kRegion + "'");
  EXPECT_TRUE(qel::IsAddressObjectTown(Connection(), ChainOf(kRegion)));
  // A null chain is accepted as an argument and counts as no town.
  EXPECT_FALSE(qel::IsAddressObjectTown(Connection(), nullptr));
}

TEST_F(AddressChains, ADistrictOrAStreetMatchesItsTown) {
  struct DistrictCase {
    core::Variant Town;
    std::int64_t District;
    bool Match;
  };
  // Code 4 is the district found for kStreet above. It fails with another settlement, and code 77
  // fails even with the right town, so both values must fit together.
  for (const DistrictCase& c : {DistrictCase{kTown, 4, true}, DistrictCase{kVillage, 4, false},
                                DistrictCase{kTown, 77, false}})
    EXPECT_EQ(qel::IsDistrictMatchTown(Connection(), c.Town, c.District), c.Match) << c.District;
  struct StreetCase {
    const std::string& Street;
    const std::string& Town;
    bool Match;
  };
  std::unique_ptr<ui::TDataSet> address = Connection().CreateDataSet();
  // The request on key -1 serves to open a dataset with the O_ADRESS fields; the row under test is
  // then appended and never posted here.
  address->SetRequest(ui::CreateRequest(Connection(), "O_ADRESS", ui::GetSelectStr("КодАдреса", ui::rqtEqual, -1)));
  address->Open();
  address->Append();
  // kPlanStreet lies inside kTown through its planning structure, yet it matches only that
  // structure. Compare the level 5 district below, which is passed through to the town.
  for (const StreetCase& c : {StreetCase{kStreet, kTown, true}, StreetCase{kPlanStreet, kTown, false},
                              StreetCase{kPlanStreet, kPlanWithStreet, true}, StreetCase{kVillageStreet, kTown, false}}) {
    address->FieldByName("Улица").set_Value(c.Street);
    address->FieldByName("НаселПункт").set_Value(c.Town);
    EXPECT_EQ(qel::IsStreetMatchTown(*address), c.Match) << c.Street << " in " << c.Town;
  }
  // A street under an intra-town district (level 5) of the town matches the town.
  Exec(qel_test::AddrObjRow("a0000000-0000-4000-8000-000000000020", 5, 1,
                            {{"CITYCODE", qel_test::SqlText("001")}, {"CTARCODE", qel_test::SqlText("001")}},
                            {{"AOGUID", qel_test::SqlText("g0000000-0000-4000-8000-000000000020")},
                             {"PARENTGUID", qel_test::SqlText(Guid(kTown))}}));
  // The street hangs on the district through PARENTGUID, which repeats the AOGUID of the row
  // inserted above; that row in turn points to the town. Both links are needed for the match.
  Exec(qel_test::AddrObjRow("a0000000-0000-4000-8000-000000000021", 7, 1,
                            {{"CITYCODE", qel_test::SqlText("001")}, {"CTARCODE", qel_test::SqlText("001")},
                             {"STREETCODE", qel_test::SqlText("0005")}},
                            {{"PARENTGUID", qel_test::SqlText("g0000000-0000-4000-8000-000000000020")}}));
  address->FieldByName("Улица").set_Value("a0000000-0000-4000-8000-000000000021");
  address->FieldByName("НаселПункт").set_Value(kTown);
  EXPECT_TRUE(qel::IsStreetMatchTown(*address));
}

TEST(AddressNumbers, HouseNumberSplitsIntoNumberAndLetter) {
  // The number is the leading run of digits, and the rest, blanks included, is the letter: "12 /1"
  // gives "12" and " /1". Valid also needs a number from 1 to 65000, so "65001" and "0" are
  // refused although they are split. The 21-digit text must come back whole and be refused without
  // overflowing.
  struct Case {
    const char* Text;
    bool Valid;
    const char* Number;
    const char* Letter;
  };
  const Case cases[] = {
      {"65000", true, "65000", ""}, {"65001", false, "65001", ""}, {"0", false, "0", ""},
      {"", false, "", ""},          {"12А", true, "12", "А"},      {"12 /1", true, "12", " /1"},
      {"А12", false, "", "А12"},    {"123456789012345678901", false, "123456789012345678901", ""},
  };
  for (const Case& c : cases) {
    // Both outputs start with junk, so a part that is absent must be overwritten with an empty
    // string, on refusal as well.
    std::string number = "x", letter = "y";
    EXPECT_EQ(qel::SplitHouseNumberAndLetter(c.Text, number, letter), c.Valid) << c.Text;
    EXPECT_EQ(number, c.Number) << c.Text;
    EXPECT_EQ(letter, c.Letter) << c.Text;
  }
}

TEST(AddressNumbers, OKATOParentsAndSignificantParts) {
  // The cases treat the 11 digits as groups of 2, 3, 3 and 3. The parent has its last non-zero
  // group zeroed: 92 401 370 123 becomes 92 401 370 000. Trimming drops trailing zero groups but
  // never splits one, so 92 401 370 000 gives "92401370" with its final zero, and 92 400 000 000
  // gives "92400".
  struct Case {
    const char* Code;
    const char* Parent;
    const char* Trimmed;
  };
  const Case cases[] = {
      {"00000000000", "00000000000", ""},
      {"", "", ""},
      {"92401370000", "92401000000", "92401370"},  // 7 significant: level 3
      {"92401000000", "92000000000", "92401"},     // 5: level 2
      {"92400000000", "92000000000", "92400"},     // 4: level 2
      {"92000000000", "00000000000", "92"},
      {"92401370123", "92401370000", "92401370123"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qel::GetParentOKATO(c.Code), c.Parent) << c.Code;
    EXPECT_EQ(qel::TrimOKATO(c.Code), c.Trimmed) << c.Code;
  }
}

}  // namespace
