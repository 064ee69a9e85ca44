// The database editions, met through real logins: which editions a database gets from the
// schema additions its dictionary uses, what the criminal police's edition gives its
// connection while it lives (objects, names, frames, caption, answers, request files,
// optional person fields), and that its handlers go with it and come back with a new login.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "appserver/server.h"
#include "core/events.h"
#include "dataschema/schematext.h"
#include "inprocess_server.h"
#include "middleware/embeddedserver.h"
#include "qel/core/accobjectsections.h"
#include "qel/core/auditquestions.h"
#include "qel/core/crimecolouringrequests.h"
#include "qel/core/dbspecificity.h"
#include "qel/core/photocategories.h"
#include "qel/core/qeldbo.h"
#include "qel/core/qelformcreate.h"
#include "qel/incidents/criminalpoliceedition.h"
#include "qel/incidents/operinfocards.h"
#include "qel/incidents/pseudonymfeatures.h"
#include "qel/incidents/publicsecuritypoliceedition.h"
#include "qel/incidents/crimeaccobjectsections.h"
#include "qel/incidents/crimeobjectdescription.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/dbobjectspec.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"
#include "ui/scriptedinteraction.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"
#include "ui/rowcommand.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "mwclient/connection.h"
#include "mwclient/embedded.h"

namespace {

// The frame id expected for OBJECT_DOU whenever the criminal police's edition answers. The tests
// compare it both with the process-wide answer of Frame and with the per-connection answer of
// CriminalPoliceFrameId.
const char* const kEditionDouFrame = "{B36C4AD0-5C60-4BF1-BA10-8DD38BBC42E1}";

// One dictionary and the editions expected from it. The two flags are independent: with the
// criminal-police addition alone both are true, with both additions only the first is, and with
// none only the second.
struct TEditionsCase {
  const char* Name;
  std::vector<std::string> Additions;
  bool CriminalPolice;
  bool NotPublicSecurityPolice;
};

// A database whose dictionary uses the additions of the case; the client connection makes the
// editions' feature. O_LICO's "Имя" and "КодГос-ва" are required here, so that the edition's
// relief shows.
class EditionsSession : public qel_test::QelSession {
 protected:
  // The default uses the criminal-police addition and not the public-security one, so a session
  // that does not override this carries two editions at once: the criminal police's and the one
  // for databases without public-security police. Derived fixtures override it to change that mix.
  virtual std::vector<std::string> Additions() const { return {qel::kSchemaAdditionCriminalPolice}; }
  bool OwnDictionary() const override { return true; }
  // An empty list writes no "additions" key at all, so the case without additions tests a
  // dictionary that lacks the key, not one with an empty array.
  void AdjustDictionary(nlohmann::json& d) const override {
    if (!Additions().empty()) d["additions"] = Additions();
    // The tables and fields are taken by reference because the flags are set in the dictionary
    // itself; with copies the two fields would keep their old setting and the tests of the
    // optional person fields would prove nothing.
    for (auto& table : d["tables"]) {
      if (table["name"] != "O_LICO") continue;
      for (auto& field : table["fields"])
        if (field["name"] == "Имя" || field["name"] == "КодГос-ва") field["required"] = true;
    }
  }
  // The client asks for the editions' feature by this code. The dictionary's additions decide
  // which editions apply, but without the feature on the connection none is made, as the login
  // made by OtherLogin(false) shows.
  std::string ClientDBFeatures() const override { return qel::kFeatureDBSpecificity; }

  // A second client of the same database, with or without the editions' feature.
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> OtherLogin(bool withEditions) {
    auto other = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    other->set_Param("Schema", "NAX");
    // The feature is a connection parameter, so it is set before Connect. Both kinds of login
    // reach the same database with the same dictionary, so any difference between them comes from
    // this parameter.
    if (withEditions) other->set_Param(ui::kParamDBFeatures, qel::kFeatureDBSpecificity);
    other->GetAuthorization()->SetLoginAndPassword(qel_test::kQelLogin, qel_test::kQelPassword);
    other->Connect();
    return other;
  }
  // Answer starts false, and the lambda given to the send is the default that turns it true. The
  // tests read true as the default having had its way and false as the edition having answered for
  // this connection.
  static bool MultiIpCheckRuns(ui::TDravoConnection& connection) {
    qel::TMultiIpLoginCheckEnabledEvent ask{&connection, false};
    core::SendEventEx(nullptr, qel::evMultiIpLoginCheckEnabled, &ask, [&](core::TComEvent&) { ask.Answer = true; });
    return ask.Answer;
  }
  // Works like MultiIpCheckRuns: true means that the default applied and a reason is asked, false
  // that the edition spoke for the connection. The connection is passed twice because the event
  // has two places for it.
  static bool ReportReasonAsked(ui::TDravoConnection& connection) {
    qel::TNeedReasonForReportEvent ask{&connection, &connection, false};
    core::SendEventEx(nullptr, qel::evNeedReasonForReport, &ask, [&](core::TComEvent&) { ask.Answer = true; });
    return ask.Answer;
  }
  // This question carries a dataset and not a connection, so an edition has to tell by the dataset
  // whether it concerns its own connection. The command asked about is a modification.
  static bool DataChangeReasonAsked(ui::TDataSet& dataSet) {
    qel::TNeedReasonForDataChangeEvent ask{&dataSet, ui::rcModify, nullptr, false};
    core::SendEventEx(nullptr, qel::evNeedReasonForDataChange, &ask, [&](core::TComEvent&) { ask.Answer = true; });
    return ask.Answer;
  }
  // The bool result is dropped on purpose of the callers' checks: an unanswered table leaves the
  // string empty, so "" stands for no frame. No connection is passed, so an edition on any open
  // connection of the process can answer.
  static std::string Frame(const std::string& table) {
    std::string frame;
    qel::GetFrameIdByTableName(table, frame);
    return frame;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TEditionsCase. With it a failed case is shown by its name and not as raw bytes.
void PrintTo(const TEditionsCase& c, std::ostream* os) { *os << c.Name; }

// Runs the real login once for each parameter. GetParam already works during SetUp, so Additions
// can give the case's list while the session's dictionary is being made.
class EditionsByAdditions : public EditionsSession, public ::testing::WithParamInterface<TEditionsCase> {
 protected:
  std::vector<std::string> Additions() const override { return GetParam().Additions; }
};

// Checks the same fact from several sides: the direct question about the database, the handler
// found on the connection, and what that handler brings along. They must agree, since an edition
// that is found but not installed would pass the first checks alone.
TEST_P(EditionsByAdditions, EachApplicableEditionLivesOnTheConnectionsFeature) {
  const TEditionsCase& c = GetParam();
  EXPECT_EQ(qel::IsDBOfCriminalPolice(Connection()), c.CriminalPolice);
  EXPECT_EQ(qel::FindDBSpecificityHandler(Connection(), qel::kCriminalPoliceEdition) != nullptr, c.CriminalPolice);
  EXPECT_EQ(qel::FindDBSpecificityHandler(Connection(), qel::kNotPublicSecurityPoliceEdition) != nullptr,
            c.NotPublicSecurityPolice);
  // The edition's own objects reach the connection only with it.
  EXPECT_EQ(ui::TryGetDBObjectSpec(Connection(), "OBJECT_DOU") != nullptr, c.CriminalPolice);
  // The list of accounting objects takes no connection and is shared by the process. The edition
  // adds three names to the base ones: OBJECT_OPF, OBJECT_OPERINFO and OBJECT_DOU.
  EXPECT_EQ(qel::GetAccObjectDBObjectNames().size(), qel::kBaseAccObjectNames.size() + (c.CriminalPolice ? 3 : 0));
}

// LowerCase shows that the id of an addition is matched without regard to case: it gives the same
// result as CriminalPoliceOnly. NoGuid shows that a plain text in place of an id counts as no
// addition, with the same result as Neither. The last lambda makes the test names, so the Name of
// a case may hold only characters GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(
    Additions, EditionsByAdditions,
    ::testing::Values(
        TEditionsCase{"Both",
                      {qel::kSchemaAdditionCriminalPolice, qel::kSchemaAdditionPublicSecurityPolice},
                      true,
                      false},
        TEditionsCase{"Neither", {}, false, true},
        TEditionsCase{"CriminalPoliceOnly", {qel::kSchemaAdditionCriminalPolice}, true, true},
        TEditionsCase{"LowerCase", {"{1e0cf16e-9c67-4029-b723-2257e2ff955a}"}, true, true},
        TEditionsCase{"NoGuid", {"criminal police"}, false, true}),
    [](const ::testing::TestParamInfo<TEditionsCase>& info) { return std::string(info.param.Name); });

// Keeps the default additions, so its connection also carries the edition for databases without
// public-security police. The test of the sections that leave the cards depends on that.
class CriminalPoliceEdition : public EditionsSession {};

// Sessions get their editions without these two calls, so both classes are already registered when
// the test begins. The calls must therefore leave the registry at two entries, with the criminal
// police still in front.
TEST_F(CriminalPoliceEdition, RegistrationKeepsOneEntryPerClassAndAsksTheCriminalPoliceFirst) {
  qel::RegisterDBSpecificityHandler_CriminalPolice();
  qel::RegisterDBSpecificityHandler_PublicSecurityPolice();
  const std::vector<qel::TDBSpecificityHandlerClass> classes = qel::DBSpecificityHandlerClasses();
  // A fatal check, because the next lines index both entries.
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].AttrName, "CJ42Q6HSV");
  EXPECT_EQ(classes[1].AttrName, "FRVUOVBEA");
}

