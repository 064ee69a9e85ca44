// What a connection gets while it opens: the sixteen database objects (and "DBC" only
// while they load), the feature handlers by exact code, the link's slots, and the
// sequence-band check of the common tables' new keys.
#include "qel/core/openqelconnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "context/commontables.h"
#include "context/sequenceband.h"
#include "core/events.h"
#include "dataschema/globalnames.h"
#include "dataschema/resourcestore.h"
#include "qel/core/qelcnstr.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/connection.h"
#include "ui/dblink.h"
#include "ui/dbobjectspec.h"

namespace {

// Covers what happens during opening, so most of the work in a test is installing handlers and
// slots first and connecting afterwards.
class OpenQelConnection : public qel_test::QelSession {
 protected:
  // The base fixture must not log in by itself: slots set after that would miss the opening of the
  // connection. Tests call Login or Open when they are ready.
  bool LoginInSetUp() const override { return false; }
  // The slots hold lambdas that refer to locals of the finished test, so they are cleared before
  // the connections close. The second connection goes before the base class tears down the rest.
  void TearDown() override {
    qel::ClearOpenQelConnectionSlots();
    second_.reset();
    qel_test::QelSession::TearDown();
  }

  // Opens a further connection with the given feature codes, separated by "|". Parameters and
  // login are set before Connect; an empty string leaves the feature parameter unset.
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> Open(const std::string& features) {
    auto connection = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    connection->set_Param("Schema", "NAX");
    if (!features.empty()) connection->set_Param(ui::kParamDBFeatures, features);
    connection->GetAuthorization()->SetLoginAndPassword(qel_test::kQelLogin, qel_test::kQelPassword);
    connection->Connect();
    return connection;
  }

  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> second_;
};

TEST_F(OpenQelConnection, RegistersTheSixteenObjectsAndPublishesDBCOnlyWhileLoading) {
  bool dbcWhileLoading = false;
  // Runs before the library's handler: passes the event on, then looks at the name space.
  OnApp(ui::evRegisterDBObjectSpecs, [&](core::TComEvent& event) {
    core::PassEvent(event);
    dbcWhileLoading = dataschema::GlobalNameExists("DBC");
  });
  Login();
  // False even though it was noted inside the event: PassEvent returns only after the library's
  // handler has loaded its objects and withdrawn the name.
  EXPECT_FALSE(dbcWhileLoading);
  EXPECT_FALSE(dataschema::GlobalNameExists("DBC"));
  const ui::TDBObjectSpecRegistry* registry = ui::GetDBObjectSpecRegistry(Connection());
  // An ASSERT, as the lines below go through this pointer.
  ASSERT_NE(registry, nullptr);
  // The library's sixteen (a database of the criminal police's edition adds its own).
  EXPECT_EQ(registry->ObjectNames().size(), 16u);
  struct TCase {
    const char* Object;
    const char* BaseTable;
    const char* Title;
  };
  for (const TCase& c : {TCase{"OBJECT_PERSON", "O_LICO", "Лица"}, TCase{"OBJECT_PHONE", "O_TEL", "Телефонные номера"},
                         TCase{"OBJECT_EMAIL", "O_EMAIL", "Адреса электронной почты"},
                         TCase{"OBJECT_SEARCH_WEAPON", "OB_P_ROZ", "Розыск оружия"}}) {
    // Looked up by object name. The first part of a structure is its base table, which is what the
    // second column of the cases is compared with.
    const ui::TDBObjectStructure* structure = registry->FindStructure(c.Object);
    ASSERT_NE(structure, nullptr) << c.Object;
    EXPECT_EQ(structure->Parts.front().Table->Name(), c.BaseTable);
    EXPECT_EQ(structure->ObjectTitle, c.Title);
  }
  // An accounting object joins the abstract part and its addition, whose stamps keep their names.
  const ui::TDBObjectStructure* phone = registry->FindStructure("OBJECT_PHONE");
  ASSERT_EQ(phone->Parts.size(), 3u);
  bool plainAuthor = false;
  // The field must be found under its plain name, although the object is joined from three tables.
  for (const ui::TDBObjectField& field : phone->Fields) plainAuthor = plainAuthor || field.Name == "КтоВвел";
  EXPECT_TRUE(plainAuthor);
  const ui::TDBObjectStructure* search = registry->FindStructure("OBJECT_SEARCH_TRANSPORT");
  // Guards the index below: this search object has two parts, and the second is the addition
  // TR_P_ROZ.
  ASSERT_EQ(search->Parts.size(), 2u);
  EXPECT_EQ(search->Parts[1].Table->Name(), "TR_P_ROZ");
}

TEST_F(OpenQelConnection, ADescriptionThatIsNoObjectSpecFailsAndTakesDBCAwayKeepingEarlierOnes) {
  Login();
  // A registry of its own, apart from the one filled at login, so OBJECT_PERSON can be registered
  // here again.
  ui::TDBObjectSpecRegistry registry(Connection().GetDBSchemaSpec());
  ui::TRegisterDBObjectSpecsData data{&Connection(), Connection().GetDBSchemaSpec(), &registry};
  const std::string person(qel::kQelDBObjectSpecNames[0].ResourceName);
  // Takes the place of the resource loader: the person's name yields the real description, any
  // other name well-formed JSON whose component is a table part and not an object.
  auto read = [&](const std::string& name) -> std::string {
    if (name == person) return std::string(dataschema::LoadResource(dataschema::TResourceKind::DBObject, name));
    return R"({"id": "{PART}", "component": {"class": "TDBObjectTablePartSpec", "properties": {"TableName": "O_TEL"}}})";
  };
  // The first description is registered, the second throws and the third is not reached. What was
  // registered before the failure stays, and "DBC" is withdrawn on this path as well.
  EXPECT_THROW(qel::LoadAndRegisterDBObjectSpecs(data, {person, "{PART}", person}, read), ui::EDBObjectSpecError);
  EXPECT_FALSE(dataschema::GlobalNameExists("DBC"));
  EXPECT_EQ(registry.ObjectNames(), std::vector<std::string>{"OBJECT_PERSON"});
}

TEST_F(OpenQelConnection, TwoConnectionsRegisteringAtOnceBothSucceed) {
  Login();
  const std::string person(qel::kQelDBObjectSpecNames[0].ResourceName);
  // Each load lingers, so that the second registration starts while "DBC" is published.
  auto read = [](const std::string& name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::string(dataschema::LoadResource(dataschema::TResourceKind::DBObject, name));
  };
  // The error is caught and kept as text because an exception that leaves a thread's function
  // would end the whole program. Each caller passes its own registry and string, so the threads
  // share only the connection, the schema and the published name.
  auto registerOnce = [&](ui::TDBObjectSpecRegistry& registry, std::string& error) {
    try {
      ui::TRegisterDBObjectSpecsData data{&Connection(), Connection().GetDBSchemaSpec(), &registry};
      qel::LoadAndRegisterDBObjectSpecs(data, {person}, read);
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  ui::TDBObjectSpecRegistry first(Connection().GetDBSchemaSpec());
  ui::TDBObjectSpecRegistry second(Connection().GetDBSchemaSpec());
  std::string firstError;
  std::string secondError;
  // Works on the locals by reference, so it must be joined before second and secondError are read.
  std::thread other([&] { registerOnce(second, secondError); });
  registerOnce(first, firstError);
  other.join();
  EXPECT_EQ(firstError, "");
  EXPECT_EQ(secondError, "");
  EXPECT_EQ(first.ObjectNames().size(), 1u);
  EXPECT_EQ(second.ObjectNames().size(), 1u);
  EXPECT_FALSE(dataschema::GlobalNameExists("DBC"));
}

TEST_F(OpenQelConnection, FeatureHandlersAnswerTheirExactCodeOncePerConnection) {
  std::vector<std::string> calls;
  qel::SetQelFeatureHandler(qel::kFeatureApplicationTriggers,
                            [&](ui::TDBFeature& feature) { calls.push_back("triggers " + feature.Code()); });
  qel::SetQelFeatureHandler(qel::kFeatureSettingsRoaming,
                            [&](ui::TDBFeature& feature) { calls.push_back("roaming " + feature.Code()); });
  int admTriggers = 0;
  qel::SetAdmTriggersRegistration([&](ui::ITriggerRegistry&) { ++admTriggers; });
  // Three codes give one call: the lower-case spelling does not match, and neither handler is set
  // for the last code.
  connection_ = Open("dwdlzqqhq|DWDLZQQHQ|4RN9RUA0G");
  EXPECT_EQ(calls, std::vector<std::string>{"triggers DWDLZQQHQ"});
  // The client connection offers no trigger registry: no ADM_DIR or ADM_REG trigger.
  EXPECT_EQ(admTriggers, 0);
  second_ = Open("DWDLZQQHQ|KNCII2A3I");
  // The list was not cleared, so its first entry still belongs to the first connection. The second
  // connection adds one call for each of its two codes.
  EXPECT_EQ(calls, (std::vector<std::string>{"triggers DWDLZQQHQ", "triggers DWDLZQQHQ", "roaming KNCII2A3I"}));
  // The server's connection of a login asked to have application triggers offers the
  // registry: it gets both.
  calls.clear();
  auto third = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
  third->set_Param("Schema", "NAX");
  third->set_Param("H1OW28JA6", qel::kFeatureApplicationTriggers);
  third->GetAuthorization()->SetLoginAndPassword(qel_test::kQelLogin, qel_test::kQelPassword);
  third->Connect();
  EXPECT_EQ(calls, std::vector<std::string>{"triggers DWDLZQQHQ"});
  // The count was 0 after the two client connections above, so this one registration comes from
  // the third login.
  EXPECT_EQ(admTriggers, 1);
  third.reset();
  // Setting a handler is as strict as matching: a code in the wrong case is refused at once and
  // not stored where it would never be called.
  EXPECT_THROW(qel::SetQelFeatureHandler("dwdlzqqhq", [](ui::TDBFeature&) {}), core::EContractFailed);
}

TEST_F(OpenQelConnection, EveryNewLinkGetsCompoundKeysCategoriesCommonTablesAndModifyFlags) {
  std::vector<ui::TDBLink*> compoundKeys;
  std::vector<ui::TDBLink*> categories;
  qel::SetAddCompoundKeysHandler([&](ui::TDBLink& link) { compoundKeys.push_back(&link); });
  // Qelcnstr1 reads its slots when it starts.
  qel::FinishQelcnstr1();
  // Set between finish and start, since an installer set while Qelcnstr1 is running would not be
  // picked up.
  qel::SetAccountObjectCategoriesInstaller([&](ui::TDBLink& link) { categories.push_back(&link); });
  qel::StartQelcnstr1();
  Login();
  second_ = Open("");
  // Each login opens two connections, the server's and then the client's: four links.
  ASSERT_EQ(compoundKeys.size(), 4u);
  // Index 0 is the server's link of the first login and 1 the client's; 2 and 3 belong to the
  // second login in the same order.
  EXPECT_EQ(compoundKeys[1], Connection().DBLink());
  EXPECT_EQ(compoundKeys[3], second_->DBLink());
  // Compares the pointers in order, so each link must have received its categories exactly once.
  EXPECT_EQ(categories, compoundKeys);
  qel::TCommonTables* tables = nullptr;
  EXPECT_TRUE(qel::TryGetCommonTables(*Connection().DBLink(), tables));
  // The running Qelcnstr1 still holds the installer that refers to the local list. Restarting it
  // with an empty slot drops that reference and leaves it running for later tests.
  qel::FinishQelcnstr1();
  qel::SetAccountObjectCategoriesInstaller(nullptr);
  qel::StartQelcnstr1();
}

// Gives O_LICO algorithm 35 and O_SOBIT 33 and stores the region settings, so one table falls
// under the key check and the other does not.
class SequenceBand : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    Exec("INSERT INTO S_TABLES (KODTABLITSY, TABLITSA) VALUES (1, 'O_LICO'), (2, 'O_SOBIT')");
    Exec("INSERT INTO TAB_ALG (KODTABLITSY, KODALG) VALUES (1, 35), (2, 33)");
    for (const std::string& row : qel_test::RegionSettingRows()) Exec(row);
  }
  // What the link does with a value just taken for the table.
  void Report(const std::string& table, std::int64_t value) {
    // Sends the event to the link directly, so a test can report a value without drawing it from a
    // sequence.
    ui::TSequenceValueObtainedData data{&Connection(), table, value};
    core::SendEvent(Connection().DBLink(), ui::evSequenceValueObtained, &data);
  }
};

TEST(SequenceBandOfRegion, EachRegionOwnsItsMillionAndRegionZeroStartsAtOne) {
  // The band runs from region * 1000000 to that plus 999999, with 0 raised to 1 for region zero.
  // For 2147 the lower end still fits 32 signed bits (maximum 2147483647) but the upper end,
  // 2147999999, does not; for 4000 neither does.
  struct TCase {
    std::int64_t Region;
    std::int64_t Low;
    std::int64_t High;
  };
  // 2147 and 4000: in 32-bit products the band would wrap into negative numbers.
  for (const TCase& c : {TCase{16, 16000000, 16999999}, TCase{0, 1, 999999}, TCase{2147, 2147000000, 2147999999},
                         TCase{4000, 4000000000, 4000999999}})
    EXPECT_EQ(qel::GetSequenceBoundaryOfRegion(c.Region), std::make_pair(c.Low, c.High)) << c.Region;
}

// The fixture's region is 16 ("nax.region_id" in SETTINGS).
TEST_F(SequenceBand, TheConnectionsRegionGivesItsBandAndBothEndsPass) {
  // 16 * 1000000 is the first value of the band. Both ends belong to it: 15999999 is the last
  // value of region 15 and 17000000 the first of region 17.
  EXPECT_EQ(qel::GetSequenceBoundary(Connection()), std::make_pair(std::int64_t{16000000}, std::int64_t{16999999}));
  EXPECT_NO_THROW(qel::CheckSequenceValue(Connection(), 16000000));
  EXPECT_NO_THROW(qel::CheckSequenceValue(Connection(), 16999999));
  EXPECT_THROW(qel::CheckSequenceValue(Connection(), 15999999), qel::ESeqValueError);
  EXPECT_THROW(qel::CheckSequenceValue(Connection(), 17000000), qel::ESeqValueError);
}

TEST_F(SequenceBand, TheLinkChecksNewKeysOfCommonTablesOnly) {
  EXPECT_NO_THROW(Report("O_LICO", 16000000));
  try {
    // The lower-case name must still find O_LICO; otherwise the table would count as unchecked and
    // the value, one past the band, would pass.
    Report("o_lico", 17000000);
    ADD_FAILURE() << "no exception";
  } catch (const qel::ESeqValueError& e) {
    EXPECT_STREQ(e.what(), "Последовательность таблицы находится в некорректном состоянии. Обратитесь к разработчику.");
  }
  // O_SOBIT carries algorithm 33, not 35: its values are never checked.
  EXPECT_NO_THROW(Report("O_SOBIT", 5));
  // The fixture assigns A_OBJEKT no algorithm, so even 0, which lies in no region's band, raises
  // nothing.
  EXPECT_NO_THROW(Report("A_OBJEKT", 0));
}

}  // namespace
