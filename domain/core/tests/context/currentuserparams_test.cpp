// The current user's and the region's parameters on a logged-in connection: filled from
// the user's record and the department tables, the region row and the traffic-police
// code read on first use, the region id cached on the DB link, the department presets.
#include "qel/core/currentuserparams.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "context/regterrdeptparam.h"
#include "core/events.h"
#include "dataschema/configdefaults.h"
#include "dataschema/connectionspec.h"
#include "qel/core/departpresetinfo.h"
#include "qel/core/regiondatacache.h"
#include "qel/core/territorialorganrequest.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/selector.h"

namespace {

using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

// Checks the parameters derived from the logged-in user and the region, and what is cached for how
// long. Each test changes the seeded rows first, then logs in, fills the parameters where it needs
// them and reads them through the library's getters; changing a row afterwards shows whether a
// value is read again. Two derived fixtures add the region's department parameter, with a count of
// its change notifications, and the department presets. Codes are compared as storage hex with two
// digits a level, so "0101" is a department below "01".
std::string CodeText(const dataschema::TFieldValue& value) {
  return dataschema::TCodeValue::FromVariant(value.AsVariant()).AsStorageHex();
}

// The fixture's rows are written before each test; the test logs in once it has added
// or changed what it needs.
class UserParams : public qel_test::QelSession {
 protected:
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
  }
  void TearDown() override {
    // Config defaults are process-wide and would otherwise reach the next test.
    dataschema::ClearConfigDefault(qel::kCfgRegionTerrOrgan);
    QelSession::TearDown();
  }

  // Logs in and fills the session's parameters from the user's row.
  ui::TDravoConnection& LogInAndFill() {
    ui::TDravoConnection& connection = Login();
    // Needs the login above, since the record comes from the session it opened.
    qel::FillCurrentUserParams(connection, connection.DBSession()->UserRecord(), true);
    return connection;
  }
  // Requires the attribute object to be on the session already; the tests call this only after
  // LogInAndFill.
  qel::TUserParams& Params() {
    return *dynamic_cast<qel::TUserParams*>(Connection().DBSession()->get_AttrObject(qel::kUserParamsAttr));
  }
  // Deletes before inserting, so it works whether or not the fixture wrote the key and leaves a
  // single row for it.
  void SetSetting(const std::string& key, const std::string& text) {
    Exec("DELETE FROM SETTINGS WHERE " + qel_test::NativeField("SETTINGS", "КлючНастр") + " = " + SqlText(key));
    Exec(qel_test::SettingSql(key, text));
  }
  // Leaves no row at all, which is a different case from a row with an empty text.
  void DeleteSetting(const std::string& key) {
    Exec("DELETE FROM SETTINGS WHERE " + qel_test::NativeField("SETTINGS", "КлючНастр") + " = " + SqlText(key));
  }
};

TEST_F(UserParams, FilledFromTheUsersDepartmentAndItsRequisites) {
  ui::TDravoConnection& connection = LogInAndFill();
  EXPECT_EQ(CodeText(qel::GetCurrentUserDepartCode(connection)), "0101");
  EXPECT_EQ(qel::GetCurrentEmployeeCode(connection).AsInt64(), 501);
  // The user's own code is 0101, while the territorial organ is the department one level up.
  EXPECT_EQ(CodeText(qel::GetCurrentUserTerritorialDepartCode(connection)), "01");
  EXPECT_EQ(qel::GetCurrentUserDepartNetAddress(connection).AsInt64(), 1601);
  EXPECT_EQ(Params().OKATO.AsVariant().AsString(), "92401000000");
}