// Follows one instance through a repeated creation event by comparing its address: the same
// pointer afterwards means that the edition was neither replaced nor installed a second time.
TEST_F(CriminalPoliceEdition, AnotherFeatureEventKeepsTheInstanceAndAnotherCodeMakesNone) {
  ui::TDBFeature* feature = Connection().FindDBFeature(qel::kFeatureDBSpecificity);
  ASSERT_NE(feature, nullptr);
  qel::TDBSpecificityHandler* edition = qel::TryGetDBSpecificityHandler(*feature, qel::kCriminalPoliceEdition);
  ASSERT_NE(edition, nullptr);
  core::SendEvent(nullptr, ui::evDBFeatureCreate, feature);
  EXPECT_EQ(qel::TryGetDBSpecificityHandler(*feature, qel::kCriminalPoliceEdition), edition);
  EXPECT_EQ(qel::GetAccObjectDBObjectNames().size(), qel::kBaseAccObjectNames.size() + 3);  // installed once

  // A feature with a foreign code on the same connection. The criminal-police addition does apply
  // to this database, so a null result here can only come from the feature's code.
  ui::TDBFeature other(Connection(), "6I20RFMOX");
  core::SendEvent(nullptr, ui::evDBFeatureCreate, &other);
  EXPECT_EQ(qel::TryGetDBSpecificityHandler(other, qel::kCriminalPoliceEdition), nullptr);
  EXPECT_EQ(qel::TryGetDBSpecificityHandler(other, qel::kNotPublicSecurityPoliceEdition), nullptr);

  // Something else under the edition's name is refused.
  ui::TDBFeature spoiled(Connection(), qel::kFeatureDBSpecificity);
  // The name is the attribute name of the criminal police's class, so the lookup finds an object,
  // but one that is no edition handler. A missing attribute gives null, as with the feature above,
  // while a wrong object must throw and not be taken for an edition.
  spoiled.set_Attr("CJ42Q6HSV", new core::TWBaseClass(), true);
  EXPECT_ANY_THROW(qel::TryGetDBSpecificityHandler(spoiled, qel::kCriminalPoliceEdition));
}

// A class whose test the fixture turns: a later feature event frees an instance that no
// longer applies, and its removal runs.
TEST_F(CriminalPoliceEdition, ALaterFeatureEventFreesAnEditionThatNoLongerApplies) {
  // Records the calls of Install in order: true for on, false for off. The record is held by
  // reference, so it can still be read after the instance has been freed. The constructor does not
  // call Install, so a leading true comes from the code that answers the feature event.
  struct TCounting : qel::TDBSpecificityHandler {
    TCounting(ui::TDBFeature& feature, std::vector<bool>& calls) : TDBSpecificityHandler(feature), calls_(calls) {}
    // The removal has to be called here. Once the base class destructor runs, a virtual call no
    // longer reaches this override, and the final false would not be recorded.
    ~TCounting() override { Install(false); }
    void Install(bool on) override { calls_.push_back(on); }
    std::vector<bool>& calls_;
  };
  // The class below captures these two locals by reference. They are declared before the feature
  // so that they outlive it and its instance, which writes to the record when it is destroyed.
  bool applies = true;
  std::vector<bool> calls;
  const qel::TDBSpecificityHandlerClass counting{
      "TESTEDITION", [&](ui::TDravoConnection&) { return applies; },
      [&](ui::TDBFeature& feature) -> std::unique_ptr<qel::TDBSpecificityHandler> {
        return std::make_unique<TCounting>(feature, calls);
      }};
  qel::RegisterDBSpecificityHandler(counting);
  // Registering the same class twice must leave one entry, so the registry holds three classes:
  // the library's two and this one.
  qel::RegisterDBSpecificityHandler(counting);
  EXPECT_EQ(qel::DBSpecificityHandlerClasses().size(), 3u);
  ui::TDBFeature feature(Connection(), qel::kFeatureDBSpecificity);
  core::SendEvent(nullptr, ui::evDBFeatureCreate, &feature);
  // The second event meets an instance that still applies and must leave it alone, so the record
  // stays at a single true. A second instance, or a second installation, would lengthen it.
  core::SendEvent(nullptr, ui::evDBFeatureCreate, &feature);
  EXPECT_EQ(calls, std::vector<bool>{true});
  // The condition is asked again at the next event, not watched in between: the instance stays
  // until the event below is sent, and then goes with its removal, which adds the false.
  applies = false;
  core::SendEvent(nullptr, ui::evDBFeatureCreate, &feature);
  EXPECT_EQ(qel::TryGetDBSpecificityHandler(feature, counting), nullptr);
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  // The registry holds its classes for the process: the library's two come back alone.
  qel::ClearDBSpecificityHandlerClasses();
  // The order matters, because the registry is shared by the tests of the process and another test
  // expects the criminal police first. The checks above are all non-fatal, so a failed one still
  // reaches this restoring, without which the registry would keep lambdas that refer to dead
  // locals.
  qel::RegisterDBSpecificityHandler_CriminalPolice();
  qel::RegisterDBSpecificityHandler_PublicSecurityPolice();
}

// The mark goes inside the quotes of the first «Nax» only, so "«Nax» и «Nax»" becomes "«Nax-КП» и
// «Nax»". A title without that name gets the mark at its end, and an empty title becomes the mark
// alone.
TEST_F(CriminalPoliceEdition, TheCaptionCarriesTheMarkWhileTheEditionLives) {
  struct TCase {
    const char* Title;
    const char* Marked;
  } cases[] = {
      {"Система «Nax» региона", "Система «Nax-КП» региона"},
      {"«Nax» и «Nax»", "«Nax-КП» и «Nax»"},
      {"Учёт", "Учёт-КП"},
      {"", "-КП"},
  };
  for (const TCase& c : cases) EXPECT_EQ(qel::MarkCriminalPoliceTitle(c.Title), c.Marked) << c.Title;

  // The program's own title, given without stopping the chain.
  OnApp(qel::evGetProjectTitle,
        [](core::TComEvent& event) { event.DataAs<qel::TGetProjectTitleEvent>()->Title = "Система «Nax»"; });
  qel::UpdateMainFormCaption();
  // Searching backwards from position 0 can match only at the start, so this checks a prefix. What
  // follows " v " is left open, and the text does not depend on the program's version.
  EXPECT_EQ(ui::Application().MainFormCaption.rfind("Система «Nax-КП» v ", 0), 0u) << ui::Application().MainFormCaption;
  connection_.reset();  // the feature, and with it the edition, goes
  // The caption is not updated by the test after the connection has gone, so the ending edition
  // has to renew it itself; otherwise the mark would remain on a program with no such database
  // open.
  EXPECT_EQ(ui::Application().MainFormCaption.rfind("Система «Nax» v ", 0), 0u) << ui::Application().MainFormCaption;
}

