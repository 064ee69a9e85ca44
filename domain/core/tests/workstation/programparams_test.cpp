// The local program parameters of the workstation (PARAMS in the local database) and the
// project parameters kept at the workstation ("STATION").
#include "qel/core/programparams.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "dataschema/projparams.h"
#include "ui/projparams.h"
#include "workstation_session.h"

namespace {

// Runs the parameter provider against a real SQLite file in a fresh temporary folder, then reaches
// the same store through the project parameters of a signed-in session. The first tests write with
// SetParam and DeleteParam, read with TryGetParam, and turn to plain SQL where the provider's
// answer hides the row's state. TearDown releases the provider before deleting the folder, so the
// database is not removed under an open connection. The later tests go through LoadProjParams and
// change workstation by changing the data folder.
class ProgramParams : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/nax_params_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    station_.Use(dir_);
  }
  void TearDown() override {
    qel::ReleaseProgramParamProviders();
    std::error_code ec;
    // The overload with an error code does not throw when the removal fails, so TearDown still
    // completes.
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
  // Restores the previous XDG_DATA_HOME in its destructor, which runs after TearDown.
  qel_test::TStationFolder station_;
};

TEST_F(ProgramParams, SetGetAndDeleteKeepTheRowAndItsModifiedMark) {
  auto provider = qel::GetProgramParamProvider();
  core::Variant value;
  EXPECT_FALSE(provider->TryGetParam("CU.a", value));

  provider->SetParam("CU.a", core::Variant("первое"));
  provider->SetParam("CU.a", core::Variant("второе"));  // the same row, updated
  ASSERT_TRUE(provider->TryGetParam("CU.a", value));
  EXPECT_EQ(value.AsString(), "второе");
  // sqlite3_changes reports the connection's last write. The TryGetParam in between only reads, so
  // the 1 belongs to the second SetParam.
  EXPECT_EQ(sqlite3_changes(provider->Connection()), 1);

  // A row a download wrote (unmodified) becomes modified by a local change.
  dataschema::ExecSql(provider->Connection(), "UPDATE PARAMS SET Modified = 0");
  provider->SetParam("CU.a", core::Variant("третье"));

  provider->DeleteParam("CU.a");
  EXPECT_FALSE(provider->TryGetParam("CU.a", value)) << "a deleted key answers false";
  provider->SetParam("empty", core::Variant(""));
  EXPECT_FALSE(provider->TryGetParam("empty", value)) << "an empty value answers false";

  // TryGetParam answers false for a deleted row and for a missing one alike, so only a direct
  // query can tell them apart.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(provider->Connection(),
                               "SELECT StrValue IS NULL, BinValue IS NULL, Modified, "
                               "(SELECT COUNT(*) FROM PARAMS) FROM PARAMS WHERE Key = 'CU.a'",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW) << "the deleted row stays so that the deletion roams";
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  EXPECT_EQ(sqlite3_column_int(stmt, 1), 1);
  EXPECT_EQ(sqlite3_column_int(stmt, 2), 1);
  // Two rows in all: "CU.a", written three times and then deleted, and "empty".
  EXPECT_EQ(sqlite3_column_int(stmt, 3), 2);
  sqlite3_finalize(stmt);

  // The file is the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "/nax/local.db").c_str(), &st), 0);
  // The mask drops the file type bits of st_mode; 0600 is read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProgramParams, ValuesWithQuotesAreBoundNotWritten) {
  auto provider = qel::GetProgramParamProvider();
  // Pasted into the SQL text, this key would close its literal and make the condition true for
  // other rows too. "CU.y" is there to show that a neighbouring row keeps its own value.
  const std::string key = "CU.x' OR '1'='1";
  provider->SetParam(key, core::Variant("a'b\"c"));
  provider->SetParam("CU.y", core::Variant("другое"));
  core::Variant value;
  ASSERT_TRUE(provider->TryGetParam(key, value));
  EXPECT_EQ(value.AsString(), "a'b\"c");
  ASSERT_TRUE(provider->TryGetParam("CU.y", value));
  EXPECT_EQ(value.AsString(), "другое");
}

TEST_F(ProgramParams, EachThreadHasItsOwnProviderAndAReleaseOpensAgain) {
  auto mine = qel::GetProgramParamProvider();
  EXPECT_EQ(qel::GetProgramParamProvider(), mine);
  std::shared_ptr<qel::TProgramParamProvider> other;
  // The join ends the thread before the comparison, and the shared pointer keeps its provider
  // alive, so the two addresses are of two living objects.
  std::thread([&other] { other = qel::GetProgramParamProvider(); }).join();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, mine);

  mine->SetParam("k", core::Variant("v"));
  qel::ReleaseProgramParamProviders();
  auto fresh = qel::GetProgramParamProvider();
  // The old provider is still held by "mine", so its address cannot be reused and a different
  // pointer proves a new object.
  EXPECT_NE(fresh, mine);
  core::Variant value;
  ASSERT_TRUE(fresh->TryGetParam("k", value)) << "the local database survives the program";
  EXPECT_EQ(value.AsString(), "v");
}

// "СтрочБуквы" lives at the workstation: what one connection stores, the next connection on
// that workstation reads; another workstation folder reads the default.
class StationParams : public qel_test::WorkstationSession {
 protected:
  // Drops the settings roaming that the base fixture asks for, leaving the workstation's own store
  // to be tested.
  std::string ClientDBFeatures() const override { return {}; }
};

TEST_F(StationParams, LowerCaseLettersStayWithTheWorkstation) {
  SignIn();
  {
    auto storage = ui::LoadProjParams(Connection());
    EXPECT_TRUE(storage->Get(dataschema::kProjParamLowerCaseLetters).AsBoolean()) << "the default";
    storage->Tuner().StoreValue(dataschema::kProjParamLowerCaseLetters, core::Variant(false));
  }
  // The Boolean false is kept as the text "0". LocalRow reads station "a" over a connection of its
  // own, so the value must already be committed.
  EXPECT_EQ(LocalRow(dataschema::kProjParamLowerCaseLetters).Value, std::optional<std::string>("0"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("SETTINGS") + "\" WHERE \"" +
                   qel_test::NativeField("SETTINGS", "КлючНастр") + "\" = 'СтрочБуквы'"),
            "0")
      << "nothing goes to the database's settings";

  qel::ReleaseProgramParamProviders();  // as after a restart
  SignIn();
  EXPECT_FALSE(ui::LoadProjParams(Connection())->Get(dataschema::kProjParamLowerCaseLetters).AsBoolean());

  // The new folder's database has no row for the parameter, so the default true comes back
  // although station "a" holds "0".
  UseStation("b");
  SignIn();
  EXPECT_TRUE(ui::LoadProjParams(Connection())->Get(dataschema::kProjParamLowerCaseLetters).AsBoolean());
}

TEST_F(StationParams, AStoredTextThatIsNoBooleanIsRefusedByName) {
  // The provider stores any text; the value is refused only when the project parameters are
  // loaded. SignIn stands outside the try block because it has to succeed.
  qel::GetProgramParamProvider()->SetParam(dataschema::kProjParamLowerCaseLetters, core::Variant("abc"));
  SignIn();
  try {
    ui::LoadProjParams(Connection());
    FAIL() << "a value that is no Boolean must be refused";
  } catch (const dataschema::EProjParamError& e) {
    EXPECT_NE(std::string(e.what()).find("СтрочБуквы"), std::string::npos) << e.what();
  }
}

}  // namespace