TEST_F(UserParams, DepartmentWithoutRowsKeepsItsCodeWithTypedEmptyValues) {
  // The user's department has neither an S_OVD nor a REKV_OVD row.
  Exec(qel_test::UpdateSql("USERS", {{"КодОМ", SqlCode("0199")}}, "КодПольз.", SqlCode("0101")));
  // The user's row had to change before this, because the fill works from the user record of the
  // login.
  ui::TDravoConnection& connection = LogInAndFill();
  EXPECT_EQ(CodeText(qel::GetCurrentUserDepartCode(connection)), "0199");
  const dataschema::TFieldValue terrOrgan = qel::GetCurrentUserTerritorialDepartCode(connection);
  const dataschema::TFieldValue netAddress = qel::GetCurrentUserDepartNetAddress(connection);
  // Missing values are empty but keep their type, CODE and INTEGER, so a caller can still tell
  // what kind of value is absent.
  EXPECT_FALSE(terrOrgan.HasData());
  EXPECT_EQ(terrOrgan.TypeId(), "CODE");
  EXPECT_FALSE(netAddress.HasData());
  EXPECT_EQ(netAddress.TypeId(), "INTEGER");
  EXPECT_EQ(Params().OKATO.AsVariant().AsString(), qel::kUnknownOKATO);
}

TEST_F(UserParams, OkatoUnknownToTheClassifierFallsBackToZeros) {
  // The department's requisites stay as they were; only the classifier is emptied, so the zeros
  // come from the failed lookup there.
  Exec("DELETE FROM " + qel_test::NativeTable("S_OKATO"));
  LogInAndFill();
  EXPECT_EQ(Params().OKATO.AsVariant().AsString(), "00000000000");
  // A string, so all eleven zeros survive; a number would collapse them to 0.
  EXPECT_EQ(Params().OKATO.TypeId(), "STRING");
}

TEST_F(UserParams, RegionRowOfTheRegionsTerritorialOrgan) {
  // The organ "01" written at its full width of six levels, two digits each. It is set before the
  // login and selects the region row to read.
  dataschema::SetConfigDefault(qel::kCfgRegionTerrOrgan, dataschema::TCodeValue::FromHex("010000000000").AsVariant());
  ui::TDravoConnection& connection = LogInAndFill();
  // Starts as the opposite of the expected value, so the test fails if the call returns true
  // without writing it.
  bool commitPlace = false;
  EXPECT_TRUE(qel::TryGetIsNeedCommitPlace(connection, commitPlace));
  EXPECT_TRUE(commitPlace);
  EXPECT_TRUE(qel::GetDoesRegionInputEventVerifying(connection));
  // 5 comes from the row; without a row the result is 3, as the next test shows.
  EXPECT_EQ(qel::GetTimeIntervalForAcceptKUSPByTerritoriality(connection), 5);
  EXPECT_DOUBLE_EQ(qel::GetUnifiedOffenseReportNumberStartDate(connection).AsVariant().AsDateTime(),
                   core::EncodeDate(2020, 1, 1));
  core::TDateTime start = 0;
  EXPECT_TRUE(qel::TryGetNewUINAlgorithmStartDate(connection, start));
  EXPECT_DOUBLE_EQ(start, core::EncodeDate(2024, 7, 1));
}

TEST_F(UserParams, WithoutARegionRowTheDefaultsHold) {
  Exec("DELETE FROM " + qel_test::NativeTable("REK_REG"));
  // The organ is still configured, so the missing row alone brings the defaults.
  dataschema::SetConfigDefault(qel::kCfgRegionTerrOrgan, dataschema::TCodeValue::FromHex("010000000000").AsVariant());
  ui::TDravoConnection& connection = LogInAndFill();
  bool commitPlace = true;
  EXPECT_FALSE(qel::TryGetIsNeedCommitPlace(connection, commitPlace));
  EXPECT_FALSE(qel::GetDoesRegionInputEventVerifying(connection));
  EXPECT_EQ(qel::GetTimeIntervalForAcceptKUSPByTerritoriality(connection), 3);
  EXPECT_FALSE(qel::GetUnifiedOffenseReportNumberStartDate(connection).HasData());
  // An arbitrary start value: on failure the call must leave the caller's variable as it was.
  core::TDateTime start = 12345;
  EXPECT_FALSE(qel::TryGetNewUINAlgorithmStartDate(connection, start));
  EXPECT_DOUBLE_EQ(start, 12345);
}