TEST_F(CriminalPoliceEdition, FramesOfTheCrimePoliceTablesAnswerOnlyWhatIsUnanswered) {
  EXPECT_EQ(Frame("OBJECT_DOU"), kEditionDouFrame);
  // The table's name is given in lower case: the frames are found without regard to case.
  EXPECT_EQ(Frame("psvd_cov"), "{1ED73ACD-4D7F-476C-B452-93DCA461A227}");
  EXPECT_EQ(qel::CriminalPoliceFrameId(Connection(), "OI_DISCLOS"), "{F0EBB394-6207-4335-AC23-513DD0D58B88}");
  std::string none;
  // For an unknown table the edition stays silent: the question returns false and the caller's
  // string is left empty, which is what lets Frame use "" for no answer.
  EXPECT_FALSE(qel::GetFrameIdByTableName("NO_SUCH_TABLE", none));
  EXPECT_EQ(none, "");
  // An answer given before the edition's stays.
  OnApp(qel::evGetFrameIdByTableName, [](core::TComEvent& event) {
    // This handler fills in the answer for one table and then passes the event on in every case,
    // so the edition still sees the event. It must notice that FrameId is already filled and leave
    // it.
    auto* data = event.DataAs<qel::TGetFrameIdByTableNameEvent>();
    if (data->TableName == "OBJECT_DOU") data->FrameId = "{00000000-0000-0000-0000-000000000001}";
    core::PassEvent(event);
  });
  EXPECT_EQ(Frame("OBJECT_DOU"), "{00000000-0000-0000-0000-000000000001}");
}

// The person's citizenship and first name are optional on the edition's person records,
// whether they come through the object or its table, on every record the controller shows
// (the first, the next, a new one); a dataset without those fields is left as it is.
class EditionPersonFields : public EditionsSession {
 protected:
  // Two persons are needed so that Next reaches a second existing record. Each has a row in
  // A_OBJEKT and one in O_LICO with the same object code, so it can be read through the object as
  // well as through the table.
  void SeedDatabase() override {
    using qel_test::InsertSql;
    using qel_test::SqlInt;
    using qel_test::SqlText;
    for (int person : {1, 2}) {
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(person)}, {"КатгОбъект", SqlInt(1)}}));
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(person)}, {"КодОбъекта", SqlInt(person)},
                                {"Фамилия", SqlText("Иванов")}, {"Имя", SqlText("Пётр")}}));
    }
  }
};

TEST_F(EditionPersonFields, NamesAreOptionalOnEveryRecordOfThePersonAndItsTable) {
  for (const char* table : {"OBJECT_PERSON", "O_LICO"}) {
    SCOPED_TRACE(table);
    std::unique_ptr<ui::TDataSet> persons = ui::CreateDataSet(Connection(), table);
    persons->Open();
    ASSERT_EQ(persons->RecordCount(), 2);
    // The controller is made after the dataset is open and standing on its first record, so the
    // first check below covers a record that was current before the controller existed. It comes
    // back as a reference and is not owned here.
    ui::TDataSetRecordController& controller = ui::CreateRecordController(*persons);
    // The session's dictionary makes both fields required, so they can be optional here only
    // through the edition. The lambda reads the field information anew at each call, as it may be
    // set again when the record changes.
    auto optional = [&] {
      return !persons->FieldByName("Имя").Info().Required && !persons->FieldByName("КодГос-ва").Info().Required;
    };
    EXPECT_TRUE(optional()) << "first";
    persons->Next();
    EXPECT_TRUE(optional()) << "next";
    // A new record is where the rule matters most, since a required field would stop it from being
    // saved without a first name or citizenship. Cancel then drops the record, so nothing is
    // written to the database.
    persons->Insert();
    EXPECT_TRUE(optional()) << "new";
    persons->Cancel();
    // Prepares the current record once more by a direct call, to show that a repeated preparation
    // does not bring the dictionary's requirement back.
    controller.PrepareRecord();
    EXPECT_TRUE(optional()) << "prepared again";
  }
  // A selector with the surname alone has neither of the two fields, so making its controller must
  // pass over them without an exception. The last check confirms that the field really is absent
  // and that the case was met.
  std::unique_ptr<ui::TDataSet> surnames = ui::CreateDataSetSelector(Connection(), "O_LICO", {"Фамилия"}, {});
  EXPECT_NO_THROW(ui::CreateRecordController(*surnames));
  EXPECT_EQ(surnames->FindField("Имя"), nullptr);
}

// An edition freed from its feature and made again for the same connection brings its
// handlers back, and its link offers the request file once.
TEST_F(CriminalPoliceEdition, AnEditionMadeAgainOnTheSameConnectionOffersTheRequestFileOnce) {
  ui::TDBFeature* feature = Connection().FindDBFeature(qel::kFeatureDBSpecificity);
  ASSERT_NE(feature, nullptr);
  // Deleting the attribute frees the edition while its connection stays open, unlike the tests
  // that close the connection. The checks that follow show its answers gone at once: no frame, and
  // the default check for several addresses running again.
  feature->DeleteAttr(qel::kCriminalPoliceEdition.AttrName);
  EXPECT_EQ(qel::FindDBSpecificityHandler(Connection(), qel::kCriminalPoliceEdition), nullptr);
  EXPECT_EQ(Frame("OBJECT_DOU"), "");
  EXPECT_TRUE(MultiIpCheckRuns(Connection()));
  // The same event that makes the editions at login makes this one again, because the database
  // still has the criminal-police addition.
  core::SendEvent(nullptr, ui::evDBFeatureCreate, feature);
  EXPECT_NE(qel::FindDBSpecificityHandler(Connection(), qel::kCriminalPoliceEdition), nullptr);
  EXPECT_EQ(Frame("OBJECT_DOU"), kEditionDouFrame);
  EXPECT_FALSE(MultiIpCheckRuns(Connection()));
  // The whole list is compared, so a file left by the first edition and offered again by the
  // second would show as two entries.
  EXPECT_EQ(qel::GetCrimeColouringRequestFiles(*Connection().DBLink()),
            std::vector<std::string>{qel::kCriminalPoliceRequestFile});
}

// The edition's three objects, as their stored descriptions name and title them.
TEST_F(CriminalPoliceEdition, TheThreeObjectsCarryTheirTitles) {
  const struct {
    const char* Object;
    const char* Title;
  } cases[] = {{"OBJECT_OPF", "ОПФ"}, {"OBJECT_OPERINFO", "Оперинформация"}, {"OBJECT_DOU", "ДОУ"}};
  // The descriptions are looked up through the connection, and the fatal check for null comes
  // first because the following lines read from the pointer.
  for (const auto& c : cases) {
    const ui::TDBObjectSpec* spec = ui::TryGetDBObjectSpec(Connection(), c.Object);
    ASSERT_NE(spec, nullptr) << c.Object;
    EXPECT_EQ(spec->ObjectName, c.Object);
    EXPECT_EQ(spec->ObjectTitle, c.Title) << c.Object;
  }
}

