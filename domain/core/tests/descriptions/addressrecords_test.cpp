// An address record's codes kept in step: the city district taken from the street, the
// old-style codes of the federal ones, and the town choices limited to the subject.
#include "qel/core/addressrecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/strutils.h"
#include "dataschema/configdefaults.h"
#include "dataschema/projparams.h"
#include "qel/core/qeldbmsspec.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/selector.h"

namespace {

using qel_test::AddrObjRow;
using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// The same fixture value feeds the seed rows and DeclareSubject, so the region row updated below
// is also the subject the town requests start from.
const qel_test::TRegionFixture kRegion;
// Keys of the ADDROBJ rows seeded below. The towns and streets differ only in region, codes,
// actuality and ОКАТО, and the tests tell them apart by these.
const std::string kTownAOID = "c0000000-0000-4000-8000-000000000001";
const std::string kStreetAOID = "c0000000-0000-4000-8000-000000000002";
const std::string kStreetSameOKATO = "c0000000-0000-4000-8000-000000000003";
const std::string kStreetZeroOKATO = "c0000000-0000-4000-8000-000000000004";
const std::string kOtherRegionTown = "c0000000-0000-4000-8000-000000000005";

// Gives the region, one town and three of its streets codes that nest: CITYCODE 001 is shared,
// STREETCODE runs from 0001 to 0003. The ОКАТО values drive the district test: the town has
// 92401000000, the first street 92401375000, the second repeats the town's value and the third
// holds zeros only. Of the two SO_UL streets only number 2 carries an AOID, which is what
// separates an old-style street from one bound to a federal object.
std::vector<std::string> AddrObjRows() {
  // The first statement is an UPDATE, so it has an effect only when the region's ADDROBJ row is
  // already there. The O_ADRESS row at the end holds nothing but its key; EditAddress fills it
  // anew for each case.
  return {
      // the region's own object becomes a level-1 object of region 16
      qel_test::UpdateSql("ADDROBJ",
                          {{"КодУровИер", SqlInt(1)},
                           {"КодАктОбкт", SqlInt(1)},
                           {"REGIONCODE", SqlText("16")},
                           {"AUTOCODE", SqlText("0")},
                           {"AREACODE", SqlText("000")},
                           {"CITYCODE", SqlText("000")},
                           {"CTARCODE", SqlText("000")},
                           {"PLACECODE", SqlText("000")},
                           {"PLANCODE", SqlText("0000")},
                           {"STREETCODE", SqlText("0000")},
                           {"EXTRCODE", SqlText("0000")},
                           {"SEXTCODE", SqlText("000")}},
                          "AOID", SqlText(kRegion.RegionAOID)),
      AddrObjRow(kTownAOID, 4, 1, {{"CITYCODE", SqlText("001")}}, {{"ОКАТО", SqlText("92401000000")}}),
      AddrObjRow(kStreetAOID, 7, 1, {{"CITYCODE", SqlText("001")}, {"STREETCODE", SqlText("0001")}},
                 {{"ОКАТО", SqlText("92401375000")}}),
      AddrObjRow(kStreetSameOKATO, 7, 0, {{"CITYCODE", SqlText("001")}, {"STREETCODE", SqlText("0002")}},
                 {{"ОКАТО", SqlText("92401000000")}}),
      AddrObjRow(kStreetZeroOKATO, 7, 1, {{"CITYCODE", SqlText("001")}, {"STREETCODE", SqlText("0003")}},
                 {{"ОКАТО", SqlText("00000000000")}}),
      AddrObjRow(kOtherRegionTown, 4, 1, {{"REGIONCODE", SqlText("02")}, {"CITYCODE", SqlText("001")}}),
      InsertSql("SO_UL", {{"КодУлицы", SqlInt(1)}, {"НазвУлицы", SqlText("Ленина")}}),
      InsertSql("SO_UL", {{"КодУлицы", SqlInt(2)}, {"НазвУлицы", SqlText("Баумана")}, {"AOID", SqlText(kStreetAOID)}}),
      InsertSql("O_ADRESS", {{"КодАдреса", SqlInt(1)}}),
  };
}

// Runs the address functions against seeded tables, with the two address utilities replaced by
// fakes. The utilities are installed through free functions and so outlive a single test object. A
// test that needs them calls InstallUtilities, and TearDown removes them again.
class AddressRecords : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    // The order matters: RegionFixture has to insert the region before AddrObjRows updates it.
    for (const auto& part : {qel_test::RegionFixture(kRegion), AddrObjRows()})
      for (const std::string& sql : part) Exec(sql);
  }
  void TearDown() override {
    // The installed lookup holds a pointer to this test object, so it is taken out before the
    // object is gone. Clearing both also gives the next test a start without utilities, which
    // DistrictStepIsSkippedWithoutTheUtilities depends on.
    qel::SetDistrictCodeByStreetLookup(nullptr);
    qel::SetTrimOKATO(nullptr);
    QelSession::TearDown();
  }
  // The address record in edit state with the given fields.
  std::unique_ptr<ui::TDataSet> EditAddress(const std::vector<std::pair<std::string, core::Variant>>& values) {
    // Picks the single seeded record, number 1. The values set below stay in the edit buffer:
    // nothing here posts them, and callers that open several edits in a row cancel each one first.
    auto address = ui::CreateDataSetSelector(Connection(), "O_ADRESS", {}, {{"КодАдреса", 1}});
    address->Edit();
    for (const auto& [field, value] : values) address->FieldByName(field).set_Value(value);
    return address;
  }
  // Fakes of the address utilities: the lookup answers district 7 (or nothing) and
  // records the streets asked; the trimming gives "" for zeros only.
  void InstallUtilities(bool lookupFinds = true) {
    // Installing again replaces the earlier fake, so a loop can switch lookupFinds from case to
    // case. The flag is captured by value and outlives this call.
    qel::SetDistrictCodeByStreetLookup(
        [this, lookupFinds](ui::TDravoConnection&, const core::Variant& street, core::Variant& district) {
          asked_.push_back(street.AsString());
          // The output is written only on success. On false it keeps what the caller passed in, so
          // a district that still turns up in the record would come from the code under test.
          if (lookupFinds) district = 7;
          return lookupFinds;
        });
    // With this fake "00000000000" becomes "" while "92401375000" comes back whole. An empty code
    // gives "" as well, because no character other than 0 is found in it.
    qel::SetTrimOKATO([](const std::string& code) {
      return code.find_first_not_of('0') == std::string::npos ? std::string() : code;
    });
  }
  // Streets in the order the lookup was asked. The list grows over a whole test, so a loop has to
  // clear it before each case.
  std::vector<std::string> asked_;
};