TEST_F(UserParams, TrafficPoliceCodeIsPaddedAndKeptUntilTheNextFill) {
  ui::TDravoConnection& connection = LogInAndFill();
  EXPECT_EQ(qel::GetRegionGIBDDCode(connection).AsInt64(), 7);
  // Padded with zeros to three digits: 7 gives "007", while 116 below already fills the width.
  EXPECT_EQ(qel::GetRegionGIBDDCodeString(connection), "007");
  // Changes the row behind the cached value; the next line must still see the old code.
  Exec(qel_test::UpdateSql("SLOVO3", {{"КодГИБДД", SqlInt(116)}}, "КодОбласти", SqlInt(16)));
  EXPECT_EQ(qel::GetRegionGIBDDCodeString(connection), "007");
  // A new fill discards the cached code, so the following read goes to the table again.
  qel::FillCurrentUserParams(connection, connection.DBSession()->UserRecord(), true);
  EXPECT_EQ(qel::GetRegionGIBDDCodeString(connection), "116");
}

TEST_F(UserParams, TrafficPoliceCodeOfAnUnknownRegionIsLookedUpAgain) {
  Exec("DELETE FROM " + qel_test::NativeTable("SLOVO3"));
  ui::TDravoConnection& connection = LogInAndFill();
  EXPECT_FALSE(qel::GetRegionGIBDDCode(connection).HasData());
  // An unknown code gives an empty string, not "000".
  EXPECT_EQ(qel::GetRegionGIBDDCodeString(connection), "");
  Exec(qel_test::InsertSql("SLOVO3", {{"КодОбласти", SqlInt(16)},
                                      {"AOID", SqlText(qel_test::TRegionFixture().RegionAOID)},
                                      {"КодГИБДД", SqlInt(16)}}));
  // Found without another fill, so an empty lookup is not cached the way a successful one is. 16
  // is padded to "016".
  EXPECT_EQ(qel::GetRegionGIBDDCodeString(connection), "016");
}

TEST_F(UserParams, TerritorialOrganIdSettingCountsOnlyUpToFourDigits) {
  ui::TDravoConnection& connection = Login();
  // Only one to four digits count. "0123" gives 123 and "7" gives 7; five digits, a letter, a
  // leading space, a minus sign and an empty text all give 0.
  const std::vector<std::pair<std::string, int>> cases = {{"0123", 123}, {"7", 7},  {"12345", 0}, {"12a", 0},
                                                          {" 12", 0},    {"-1", 0}, {"", 0}};
  for (const auto& [text, expected] : cases) {
    // The connection stays the same through the loop, so the setting has to be read from the table
    // on each call.
    SetSetting(qel::kSettingTerrOrganId, text);
    EXPECT_EQ(qel::ReadTerrOrganIdFromSettings(connection), expected) << '"' << text << '"';
  }
  DeleteSetting(qel::kSettingTerrOrganId);
  // An absent row gives the same 0 as an unusable text.
  EXPECT_EQ(qel::ReadTerrOrganIdFromSettings(connection), 0);
}

TEST_F(UserParams, RegionIdIsReadOnceAndABadOneIsNotCached) {
  // A number followed by a letter is an error as a whole; the leading 16 is not taken.
  SetSetting(qel::kSettingRegionId, "16x");
  ui::TDravoConnection& connection = Login();
  core::Variant region;
  EXPECT_THROW(qel::TryGetRegionId(connection, region), core::EConvertError);
  EXPECT_THROW(qel::GetRegionId(connection), core::EConvertError);
  SetSetting(qel::kSettingRegionId, "16");
  // The same connection succeeds once the row is corrected, so the failed reads above left nothing
  // cached.
  ASSERT_TRUE(qel::TryGetRegionId(connection, region));
  EXPECT_EQ(region.AsInt64(), 16);
  // Cached for the life of the link.
  SetSetting(qel::kSettingRegionId, "17");
  EXPECT_EQ(qel::GetRegionId(connection).AsInt64(), 16);
  EXPECT_EQ(qel::GetRegionAddrObj(connection).AsVariant().AsString(), qel_test::TRegionFixture().RegionAOID);
}