// One process, two connections: only the edition's connection gets its answers.
TEST_F(CriminalPoliceEdition, AnswersBelongToTheEditionsOwnConnection) {
  // The second client uses the same database and dictionary but asks for no editions. With both
  // connections alive in one process, each pair of checks below asks the same question of both and
  // expects opposite answers.
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> plain = OtherLogin(false);
  EXPECT_EQ(qel::FindDBSpecificityHandler(*plain, qel::kCriminalPoliceEdition), nullptr);

  EXPECT_FALSE(MultiIpCheckRuns(Connection()));
  EXPECT_TRUE(MultiIpCheckRuns(*plain));
  EXPECT_FALSE(ReportReasonAsked(Connection()));
  EXPECT_TRUE(ReportReasonAsked(*plain));
  std::unique_ptr<ui::TDataSet> mine = ui::CreateDataSet(Connection(), "OBJECT_PERSON");
  std::unique_ptr<ui::TDataSet> theirs = ui::CreateDataSet(*plain, "OBJECT_PERSON");
  EXPECT_FALSE(DataChangeReasonAsked(*mine));
  EXPECT_TRUE(DataChangeReasonAsked(*theirs));

  EXPECT_EQ(qel::GetCrimeColouringRequestFiles(*Connection().DBLink()),
            std::vector<std::string>{qel::kCriminalPoliceRequestFile});
  EXPECT_TRUE(qel::GetCrimeColouringRequestFiles(*plain->DBLink()).empty());
  // The per-connection question is used here because Frame knows no connection and would still be
  // answered by the edition of the first one.
  EXPECT_EQ(qel::CriminalPoliceFrameId(*plain, "OBJECT_DOU"), "");
  EXPECT_EQ(ui::TryGetDBObjectSpec(*plain, "OBJECT_DOU"), nullptr);

  // Operative information gets the edition's context checker, on its connection alone.
  {
    std::unique_ptr<ui::TDataSet> info = ui::CreateDataSet(Connection(), "O_INFO");
    std::unique_ptr<ui::TDataSet> other = ui::CreateDataSet(*plain, "O_INFO");
    // The edition adds exactly one checker. Comparing the two counts keeps the test independent of
    // how many checkers O_INFO has without it.
    EXPECT_EQ(ui::CollectRowCommandAccessCheckers(*info).size(), ui::CollectRowCommandAccessCheckers(*other).size() + 1);
  }

  // A control-date record of the edition's connection is checked against its information.
  {
    std::unique_ptr<ui::TDataSet> control = ui::CreateDataSet(Connection(), "OI_D_KNT");
    std::unique_ptr<ui::TDataSet> other = ui::CreateDataSet(*plain, "OI_D_KNT");
    // Looks for the edition's validator by its type among those of a newly made controller, so the
    // other validators of the table do not matter.
    auto has = [](ui::TDataSet& dataSet) {
      for (const auto& validator : ui::CreateRecordController(dataSet).Validators())
        if (dynamic_cast<const qel::TFVDatesRelatedToOperInfoDate*>(validator.get())) return true;
      return false;
    };
    EXPECT_TRUE(has(*control));
    EXPECT_FALSE(has(*other));
  }

  // On a person card of the edition's connection the citizenship and first name are optional.
  for (auto* dataSet : {mine.get(), theirs.get()}) {
    dataSet->OpenEmpty();
    ui::CreateRecordController(*dataSet);
  }
  // The plain connection is the control: there the fields stay required, as the dictionary of the
  // session says, so the optional ones on the other side come from the edition.
  for (const char* field : {"Имя", "КодГос-ва"}) {
    EXPECT_FALSE(mine->FieldByName(field).Info().Required) << field;
    EXPECT_TRUE(theirs->FieldByName(field).Info().Required) << field;
  }
  // Closing and opening again must not restore the requirement, though no new controller is made
  // for the dataset in between.
  mine->Close();
  mine->OpenEmpty();
  EXPECT_FALSE(mine->FieldByName("Имя").Info().Required);
}

// Looks at the answers that belong to the process and not to one connection, such as the object
// names and the photo categories. These would outlive the login if the edition did not take them
// back.
TEST_F(CriminalPoliceEdition, RemovalTakesTheHandlersAwayAndANewLoginBringsThemBack) {
  const std::vector<int> categories = qel::ObjectCategoriesForPhoto();
  EXPECT_NE(std::find(categories.begin(), categories.end(), qel::kCriminalPolicePhotoCategory), categories.end());
  // Destroying the connection ends its feature, and the edition with it. From here on Connection()
  // must not be used until Login has made a new one.
  connection_.reset();
  EXPECT_EQ(qel::GetAccObjectDBObjectNames().size(), qel::kBaseAccObjectNames.size());
  EXPECT_EQ(Frame("OBJECT_DOU"), "");
  // An object name that is no longer known is an error and not an empty table name, so the removal
  // shows as an exception. After the new login the same name gives O_DELO.
  EXPECT_ANY_THROW(qel::GetTableNameByDBObjectName("OBJECT_DOU"));
  const std::vector<int> without = qel::ObjectCategoriesForPhoto();
  EXPECT_EQ(std::find(without.begin(), without.end(), qel::kCriminalPolicePhotoCategory), without.end());

  // The new login goes to the same database, so the additions are the same and the edition is made
  // afresh. A count of exactly three added names shows that nothing of the first edition was left
  // behind.
  Login();
  EXPECT_EQ(qel::GetAccObjectDBObjectNames().size(), qel::kBaseAccObjectNames.size() + 3);
  EXPECT_EQ(qel::GetTableNameByDBObjectName("OBJECT_DOU"), "O_DELO");
  EXPECT_EQ(Frame("OBJECT_DOU"), kEditionDouFrame);
  EXPECT_NE(ui::TryGetDBObjectSpec(Connection(), "OBJECT_OPERINFO"), nullptr);
  EXPECT_FALSE(MultiIpCheckRuns(Connection()));
}