// Checks the result and the way to it. For the first case 92401375000 differs from the town's
// 92401000000, so the lookup is asked and its 7 lands in КодГрРайон. An equal, zero or unknown
// street code ends the step before the lookup.
TEST_F(AddressRecords, DistrictComesFromAStreetOutsideTheTownsOKATO) {
  const core::Variant null = core::Variant::Null();
  // Asked and Expected are separate because a null district has two causes: the lookup found
  // nothing, or it was never called. An empty Street or Town stands for a null field.
  struct Case {
    const char* Title;
    std::string Street;
    std::string Town;
    bool LookupFinds;
    bool Asked;
    core::Variant Expected;
  };
  const Case cases[] = {
      {"street with its own OKATO", kStreetAOID, kTownAOID, true, true, 7},
      {"town without a federal object", kStreetAOID, "", true, true, 7},
      {"lookup finds no district", kStreetAOID, kTownAOID, false, true, null},
      {"street with the town's OKATO", kStreetSameOKATO, kTownAOID, true, false, null},
      {"street with a zero OKATO", kStreetZeroOKATO, kTownAOID, true, false, null},
      {"street unknown to ADDROBJ", "ffffffff-0000-4000-8000-000000000000", kTownAOID, true, false, null},
      {"no street", "", kTownAOID, true, false, null},
  };
  for (const Case& c : cases) {
    // Without this the streets asked in earlier cases would still be in the list compared below.
    asked_.clear();
    InstallUtilities(c.LookupFinds);
    auto address = EditAddress({{"Улица", c.Street.empty() ? null : core::Variant(c.Street)},
                                {"НаселПункт", c.Town.empty() ? null : core::Variant(c.Town)}});
    qel::SetDistrictByStreetIfNeeded(Connection(), *address);
    const ui::TField& district = address->FieldByName("КодГрРайон");
    // Null is tested on its own, so a district of 0 does not pass for an unset one.
    if (c.Expected.IsNull())
      EXPECT_TRUE(district.IsNull()) << c.Title;
    else
      EXPECT_EQ(district.AsInteger(), c.Expected.AsInt64()) << c.Title;
    // Comparing the whole list also catches a second, needless call for the same street.
    EXPECT_EQ(asked_, c.Asked ? std::vector<std::string>{c.Street} : std::vector<std::string>{}) << c.Title;
    // Drops the edit so that the next case starts from the bare record.
    address->Cancel();
  }
}