TEST_F(UserParams, AbsentRegionIdReadsAsZeroAndIsNotCached) {
  DeleteSetting(qel::kSettingRegionId);
  ui::TDravoConnection& connection = Login();
  core::Variant region;
  // Absence is not an error: TryGetRegionId reports false and GetRegionId gives 0, where a
  // malformed text throws from both.
  EXPECT_FALSE(qel::TryGetRegionId(connection, region));
  EXPECT_EQ(qel::GetRegionId(connection).AsInt64(), 0);
  SetSetting(qel::kSettingRegionId, "16");
  // The 0 returned above was not stored on the link, so the row added since is found.
  EXPECT_EQ(qel::GetRegionId(connection).AsInt64(), 16);
}

TEST_F(UserParams, DepartNameByCode) {
  ui::TDravoConnection& connection = Login();
  EXPECT_EQ(qel::GetDepartNameByCode(connection, core::Variant("0101")), "Отдел полиции № 1");
  // An unknown code and a null code both give an empty name instead of an error.
  EXPECT_EQ(qel::GetDepartNameByCode(connection, core::Variant("0177")), "");
  EXPECT_EQ(qel::GetDepartNameByCode(connection, core::Variant::Null()), "");
}

TEST_F(UserParams, WorkingIn02SystemIsFalseWithoutTheDefault) {
  // Starts from a known state, since the default is process-wide.
  dataschema::ClearConfigDefault(qel::kCfgWorkingIn02);
  EXPECT_FALSE(qel::IsWorkingIn02System());
  dataschema::SetConfigDefault(qel::kCfgWorkingIn02, true);
  EXPECT_TRUE(qel::IsWorkingIn02System());
  // The fixture's TearDown clears only the organ's default, so this one is removed here.
  dataschema::ClearConfigDefault(qel::kCfgWorkingIn02);
}

// ---- the project parameter "РегТерОрган"

class RegionTerrDepart : public UserParams {
 protected:
  void SetUp() override {
    UserParams::SetUp();
    // Subscribed before any test logs in. The tests expect exactly one notification for each
    // recomputation, whether or not a department was found.
    OnApp(qel::evRegionTerrDepartParamChanged, [this](core::TComEvent&) { ++changes_; });
  }
  int changes_ = 0;
};

TEST_F(RegionTerrDepart, RegionsDepartmentByNetworkAddress) {
  ui::TDravoConnection& connection = Login();
  qel::TRegionTerrDepartParam param;
  EXPECT_TRUE(param.ReGetValueFromDBConnection(connection));
  // Storage form drops the empty lower levels: the full-width code would be 010000000000.
  EXPECT_EQ(param.get_CodeValue().AsStorageHex(), "01");
  EXPECT_EQ(changes_, 1);
}

TEST_F(RegionTerrDepart, RegionZeroGivesTheEmptyCodeOfSixLevels) {
  SetSetting(qel::kSettingRegionId, "0");
  ui::TDravoConnection& connection = Login();
  qel::TRegionTerrDepartParam param;
  // Region 0 also returns false, but it leaves a real value, the empty code of six levels with two
  // digits each, where an unknown region leaves null.
  EXPECT_FALSE(param.ReGetValueFromDBConnection(connection));
  EXPECT_EQ(param.get_CodeValue().AsHex(), "000000000000");
  EXPECT_EQ(changes_, 1);
}

TEST_F(RegionTerrDepart, UnknownOrUnreadableRegionLeavesNull) {
  SetSetting(qel::kSettingRegionId, "42");  // no department has this network address
  ui::TDravoConnection& connection = Login();
  qel::TRegionTerrDepartParam param;
  EXPECT_FALSE(param.ReGetValueFromDBConnection(connection));
  // No match leaves the value null, not the zero code that region 0 gives.
  EXPECT_TRUE(param.get_Value().IsEmptyOrNull());
  EXPECT_EQ(changes_, 1);
}