// The edition of databases without the public-security addition takes that service's
// sections off the person and organisation cards of its connection.
TEST_F(CriminalPoliceEdition, WithoutThePublicSecurityAdditionItsSectionsLeaveTheCards) {
  // The sections differ by object: a person card loses YD, Dela and FMS but keeps A_TO, an
  // organisation card loses A_TO alone, and a thing card loses nothing. Other is a section that
  // has to stay on all three.
  struct TCase {
    const char* Object;
    std::vector<std::string> Gone;
    std::vector<std::string> Kept;
  } cases[] = {
      {"OBJECT_PERSON", {"YD", "Dela", "FMS"}, {"A_TO", "Other"}},
      {"OBJECT_ORGANIZATION", {"A_TO"}, {"YD", "Dela", "FMS", "Other"}},
      {"OBJECT_THING", {}, {"YD", "Dela", "FMS", "A_TO", "Other"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Object);
    std::unique_ptr<ui::TDataSet> dataSet = ui::CreateDataSet(Connection(), c.Object);
    // The form is made by hand with empty panels under the sections' names, and the event for a
    // prepared form is sent directly. The sections sit one level down, inside another panel, so
    // they have to be found by name below the root.
    ui::tCommonViewEditForm form(dataSet.get(), nullptr, ui::rcView);
    auto* panel = form.Root().Add(std::make_unique<ui::TPanel>("Sections"));
    for (const char* name : {"YD", "Dela", "FMS", "A_TO", "Other"}) panel->Add(std::make_unique<ui::TPanel>(name));
    ui::TDataChangeFormPreparedEvent built{dataSet.get(), nullptr, &form, ui::rcView};
    core::SendEvent(nullptr, ui::evDataChangeFormPrepared, &built);
    for (const std::string& name : c.Gone) EXPECT_EQ(form.FindComponent(name), nullptr) << name;
    for (const std::string& name : c.Kept) EXPECT_NE(form.FindComponent(name), nullptr) << name;
  }
}

// The descriptions of the criminal police's records, rendered from the edition's rules.
class CrimeDescriptions : public EditionsSession {
 protected:
  // Most records come in a full and a bare form. Information 1 has a date, a kind and a department
  // while 2 has just its number; file 1 has dates and a type while 2 again has just its number.
  // The code tables are filled so that codes can be shown as names.
  void SeedDatabase() override {
    using qel_test::InsertSql;
    using qel_test::SqlCode;
    using qel_test::SqlDate;
    using qel_test::SqlInt;
    using qel_test::SqlText;
    for (const std::string& sql : qel_test::DepartmentRows()) Exec(sql);
    Exec(InsertSql("S_VD_OPR", {{"КодВидаОИ", SqlInt(3)}, {"НазвВидаОИ", SqlText("Агентурная")}}));
    Exec(InsertSql("O_INFO", {{"КодОпИнф", SqlInt(1)}, {"КодОбъекта", SqlInt(1)}, {"Исход. N", SqlText("15")},
                              {"ДатаПолуч.", SqlDate("2026-03-01")}, {"КодВидаОИ", SqlInt(3)},
                              {"КодОМ", SqlCode("0101")}}));
    Exec(InsertSql("O_INFO", {{"КодОпИнф", SqlInt(2)}, {"КодОбъекта", SqlInt(2)}, {"Исход. N", SqlText("16")}}));
    Exec(InsertSql("SPR077", {{"КодВидаОПФ", SqlInt(4)}, {"Название", SqlText("Банда")}}));
    Exec(InsertSql("O_OPF", {{"КодОПФ", SqlInt(1)}, {"КодОбъекта", SqlInt(3)}, {"Название", SqlText("Северные")},
                             {"КодВидаОПФ", SqlInt(4)}, {"Числ-сть", SqlInt(5)}}));
    Exec(InsertSql("S_DOU", {{"КодТипаДОУ", SqlInt(5)}, {"НазвТипДОУ", SqlText("Разработка")}}));
    Exec(InsertSql("O_DELO", {{"КодДела", SqlInt(1)}, {"КодОбъекта", SqlInt(4)}, {"N дела", SqlText("7")},
                              {"ДатаРегист", SqlDate("2026-02-02")}, {"ДатаПрекр.", SqlDate("2026-03-01")},
                              {"КодТипаДОУ", SqlInt(5)}}));
    Exec(InsertSql("O_DELO", {{"КодДела", SqlInt(2)}, {"КодОбъекта", SqlInt(5)}, {"N дела", SqlText("8")}}));
    Exec(InsertSql("S_PSEVD", {{"ПонятиеАг", SqlInt(1)}, {"Название", SqlText("Рост")}}));
    Exec(InsertSql("S_TP_AG", {{"Особеннст.", SqlInt(10)}, {"ПонятиеАг", SqlInt(1)}, {"Название", SqlText("высокий")}}));
  }
  // The result of the call is dropped: a record without a description gives an empty text, which
  // then fails the comparison with a readable message.
  std::string Describe(const char* table, const char* key, std::int64_t value) {
    std::string text;
    ui::TryGetObjectDescription(Connection(), table, key, value, text);
    return text;
  }
};

// The full information row has number 15, the date 2026-03-01 and kind 3, and so reads "исх.N15,
// от 01.03.2026" with "Агентурная" as its kind. The bare rows show that the parts without a value
// vanish together with their labels. A feature is described with its concept: 10 belongs to
// concept 1, which gives "Рост: высокий". The name "o_opf" shows that case does not matter.
TEST_F(CrimeDescriptions, TheCrimePoliceRecordsDescribeThemselves) {
  struct TCase {
    const char* Table;
    const char* Key;
    std::int64_t Value;
    const char* Text;
  } cases[] = {
      {"O_INFO", "КодОпИнф", 1, "ОИ исх.N15, от 01.03.2026. Вид: Агентурная Отдел полиции № 1"},
      {"O_INFO", "КодОпИнф", 2, "ОИ исх.N16."},
      {"o_opf", "КодОПФ", 1, "ОПФ \"Северные\" Вид: Банда. Числ-ть: 5"},
      {"O_DELO", "КодДела", 1, "ДОУ N7 рег.от 02.02.2026 прекр. 01.03.2026, Разработка"},
      {"O_DELO", "КодДела", 2, "ДОУ N8"},
      {"S_TP_AG", "Особеннст.", 10, "Рост: высокий"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Describe(c.Table, c.Key, c.Value), c.Text) << c.Table << " " << c.Value;
  // Other tables are left to other rules.
  EXPECT_EQ(ui::GetObjectDescriptionRule("S_DOU"), nullptr);
  // Without the edition the rules go.
  connection_.reset();
  // The rules are looked up by table name without a connection, so a rule left behind after the
  // login would go on describing records for other databases.
  EXPECT_EQ(ui::GetObjectDescriptionRule("O_INFO"), nullptr);
}

// The link sections of an accounting-object card, made as a row command makes the card.
const char* const kEditionsPersonFrame = "{3DF6521E-B688-4FD6-ACBB-04CC656F1FA1}";

// Takes the session as a parameter, so the same card helpers can be laid over any of them. As the
// base class depends on that parameter, its members are reached through "this->" or the name of
// the session; a bare name would not be looked up there.
template <class Session>
class EditionsCardSession : public Session {
 protected:
  // The person's frame is registered before the session starts. It holds an empty
  // SectionListProperties panel, which gives the property sections, among them the covers, a place
  // on the card.
  void SetUp() override {
    ui::RegisterFrameResource(kEditionsPersonFrame, [](ui::TComponent& root) {
      root.Add(std::make_unique<ui::TPanel>("SectionListProperties"));
    });
    Session::SetUp();
  }
  // The reverse of SetUp: the session ends first, and the frame is withdrawn after nothing can
  // build a card from it any more.
  void TearDown() override {
    Session::TearDown();
    ui::UnRegisterFrameResource(kEditionsPersonFrame);
  }
  void SeedDatabase() override {
    using qel_test::InsertSql;
    using qel_test::SqlInt;
    using qel_test::SqlText;
    for (const std::string& sql : qel_test::RegionFixture()) this->Exec(sql);
    // The three tables get their object categories in the order of the list: O_INFO 17, O_OPF 18
    // and O_DELO 19.
    int category = 17;
    for (const char* table : {"O_INFO", "O_OPF", "O_DELO"})
      this->Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(category++)}, {"Таблица", SqlText(table)},
                                        {"НазвОбъект", SqlText(table)}, {"Твор.Падеж", SqlText(table)}}));
    this->Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(1)}, {"КатгОбъект", SqlInt(1)}}));
    this->Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(1)}, {"КодОбъекта", SqlInt(1)}, {"Фамилия", SqlText("Иванов")}}));
    // Pseudonyms 31 and 32 cover object 1, the person whose card is opened, and 33 covers object
    // 2. A section that did not filter by its card's object would show all three.
    for (int pseudonym : {31, 32})
      this->Exec(InsertSql("PSVD_COV", {{"КодПсевдн", SqlInt(pseudonym)}, {"КодОбъекта", SqlInt(1)}}));
    this->Exec(InsertSql("PSVD_COV", {{"КодПсевдн", SqlInt(33)}, {"КодОбъекта", SqlInt(2)}}));
  }
  // The dataset is kept in the fixture because the returned card works on it and must not outlive
  // it. A second call replaces the dataset, so a card from an earlier call has to be gone by then.
  std::unique_ptr<ui::tCommonViewEditForm> PersonCard() {
    person_ = ui::CreateDataSet(this->Connection(), "OBJECT_PERSON");
    person_->Open();
    return ui::CreateFormByCommand(*person_, nullptr, "", ui::rcModify);
  }
  // The pseudonyms whose covers the section shows.
  std::vector<std::int64_t> CoverRows(ui::TSection_Browser& section) {
    // The rows are not read from the section itself. A new dataset of the covers is given the
    // section's conditions before it is opened, so it returns what the section would show. Sorting
    // makes the result independent of the order of the rows.
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(this->Connection(), "PSVD_COV");
    ui::SectionPrepareDataSet(section, *rows);
    rows->Open();
    std::vector<std::int64_t> pseudonyms;
    for (rows->First(); !rows->Eof(); rows->Next()) pseudonyms.push_back(rows->FieldByName("КодПсевдн").AsInteger());
    std::sort(pseudonyms.begin(), pseudonyms.end());
    return pseudonyms;
  }
  // Holds the dataset behind the card that PersonCard returns.
  std::unique_ptr<ui::TDataSet> person_;
  // Makes its own dataset and card, both gone on return, and gives the captions in the order of
  // the sections on the card. The dataset is declared first, so the card is destroyed before it.
  // Without a card or a list the result is empty, which the callers check before they look
  // further.
  std::vector<std::string> LinkSectionCaptions() {
    std::unique_ptr<ui::TDataSet> person = ui::CreateDataSet(this->Connection(), "OBJECT_PERSON");
    person->Open();
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*person, nullptr, "", ui::rcModify);
    std::vector<std::string> captions;
    if (!card) return captions;
    // Only direct children that are browser sections count; anything else placed in the list is
    // passed over.
    if (ui::TComponent* list = card->FindComponent("SectionListLinks"))
      for (ui::TComponent* child : list->Children())
        if (auto* section = dynamic_cast<ui::TSection_Browser*>(child)) captions.push_back(section->Caption);
    return captions;
  }
};