// Uses the street and town that give district 7 when both utilities are present, so a null
// district here can only come from their absence. The step must pass quietly, without an error.
TEST_F(AddressRecords, DistrictStepIsSkippedWithoutTheUtilities) {
  auto address = EditAddress({{"Улица", kStreetAOID}, {"НаселПункт", kTownAOID}});
  qel::SetDistrictByStreetIfNeeded(Connection(), *address);
  EXPECT_TRUE(address->FieldByName("КодГрРайон").IsNull());
  // The trimming alone is not enough either.
  qel::SetTrimOKATO([](const std::string& code) { return code; });
  qel::SetDistrictByStreetIfNeeded(Connection(), *address);
  EXPECT_TRUE(address->FieldByName("КодГрРайон").IsNull());
}

// No handler for the old-codes event is registered here, so a home address (country 143) with a
// settlement has to raise an error instead of keeping outdated codes unnoticed.
TEST_F(AddressRecords, OldCodesNeedAnAnsweringUnit) {
  auto address = EditAddress({{"КодГос-ва", 143}, {"НаселПункт", kTownAOID}});
  // Written as try and catch because the message is compared too; FAIL covers the case where
  // nothing is thrown.
  try {
    qel::Address_SetOldAddrObj(*address);
    FAIL() << "no error";
  } catch (const core::EWException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Получение старых адресных объектов по адресным объектам ФИАС. Функция не поддерживается.");
  }
  // A foreign address does not ask.
  address->FieldByName("КодГос-ва").set_Value(398);
  EXPECT_NO_THROW(qel::Address_SetOldAddrObj(*address));
}

// A handler plays the answering unit: it notes the codes it was asked with and replies with fixed
// settlement codes and a street chosen by the test.
TEST_F(AddressRecords, OldCodesFollowTheFederalOnes) {
  const core::Variant null = core::Variant::Null();
  // Captured by reference in the handler, so assigning it later changes the next answer without
  // registering the handler again.
  core::Variant oldStreet;
  qel::TEvent_QelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes asked;
  OnApp(qel::evQelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes, [&](core::TComEvent& e) {
    auto* data = e.DataAs<qel::TEvent_QelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes>();
    asked.TownCode = data->TownCode;
    asked.TownDistrictCode = data->TownDistrictCode;
    asked.StreetCode = data->StreetCode;
    // The order is region, district, settlement, point within the city, street. The first part of
    // the test expects 16, 3, 2, 4 and 5 in the matching fields.
    data->OldCodes = {16, 3, 2, 4, oldStreet};
    data->Answered = true;
    e.Handled = true;
  });

  // A settlement: the four settlement codes follow; a street code names the old street.
  oldStreet = 5;
  // Street code 2 is filled beforehand so that the 5 found afterwards proves a replacement and not
  // just the filling of an empty field.
  auto address = EditAddress({{"КодГос-ва", 143}, {"НаселПункт", kTownAOID}, {"КодУлицы", 2}});
  qel::Address_SetOldAddrObj(*address);
  EXPECT_EQ(asked.TownCode.AsString(), kTownAOID);
  EXPECT_EQ(asked.TownDistrictCode.AsInt64(), 0);  // no city district: 0
  EXPECT_EQ(asked.StreetCode.AsString(), "");      // no street: the empty text
  for (auto [field, expected] : std::vector<std::pair<const char*, int>>{
           {"КодОбласти", 16}, {"КодРайона", 3}, {"КодНасПунк", 2}, {"ПунктВ_Гор", 4}, {"КодУлицы", 5}})
    EXPECT_EQ(address->FieldByName(field).AsInteger(), expected) << field;
  address->Cancel();

  // No old street: the street code stays only when it names an old-style street.
  struct Case {
    const char* Title;
    core::Variant StreetCode;
    core::Variant OldStreet;
    core::Variant Expected;
  };
  // SO_UL decides these cases. Street 1 has no AOID, so it stays although the answer is 0. Street
  // 2 has one and 9 names no row, so both give way to the answered value, 0 or null.
  const Case cases[] = {
      {"no street code", null, 0, 0},
      {"an old-style street stays", 1, 0, 1},
      {"a street bound to a federal object is replaced", 2, 0, 0},
      {"a code naming no street is replaced", 9, null, null},
  };
  for (const Case& c : cases) {
    oldStreet = c.OldStreet;
    // НаселПункт is left out and КодНасПунк is set to 8. The handler still answers settlement 2,
    // so a surviving 8 shows that this part of the answer was not applied.
    auto other = EditAddress({{"КодГос-ва", 143}, {"КодУлицы", c.StreetCode}, {"КодНасПунк", 8}});
    qel::Address_SetOldAddrObj(*other);
    // Compares variants because the last case expects null, which an integer comparison could not
    // tell from a number.
    EXPECT_TRUE(core::dbIsVariantsEqual(other->FieldByName("КодУлицы").get_Value(), c.Expected)) << c.Title;
    // Without a settlement the settlement codes are left alone.
    EXPECT_EQ(other->FieldByName("КодНасПунк").AsInteger(), 8) << c.Title;
    other->Cancel();
  }
}