TEST_F(RegionTerrDepart, AbsentRegionSettingLeavesNullAndStillNotifies) {
  DeleteSetting(qel::kSettingRegionId);
  ui::TDravoConnection& connection = Login();
  qel::TRegionTerrDepartParam param;
  EXPECT_FALSE(param.ReGetValueFromDBConnection(connection));
  // The same outcome as for an unknown region: null, and still one notification.
  EXPECT_TRUE(param.get_Value().IsEmptyOrNull());
  EXPECT_EQ(changes_, 1);
}

TEST_F(RegionTerrDepart, PublicParameterIsRecomputedAfterLogin) {
  dataschema::TProjParamsStorage* declared = nullptr;
  // The handler only notes the storage being filled and leaves Handled untouched.
  OnApp(dataschema::evRegisterPrjParams, [&](core::TComEvent& e) {
    declared = static_cast<dataschema::TProjParamsStorage*>(e.Data);  // the library declares the parameter
  });
  auto storage = dataschema::CreateProjParamsStorage();
  // The parameters were declared into the very storage that was created.
  ASSERT_EQ(declared, storage.get());
  // Published before the login, because the login defaults recompute the parameter in the public
  // storage.
  dataschema::SetPublicProjParams(storage);
  // The library's login defaults compute it again.
  connection_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
  connection_->set_Param("Schema", "NAX");
  // The login itself triggers the recomputation; the test never calls ReGetValueFromDBConnection.
  connection_->GetAuthorization()->LogIn(qel_test::kQelLogin, qel_test::kQelPassword);
  EXPECT_EQ(qel::GetRegionTerrCode().AsStorageHex(), "01");
  EXPECT_EQ(changes_, 1);
  // The default left by the recomputation and the public storage both outlive the test, so both
  // are removed.
  dataschema::ClearConfigDefault(qel::kProjParamRegionTerrDepart);
  dataschema::SetPublicProjParams(nullptr);
}

// ---- department presets

class DepartPresets : public UserParams {
 protected:
  void SeedDatabase() override {
    UserParams::SeedDatabase();
    // One "table;field;type" entry a line. Type 3 is not a known algorithm; the list still loads
    // with it, and the error comes only when the preset is used.
    Exec(qel_test::SettingBlobSql(qel::kSettingDepartPresets,
                                  "S_OVD;КодОМ;1\r\nSO_OPER;КодОМ;2\r\nREKV_OVD;КодОМ;3\r\n"));
  }
  dataschema::IFieldSpecPtr Spec(const char* table, const char* field) {
    return dataschema::GetTableSpecByName(*dataschema::ExtractDBSchemaSpec(&Connection()), table)->FieldByName(field);
  }
  bool Preset(const char* table, const char* field, dataschema::TFieldValue& value) {
    // The selector only supplies the data set argument; the helper itself does not open it.
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(Connection(), table, {}, {});
    return qel::TryGetPresetValueForDepartField(Connection(), *rows, *Spec(table, field), value);
  }
};

TEST_F(DepartPresets, PresetTypesDecideTheDepartmentField) {
  LogInAndFill();
  dataschema::TFieldValue value;
  EXPECT_TRUE(Preset("SO_OPER", "КодОМ", value));  // type 2: the user's department
  EXPECT_EQ(CodeText(value), "0101");
  // value still holds 0101 from the call before, so the next check shows that a refusal also
  // empties it.
  EXPECT_FALSE(Preset("S_OVD", "КодОМ", value));  // type 1: no preset
  EXPECT_FALSE(value.HasData());
  // A table missing from the list behaves like type 2.
  EXPECT_TRUE(Preset("REK_REG", "КодОМ", value));  // no row: the department
  EXPECT_EQ(CodeText(value), "0101");
  EXPECT_FALSE(Preset("SO_OPER", "КодСотрудн", value));  // not a department field
  try {
    Preset("REKV_OVD", "КодОМ", value);
    FAIL() << "an unknown preset type was used";
  } catch (const core::EWException& e) {
    EXPECT_STREQ(e.what(), "Указано неизвестное значение \"3\" кода алгоритма предуставки.");
  }
}