class CrimeLinkSections : public EditionsCardSession<EditionsSession> {};
// The dictionary has no additions, so there is no criminal-police edition here. The client still
// asks for the feature, so the difference from CrimeLinkSections lies in the database alone.
class PlainLinkSections : public EditionsCardSession<EditionsSession> {
 protected:
  std::vector<std::string> Additions() const override { return {}; }
};

TEST_F(CrimeLinkSections, ACardOfTheEditionsConnectionEndsWithTheCrimePoliceSections) {
  const std::vector<std::string> captions = LinkSectionCaptions();
  // More than three captions are needed for two reasons: the subtraction below stays inside the
  // vector, and at least one ordinary section has to stand before the three of the edition.
  ASSERT_GT(captions.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(captions.end() - 3, captions.end()),
            (std::vector<std::string>{"Оперинформация", "ОПФ", "ДОУ"}));
}

TEST_F(PlainLinkSections, ACardOfAnotherDatabaseHasNone) {
  const std::vector<std::string> captions = LinkSectionCaptions();
  // An empty list would satisfy the search below without proving anything, so the card must have
  // some link sections first.
  ASSERT_FALSE(captions.empty());
  for (const char* crime : {"Оперинформация", "ОПФ", "ДОУ"})
    EXPECT_EQ(std::find(captions.begin(), captions.end(), crime), captions.end()) << crime;
}

TEST_F(CrimeLinkSections, PersonCardsShowTheCoversOfTheirObjectAndThingCardsNone) {
  std::unique_ptr<ui::tCommonViewEditForm> card = PersonCard();
  ASSERT_NE(card, nullptr);
  auto* cover = card->FindComponentAs<ui::TSection_Browser>("Section_PSVD_COV");
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(cover->Caption, "Прикрытие");
  EXPECT_EQ(cover->LayoutKind(), qel::kCoverSectionLayoutKind);
  // The section is found by its component name, and then its rows are checked: 33 belongs to
  // another object and must not appear.
  EXPECT_EQ(CoverRows(*cover), (std::vector<std::int64_t>{31, 32}));

  // The section collection of a thing card adds nothing.
  std::unique_ptr<ui::TDataSet> thing = ui::CreateDataSet(Connection(), "OBJECT_THING");
  // The card of a thing is built by hand, with no rows and an empty list, and the collecting event
  // is sent directly. Whatever a handler adds would appear as a child of the list.
  ui::tCommonViewEditForm thingCard(thing.get(), nullptr, ui::rcView);
  auto* list = thingCard.Root().Add(std::make_unique<ui::TPanel>("SectionListProperties"));
  qel::TEvent_CollectPropertySections collect{&thingCard, list};
  core::SendEvent(nullptr, qel::evCollectPropertySections, &collect);
  EXPECT_TRUE(list->Children().empty());
}

// The covers belong to the objects a pseudonym can cover: persons, organisations, addresses
// and groups; other accounting objects collect no cover section.
TEST_F(CrimeLinkSections, OnlyPersonsOrganisationsAddressesAndGroupsCollectTheCoverSection) {
  // A group is OBJECT_OPF, one of the edition's own objects that can itself be covered. The other
  // two, OBJECT_OPERINFO and OBJECT_DOU, cannot.
  const struct {
    const char* Object;
    bool Covered;
  } cases[] = {
      {"OBJECT_PERSON", true}, {"OBJECT_ORGANIZATION", true}, {"OBJECT_ADDRESS", true},
      {"OBJECT_OPF", true},    {"OBJECT_THING", false},       {"OBJECT_OPERINFO", false},
      {"OBJECT_DOU", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Object);
    std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), c.Object);
    ui::tCommonViewEditForm card(data.get(), nullptr, ui::rcView);
    auto* list = card.Root().Add(std::make_unique<ui::TPanel>("SectionListProperties"));
    qel::TEvent_CollectPropertySections collect{&card, list};
    core::SendEvent(nullptr, qel::evCollectPropertySections, &collect);
    std::vector<std::string> captions;
    for (ui::TComponent* child : list->Children())
      if (auto* section = dynamic_cast<ui::TSection_Browser*>(child)) captions.push_back(section->Caption);
    // The sections are counted by caption, so a covered object must get exactly one cover section,
    // not merely some. Other property sections may be present without disturbing the result.
    EXPECT_EQ(std::count(captions.begin(), captions.end(), "Прикрытие"), c.Covered ? 1 : 0);
  }
}

TEST_F(PlainLinkSections, APersonCardOfAnotherDatabaseHasNoCoverSection) {
  std::unique_ptr<ui::tCommonViewEditForm> card = PersonCard();
  // Without this check a card that could not be made would be followed through a null pointer.
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->FindComponent("Section_PSVD_COV"), nullptr);
}