// Adds the public parameter storage, where the subject is read from, and a form with choices to
// receive the requests.
class SubjectTowns : public AddressRecords {
 protected:
  void TearDown() override {
    // Storage and configuration default are shared beyond this object, so they are reset here;
    // otherwise NothingWithoutASubject could see the subject of an earlier test.
    dataschema::SetPublicProjParams(nullptr);
    dataschema::ClearConfigDefault("Субъект");
    AddressRecords::TearDown();
  }
  // A new public storage holding the library's parameters ("Субъект" among them), with value
  // as the subject's session value (nothing: left without one).
  void DeclareSubject(const core::Variant& value) {
    auto storage = dataschema::CreateProjParamsStorage();
    dataschema::SetPublicProjParams(storage);
    // Find is dereferenced without a check, so the new storage must already hold the parameter. A
    // null value leaves it declared but unset.
    if (!value.IsEmptyOrNull()) storage->Find("Субъект")->set_Value(value);
  }
  // The ADDROBJ keys the choice's request selects, sorted.
  std::vector<std::string> Selected(ui::TDBObjectChoice& choice) {
    using namespace stmtree;
    std::vector<std::string> keys;
    const IPredicatePtr request = choice.GetRequest(qel::kSubjectTownsRequestName);
    // A choice without a request gives an empty list here, so tests that expect none check
    // GetRequest itself.
    if (!request) return keys;
    auto rows = Connection().CreateDataSet();
    // Running the predicate against ADDROBJ tests what it selects and not how it is written. The
    // table is queried under the alias t.
    rows->SetRequest(
        Cursor()->SetSelect(QuerySelect()->Column(QRName("t", "AOID"))->From("ADDROBJ", "t")->Where(request)));
    rows->Open();
    for (; !rows->Eof(); rows->Next()) keys.push_back(rows->Fields(0).AsString());
    // The query has no ordering, so the keys are sorted to compare with an equally sorted
    // expectation.
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  // Takes ownership of the added controls; the raw pointers the tests keep are valid as long as
  // the form is.
  ui::TForm form_;
};

TEST_F(SubjectTowns, ChoicesGetTheSubjectsObjects) {
  DeclareSubject(core::Variant(kRegion.RegionAOID));
  auto* town = form_.Root().Add(std::make_unique<ui::TDBObjectChoice>("Choice_Town"));
  auto* other = form_.Root().Add(std::make_unique<ui::TDBObjectChoice>("Choice_Other"));
  form_.Root().Add(std::make_unique<ui::TLabel>("Label_Town"));
  // The list deliberately names a label and a control that does not exist: both must be passed
  // over without an error.
  qel::SetTownByConfigRFSubjectRequests(Connection(), form_.Root(), {"Choice_Town", "Label_Town", "Absent"});
  // Every object below the region, the old street version too; not the region itself,
  // nor a town of another region.
  std::vector<std::string> expected = {kTownAOID, kStreetAOID, kStreetSameOKATO, kStreetZeroOKATO};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Selected(*town), expected);
  // A choice that is not named in the list must stay without a request.
  EXPECT_EQ(other->GetRequest(qel::kSubjectTownsRequestName), nullptr);
}

// Covers two ways to have no subject: first no public storage is set at all, then a storage is
// there but its parameter has no value.
TEST_F(SubjectTowns, NothingWithoutASubject) {
  auto* town = form_.Root().Add(std::make_unique<ui::TDBObjectChoice>("Choice_Town"));
  qel::SetTownByConfigRFSubjectRequests(Connection(), form_.Root(), {"Choice_Town"});
  EXPECT_EQ(town->GetRequest(qel::kSubjectTownsRequestName), nullptr);
  DeclareSubject(core::Variant::Null());
  qel::SetTownByConfigRFSubjectRequests(Connection(), form_.Root(), {"Choice_Town"});
  EXPECT_EQ(town->GetRequest(qel::kSubjectTownsRequestName), nullptr);
}

// A subject that is set but has no ADDROBJ row is an error, unlike a missing subject, which is
// passed over silently.
TEST_F(SubjectTowns, SubjectUnknownToAddrObjRaises) {
  DeclareSubject(core::Variant(std::string("ffffffff-0000-4000-8000-000000000000")));
  form_.Root().Add(std::make_unique<ui::TDBObjectChoice>("Choice_Town"));
  EXPECT_THROW(qel::SetTownByConfigRFSubjectRequests(Connection(), form_.Root(), {"Choice_Town"}), core::EWException);
}

}  // namespace
