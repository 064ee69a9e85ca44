// nax_dbinit --region N, run as a child process: the region id goes into SETTINGS and the
// sequences of the common tables (S_TABLES rows with a TAB_ALG row of algorithm 35) are put
// into the region's band of key numbers; a sequence already in the band keeps its count,
// other sequences are not touched, and a region that is no whole number is refused.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "dataschema/builtin_schema.h"
#include "dataschema/sqlitedb.h"

namespace {

std::string ReadRegionFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DbInitRegion : public ::testing::Test {
 protected:
  DbInitRegion() {
    char pattern[] = "/tmp/nax_dbinit_region_XXXXXX";
    dir_ = mkdtemp(pattern);
    db_ = dir_ + "/nax.db";
  }
  ~DbInitRegion() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The compiled-in dictionary (it holds the table list and its algorithms) with three
  // tables' sequences, as one file in the dictionary's text form.
  std::string WriteDictionary() {
    nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
    d["sequences"] = nlohmann::json::parse(
        R"([{"name": "SEQ_O_LICO"}, {"name": "SEQ_O_SOBIT"}, {"name": "SEQ_O_ORGANZ", "start": 16000100}])");
    const std::string path = dir_ + "/dictionary.json";
    std::ofstream(path) << d.dump();
    return path;
  }

  int Run(const std::vector<std::string>& args) {
    std::string command = "cd '" + dir_ + "' && '" NAX_DBINIT_PATH "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >out.txt 2>err.txt </dev/null";
    const int status = std::system(command.c_str());
    Out = ReadRegionFile(dir_ + "/out.txt");
    Err = ReadRegionFile(dir_ + "/err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void Exec(const std::string& sql) {
    dataschema::SqliteDb db = dataschema::OpenDatabase(db_, dataschema::TOpenMode::Existing);
    dataschema::ExecSql(db.get(), sql);
  }
  std::string Scalar(const std::string& sql) {
    dataschema::SqliteDb db = dataschema::OpenDatabase(db_, dataschema::TOpenMode::ReadOnly);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr);
    std::string value = "<no row>";
    if (s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
      value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return value;
  }
  std::string Next(const std::string& sequence) {
    return Scalar("SELECT NEXT_VALUE FROM NAX_SEQUENCES WHERE NAME = '" + sequence + "'");
  }
  std::string RegionSetting() { return Scalar("SELECT ZNACHTEKST FROM SETTINGS WHERE KLYUCHNASTR = 'nax.region_id'"); }

  // O_LICO and O_ORGANZ are common tables (algorithm 35), O_SOBIT has another algorithm.
  void SeedCommonTables() {
    Exec(
        "INSERT INTO S_TABLES(KODTABLITSY, TABLITSA) VALUES (1, 'O_LICO'), (2, 'O_SOBIT'), (4, 'O_ORGANZ');"
        "INSERT INTO TAB_ALG(KODTABLITSY, KODALG) VALUES (1, 33), (1, 35), (2, 34), (4, 35);");
  }

  std::string dir_, db_, Out, Err;
};

TEST_F(DbInitRegion, CommonTablesMoveIntoTheRegionsBandOnce) {
  const std::string dictionary = WriteDictionary();
  ASSERT_EQ(Run({"--dict", dictionary, db_}), 0) << Err;
  SeedCommonTables();

  ASSERT_EQ(Run({"--dict", dictionary, "--region", "16", db_}), 0) << Err;
  EXPECT_EQ(RegionSetting(), "16");
  EXPECT_EQ(Next("SEQ_O_LICO"), "16000000");
  EXPECT_EQ(Next("SEQ_O_ORGANZ"), "16000100") << "already in the band";
  EXPECT_EQ(Next("SEQ_O_SOBIT"), "1") << "not a common table";
  EXPECT_NE(Out.find("SEQ_O_LICO"), std::string::npos) << Out;

  // A second run keeps the counts the sequences reached.
  Exec("UPDATE NAX_SEQUENCES SET NEXT_VALUE = 16000042 WHERE NAME = 'SEQ_O_LICO'");
  ASSERT_EQ(Run({"--dict", dictionary, "--region", "16", db_}), 0) << Err;
  EXPECT_EQ(Next("SEQ_O_LICO"), "16000042");
  EXPECT_EQ(Next("SEQ_O_ORGANZ"), "16000100");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SETTINGS WHERE KLYUCHNASTR = 'nax.region_id'"), "1");

  // Region 0 draws from 1 .. 999 999; its upper end belongs to it, the next number not.
  Exec("UPDATE NAX_SEQUENCES SET NEXT_VALUE = 999999 WHERE NAME = 'SEQ_O_ORGANZ'");
  ASSERT_EQ(Run({"--dict", dictionary, "--region", "0", db_}), 0) << Err;
  EXPECT_EQ(RegionSetting(), "0");
  EXPECT_EQ(Next("SEQ_O_LICO"), "1");
  EXPECT_EQ(Next("SEQ_O_ORGANZ"), "999999");
  Exec("UPDATE NAX_SEQUENCES SET NEXT_VALUE = 1000000 WHERE NAME = 'SEQ_O_ORGANZ'");
  ASSERT_EQ(Run({"--dict", dictionary, "--region", "0", db_}), 0) << Err;
  EXPECT_EQ(Next("SEQ_O_ORGANZ"), "1");
}

TEST_F(DbInitRegion, DictionaryWithoutTheTableListOnlyWritesTheSetting) {
  ASSERT_EQ(Run({"--region", "16", db_}), 0) << Err;
  EXPECT_EQ(RegionSetting(), "16");
  ASSERT_EQ(Run({"--region", "17", db_}), 0) << Err;
  EXPECT_EQ(RegionSetting(), "17");
}

TEST_F(DbInitRegion, RegionThatIsNoWholeNumberIsRefused) {
  for (const std::string region : {"16x", "-1", "+16", " 16", "1.5", "", "99999999999999999999"}) {
    EXPECT_EQ(Run({"--region", region, db_}), 64) << '"' << region << '"';
    EXPECT_EQ(Err.rfind("nax_dbinit: ", 0), 0u) << Err;
  }
  EXPECT_FALSE(std::filesystem::exists(db_));
  EXPECT_EQ(Run({"--engine", "pg", "--region", "16", "dbname=nax"}), 64);
  EXPECT_NE(Err.find("--region"), std::string::npos) << Err;
}

}  // namespace