// A pseudonym's feature is chosen within the agent's concept asked first.
class PseudonymFeatureChoice : public EditionsSession {
 protected:
  // Concept 1 has the features 10 and 11, and concept 2 has 20, so the list offered tells which
  // concept limited it, or that none did. The trailing underscore is needed because "concept" is a
  // keyword from C++20 on.
  void SeedDatabase() override {
    using qel_test::InsertSql;
    using qel_test::SqlInt;
    using qel_test::SqlText;
    for (int concept_ : {1, 2})
      Exec(InsertSql("S_PSEVD", {{"ПонятиеАг", SqlInt(concept_)}, {"Название", SqlText("Понятие")}}));
    for (const auto& [feature, concept_] : {std::pair{10, 1}, std::pair{11, 1}, std::pair{20, 2}})
      Exec(InsertSql("S_TP_AG", {{"Особеннст.", SqlInt(feature)}, {"ПонятиеАг", SqlInt(concept_)}}));
  }
  // A card of the table with one choice of its feature field, on the given connection.
  ui::TDBObjectChoice* FeatureChoice(ui::TDravoConnection& connection, const std::string& table) {
    // Each call replaces the form of the call before it, which destroys that form's choice. A
    // pointer returned earlier must not be used after the next call.
    form_ = std::make_unique<ui::TForm>("Card");
    auto* holder = form_->Root().Add(std::make_unique<ui::TDataSetComponent>("DataSet_Card"));
    holder->SetDataSet(ui::CreateDataSetSelector(connection, table, {}, {}));
    // The parts are joined by names and not by pointers: the choice names the data source, and the
    // source names the dataset component. All of them have to be in the same form, and the names
    // must match exactly.
    auto* source = form_->Root().Add(std::make_unique<ui::TDataSourceComponent>("DataSource_Card"));
    source->DataSetName = "DataSet_Card";
    auto choice = std::make_unique<ui::TDBObjectChoice>("DBEditFrame_Feature");
    choice->DataSourceName = "DataSource_Card";
    choice->FieldName = "Особеннст.";
    choice->TableName = "S_TP_AG";
    choice->KeyField = "Особеннст.";
    choice->Caption = "&Особенность";
    ui::TDBObjectChoice* placed = form_->Root().Add(std::move(choice));
    placed->ResetControl();
    // The form owns the choice; the caller gets a plain pointer that lasts as long as form_ keeps
    // this form.
    return placed;
  }
  // The features the choice's list offers (the list is then cancelled).
  std::vector<std::int64_t> Offered(ui::TDBObjectChoice& choice) {
    // The expected prompt is entered before the click, because the click runs the modal form to
    // its end. The keys are gathered inside the answer, while the list still exists. As the list
    // is cancelled, the click may end in EAbort, which is expected here and swallowed; other
    // exceptions go through to the test.
    std::vector<std::int64_t> keys;
    port_->Expect(ui::TPromptKind::ModalForm, choice.Caption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                    ui::TDataSet& rows = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                    for (rows.First(); !rows.Eof(); rows.Next()) keys.push_back(rows.FieldByName("Особеннст.").AsInteger());
                  }));
    try {
      choice.EllipsisClick();
    } catch (const ui::EAbort&) {
    }
    return keys;
  }
  // To be called before Offered, since the concept is asked before the list of features. The
  // answer moves the cursor to the wanted concept and confirms, so the current row is the choice;
  // the loop also stops at the end if the concept is not there.
  void AnswerConcept(int concept_) {
    port_->Expect(ui::TPromptKind::ModalForm, qel::kPseudonymFeatureConceptCaption,
                  ui::TScriptedAnswer::Form(ui::mrOk, [concept_](ui::TForm& form) {
                    ui::TDataSet& concepts = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                    for (concepts.First(); !concepts.Eof() && concepts.FieldByName("ПонятиеАг").AsInteger() != concept_;)
                      concepts.Next();
                  }));
  }
  // Keeps the card alive between FeatureChoice and the clicks on its choice.
  std::unique_ptr<ui::TForm> form_;
};

TEST_F(PseudonymFeatureChoice, TheFeaturesOfTheConceptChosenFirstAreOffered) {
  ui::TDBObjectChoice* choice = FeatureChoice(Connection(), "PSVD_OSB");
  AnswerConcept(1);
  // Both rounds use the same choice: first concept 1 with 10 and 11, then concept 2 with 20. The
  // second shows that the concept is asked anew and that the limit of the first round does not
  // remain.
  EXPECT_EQ(Offered(*choice), (std::vector<std::int64_t>{10, 11}));
  AnswerConcept(2);
  EXPECT_EQ(Offered(*choice), (std::vector<std::int64_t>{20}));

  // A cancelled concept opens no list.
  port_->Expect(ui::TPromptKind::ModalForm, qel::kPseudonymFeatureConceptCaption,
                ui::TScriptedAnswer::Button(ui::mrCancel));
  // The cancel travels out of the click as EAbort, which is why Offered is not used here: it would
  // swallow the exception. No list of features is announced to the port, and the empty problem
  // report that follows confirms that none was opened.
  EXPECT_THROW(choice->EllipsisClick(), ui::EAbort);
  EXPECT_EQ(port_->Problems(), "");

  // Another connection, or another table's choice, is not asked for a concept.
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> plain = OtherLogin(false);
  // No concept is announced for these two calls, and all three features are offered. The first
  // differs from the limited case by its connection, the second by the table of its card, so the
  // edition has to check both. Each call replaces form_, so the earlier choice is no longer valid.
  EXPECT_EQ(Offered(*FeatureChoice(*plain, "PSVD_OSB")), (std::vector<std::int64_t>{10, 11, 20}));
  EXPECT_EQ(Offered(*FeatureChoice(Connection(), "S_TP_AG")), (std::vector<std::int64_t>{10, 11, 20}));
  EXPECT_EQ(port_->Problems(), "");
}

// Two databases in one process: the criminal police's, which also uses the public-security
// addition (so it gets the criminal-police edition alone), and a plain one, which uses
// neither (so it gets only the edition without public-security police). Each connection
// gets its own edition's behaviour, and closing either leaves the other's working.
const char* const kTwoEditionsFactory = "two edition databases";

// The inherited session holds the criminal police's database, and plain_ the other one. Both
// clients ask for the editions' feature, so the different behaviour comes from the dictionaries of
// the two databases.
class TwoEditionDatabases : public EditionsSession {
 protected:
  std::vector<std::string> Additions() const override {
    return {qel::kSchemaAdditionCriminalPolice, qel::kSchemaAdditionPublicSecurityPolice};
  }
  // The inherited login comes first, then the second database is made with its own dictionary,
  // then the factory that can serve both, and last the plain login, which needs that factory.
  void SetUp() override {
    EditionsSession::SetUp();
    // A fatal check ends just the function it stands in, so a failure inside the inherited SetUp
    // would otherwise run on into the steps below.
    if (HasFatalFailure()) return;
    // mkdtemp writes the folder's real name over the X characters, so the pattern has to be a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/nax_qel_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    plainDir_ = pattern;
    // The session's dictionary without its additions, made by nax_dbinit as the session's is.
    nlohmann::json plainDictionary = nlohmann::json::parse(DictionaryText());
    plainDictionary.erase("additions");
    const std::string plainText = plainDictionary.dump();
    const std::string plainDictionaryFile = plainDir_ + "/dictionary.json";
    // The stream is a temporary that is closed at the end of this statement, so the dictionary is
    // fully written before Dbinit reads it.
    std::ofstream(plainDictionaryFile) << plainText;
    // Dbinit takes no dictionary argument, so the member is pointed at the plain file for the two
    // calls and then set back. The setting back stands before the failure check, so it happens
    // even when one of the calls has failed.
    const std::string editionDictionaryFile = dictionary_;
    dictionary_ = plainDictionaryFile;
    Dbinit("", "", plainDir_ + "/nax.db");
    Dbinit(std::string("--add-account ") + qel_test::kQelLogin + " --level 0",
           std::string(qel_test::kQelPassword) + "\n", plainDir_ + "/nax.db");
    dictionary_ = editionDictionaryFile;
    if (HasFatalFailure()) return;
    // The factory registered last serves every login; it tells the databases by folder.
    const std::string plainDir = plainDir_;
    // Local copies are taken for the factory. Captured by "=", a member would be reached through
    // the fixture's pointer and could change or vanish, while these values are copied into the
    // lambda.
    const std::string editionDb = db_;
    const std::string editionText = DictionaryText();
    mw::RegisterEmbeddedServerFactory(kTwoEditionsFactory, [=](const mw::TEmbeddedServerParams& params) {
      // PlainLogin passes the plain folder as its first path; any other folder is taken for the
      // session's database. The inherited Login comes through here too when the test opens the
      // criminal police's database again.
      const bool plain = params.FirstPath == plainDir;
      appserver::TAppServerSettings settings;
      settings.Engine.DatabasePath = plain ? plainDir + "/nax.db" : editionDb;
      // The database file and the dictionary are chosen by the same flag and have to match,
      // because the additions in the dictionary are what decides the editions.
      settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(plain ? plainText : editionText);
      return std::unique_ptr<mw::IEmbeddedServer>(
          std::make_unique<mwclient_test::TInProcessServer>(std::make_shared<appserver::TAppServer>(settings)));
    });
    PlainLogin();
  }
  // The plain connection is closed before the factory that made its server is withdrawn and before
  // its folder is deleted. The path is empty if SetUp stopped early, and then there is nothing to
  // remove; the error code keeps a failed removal from throwing.
  void TearDown() override {
    plain_.reset();
    mw::UnregisterEmbeddedServerFactory(kTwoEditionsFactory);
    EditionsSession::TearDown();
    std::error_code ec;
    if (!plainDir_.empty()) std::filesystem::remove_all(plainDir_, ec);
  }
  // Called again after plain_ has been closed, it opens the same database anew. The feature is
  // asked for here as well, so a missing criminal-police edition is due to the dictionary and not
  // to the login.
  void PlainLogin() {
    plain_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(plainDir_, plainDir_, plainDir_, "nax-kbmmw-service.jar");
    plain_->set_Param("Schema", "NAX");
    plain_->set_Param(ui::kParamDBFeatures, qel::kFeatureDBSpecificity);
    plain_->GetAuthorization()->SetLoginAndPassword(qel_test::kQelLogin, qel_test::kQelPassword);
    plain_->Connect();
  }