TEST_F(DepartPresets, PresetsAreReadOncePerConnection) {
  ui::TDravoConnection& connection = LogInAndFill();
  qel::TDepartPresetInfo& info = qel::GetDepartPresetInfo(connection);
  // With the setting gone, the type found below can only come from what was read before.
  Exec("DELETE FROM SETTINGS WHERE " + qel_test::NativeField("SETTINGS", "КлючНастр") + " = " +
       SqlText(qel::kSettingDepartPresets));
  EXPECT_EQ(&qel::GetDepartPresetInfo(connection), &info);
  int type = 0;
  // Table names match regardless of case.
  EXPECT_TRUE(info.TryGetPresetType("so_oper", "КодОМ", type));
  EXPECT_EQ(type, 2);
}

TEST_F(DepartPresets, AddonsAreReadAndABadTypeRefusesTheLoad) {
  // The second line has a letter as its type. One such line refuses the whole load, including the
  // valid line before it and the main list.
  Exec(qel_test::SettingBlobSql(qel::kSettingDepartPresetsAddons, "SLOVO3;КодОМ;2\nADDROBJ;КодОМ;x\n"));
  ui::TDravoConnection& connection = LogInAndFill();
  EXPECT_THROW(qel::GetDepartPresetInfo(connection), core::EConvertError);
  qel::TDepartPresetInfo info;
  // Parsed without a connection: a blank line between entries is skipped, and the last line needs
  // no line break.
  info.AddCsv("SLOVO3;КодОМ;2\n\nS_OVD;КодОМ;1");
  int type = 0;
  EXPECT_TRUE(info.TryGetPresetType("SLOVO3", "КодОМ", type));
  EXPECT_EQ(type, 2);
  // A listed table does not cover its other fields.
  EXPECT_FALSE(info.TryGetPresetType("SLOVO3", "AOID", type));
}

// ---- the departments that are their own territorial organ

TEST_F(UserParams, TerritorialOrganRequestSelectsTheOrgansThemselves) {
  // A second department that is its own territorial organ. 0101 belongs to 01 and not to itself,
  // so the request must leave it out.
  Exec(qel_test::InsertSql("S_OVD", {{"КодОМ", SqlCode("02")}, {"Терр.орган", SqlCode("02")}, {"СетевАдрес", "2"}}));
  ui::TDravoConnection& connection = Login();
  // Registered by the library's start-up; its finish takes it away again.
  std::unique_ptr<ui::TStoredRequest> request = qel::GetRequest_S_OVD_DepartCodeEqualTerritorialDepartCode(connection);
  // The request taken above still works after this, since it no longer depends on the
  // registration.
  qel::RegisterTerritorialOrganRequest(false);
  EXPECT_EQ(request->MainTable(), "S_OVD");
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  // Hands the query over to the data set, so the table name had to be checked before.
  rows->SetRequest(request->TakeQuery());
  rows->Open();
  std::vector<std::string> codes;
  for (; !rows->Eof(); rows->Next())
    codes.push_back(dataschema::TCodeValue::FromVariant(rows->FieldByName("КодОМ").get_Value()).AsStorageHex());
  // The order of the rows is not part of the expectation.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"01", "02"}));  // not the department 0101 below 01
  // With the registration gone, the lookup throws instead of returning null.
  EXPECT_THROW(qel::GetRequest_S_OVD_DepartCodeEqualTerritorialDepartCode(connection), ui::EStoredRequestError);
  // Registration is process-wide, so it is put back for the tests that follow.
  qel::RegisterTerritorialOrganRequest(true);
}

}  // namespace