  // The public-security sections a person card of the connection keeps once it is built.
  static std::vector<std::string> PersonSectionsKept(ui::TDravoConnection& connection) {
    // The card is built by hand with three empty panels, and the event for a prepared form is sent
    // for it. The names still found afterwards are the result, in the order of the list, so an
    // empty result means that all three were taken off.
    std::unique_ptr<ui::TDataSet> dataSet = ui::CreateDataSet(connection, "OBJECT_PERSON");
    ui::tCommonViewEditForm form(dataSet.get(), nullptr, ui::rcView);
    auto* panel = form.Root().Add(std::make_unique<ui::TPanel>("Sections"));
    for (const char* name : {"YD", "Dela", "FMS"}) panel->Add(std::make_unique<ui::TPanel>(name));
    ui::TDataChangeFormPreparedEvent built{dataSet.get(), nullptr, &form, ui::rcView};
    core::SendEvent(nullptr, ui::evDataChangeFormPrepared, &built);
    std::vector<std::string> kept;
    for (const char* name : {"YD", "Dela", "FMS"})
      if (form.FindComponent(name)) kept.emplace_back(name);
    return kept;
  }
  // True if the controller of a control-date record carries the edition's date validator, found by
  // its type among the others.
  static bool ChecksControlDates(ui::TDravoConnection& connection) {
    std::unique_ptr<ui::TDataSet> control = ui::CreateDataSet(connection, "OI_D_KNT");
    for (const auto& validator : ui::CreateRecordController(*control).Validators())
      if (dynamic_cast<const qel::TFVDatesRelatedToOperInfoDate*>(validator.get())) return true;
    return false;
  }
  // Everything the criminal-police edition answers for its own connection.
  void ExpectCriminalPolice(ui::TDravoConnection& connection) {
    // All the questions here name the connection or one of its datasets. Frame and the list of
    // object names do not, so the test checks those separately after a connection is closed.
    EXPECT_NE(qel::FindDBSpecificityHandler(connection, qel::kCriminalPoliceEdition), nullptr);
    EXPECT_EQ(qel::FindDBSpecificityHandler(connection, qel::kNotPublicSecurityPoliceEdition), nullptr);
    EXPECT_FALSE(MultiIpCheckRuns(connection));
    EXPECT_FALSE(ReportReasonAsked(connection));
    std::unique_ptr<ui::TDataSet> person = ui::CreateDataSet(connection, "OBJECT_PERSON");
    EXPECT_FALSE(DataChangeReasonAsked(*person));
    EXPECT_EQ(qel::GetCrimeColouringRequestFiles(*connection.DBLink()),
              std::vector<std::string>{qel::kCriminalPoliceRequestFile});
    EXPECT_EQ(qel::CriminalPoliceFrameId(connection, "OBJECT_DOU"), kEditionDouFrame);
    EXPECT_NE(ui::TryGetDBObjectSpec(connection, "OBJECT_DOU"), nullptr);
    EXPECT_TRUE(ChecksControlDates(connection));
    // This database uses the public-security addition, so the edition that removes the sections is
    // not made and all three stay.
    EXPECT_EQ(PersonSectionsKept(connection), (std::vector<std::string>{"YD", "Dela", "FMS"}));
  }
  // The plain database: none of the criminal police's answers, the public-security
  // sections gone from its person cards.
  void ExpectPlain(ui::TDravoConnection& connection) {
    EXPECT_EQ(qel::FindDBSpecificityHandler(connection, qel::kCriminalPoliceEdition), nullptr);
    EXPECT_NE(qel::FindDBSpecificityHandler(connection, qel::kNotPublicSecurityPoliceEdition), nullptr);
    EXPECT_FALSE(qel::IsDBOfCriminalPolice(connection));
    EXPECT_TRUE(MultiIpCheckRuns(connection));
    EXPECT_TRUE(ReportReasonAsked(connection));
    std::unique_ptr<ui::TDataSet> person = ui::CreateDataSet(connection, "OBJECT_PERSON");
    EXPECT_TRUE(DataChangeReasonAsked(*person));
    EXPECT_TRUE(qel::GetCrimeColouringRequestFiles(*connection.DBLink()).empty());
    EXPECT_EQ(qel::CriminalPoliceFrameId(connection, "OBJECT_DOU"), "");
    EXPECT_EQ(ui::TryGetDBObjectSpec(connection, "OBJECT_DOU"), nullptr);
    EXPECT_FALSE(ChecksControlDates(connection));
    EXPECT_EQ(PersonSectionsKept(connection), std::vector<std::string>{});
  }

  std::string plainDir_;
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> plain_;
};

TEST_F(TwoEditionDatabases, EachConnectionGetsItsOwnEditionAndOutlivesTheOther) {
  // plain_ is set by the last step of SetUp and is dereferenced below, so the test cannot go on
  // without it.
  ASSERT_NE(plain_, nullptr);
  {
    SCOPED_TRACE("both open");
    ExpectCriminalPolice(Connection());
    ExpectPlain(*plain_);
  }
  {
    SCOPED_TRACE("the plain database closed");
    plain_.reset();
    ExpectCriminalPolice(Connection());
    // With the plain database closed, the answers shared by the process must still be there. The
    // plain connection's edition may take away its own handlers but none of the other's.
    EXPECT_EQ(Frame("OBJECT_DOU"), kEditionDouFrame);
    EXPECT_EQ(qel::GetAccObjectDBObjectNames().size(), qel::kBaseAccObjectNames.size() + 3);
  }
  {
    SCOPED_TRACE("the criminal police's closed, the plain one open again");
    // The plain database is opened before the other is closed, so its edition is alive while the
    // criminal police's removes itself. The checks then show both halves: the plain connection
    // works on, and the frame, the object names and the table lookup have lost what the closed
    // edition had added.
    PlainLogin();
    connection_.reset();
    ExpectPlain(*plain_);
    EXPECT_EQ(Frame("OBJECT_DOU"), "");
    EXPECT_EQ(qel::GetAccObjectDBObjectNames().size(), qel::kBaseAccObjectNames.size());
    EXPECT_ANY_THROW(qel::GetTableNameByDBObjectName("OBJECT_DOU"));
  }
  {
    SCOPED_TRACE("the criminal police's open again beside it");
    // The criminal police's edition is made a second time next to a living plain one, this time
    // through the shared factory. Both sets of checks run again, so the order of opening is shown
    // not to matter.
    Login();
    ExpectCriminalPolice(Connection());
    ExpectPlain(*plain_);
  }
}

}  // namespace
