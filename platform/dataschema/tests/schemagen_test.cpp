// The schema generator as the build runs it, on dictionary folders of the tests' own, and
// the folder reader behind it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "core/exceptions.h"
#include "dataschema/schemasource.h"

namespace dataschema {
namespace {

namespace fs = std::filesystem;

class SchemaGen : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nax_schemagen_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    lock_ = dir_ + "/dictionary.lock";
    fs::create_directories(dir_ + "/schema/tables");
    Head("1.0");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream out(dir_ + "/schema/" + name, std::ios::binary | std::ios::trunc);
    out << text;
  }
  void Head(const std::string& version, const std::string& upgrades = "[]") {
    Write("dictionary.json", R"({"schema": "NAX", "version": ")" + version + R"(", "upgrades": )" + upgrades + "}");
  }
  // Runs nax_schemagen; its error output in err_.
  int Generate() { return Run({dir_ + "/schema", lock_, dir_ + "/out.cpp"}); }
  int WriteLock() { return Run({"--write-lock", dir_ + "/schema", lock_}); }
  int Run(const std::vector<std::string>& args) {
    test_support::TChildProcess process(NAX_SCHEMAGEN_PATH, dir_, "gen", args);
    int rc = process.Wait();
    err_ = process.Err;
    return rc;
  }

  std::string dir_, lock_, err_;
};

const char* const kCases = R"({"name": "ДЕЛА", "fields": [
    {"name": "N дела", "type": "STRING", "size": 20}, {"name": "Сумма", "type": "FLOAT"}, {"name": "N-дела", "type": "INTEGER"}]})";

// Two fields whose names give one column name: the build step fails naming both, until
// the dictionary gives one of them its own native name.
TEST_F(SchemaGen, CollisionWithoutNativeNameFailsNamingBothFields) {
  Write("tables/ДЕЛА.json", kCases);
  EXPECT_EQ(WriteLock(), 1);
  EXPECT_NE(err_.find(R"(поля "N дела" и "N-дела" получают одно имя колонки "N_DELA")"), std::string::npos) << err_;
  EXPECT_EQ(Generate(), 1);
  EXPECT_NE(err_.find(R"("N дела" и "N-дела")"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(dir_ + "/out.cpp"));

  std::string given = kCases;
  given.replace(given.find(R"("type": "INTEGER")"), 17, R"("type": "INTEGER", "native": "N_DELA_CHISLO")");
  Write("tables/ДЕЛА.json", given);
  ASSERT_EQ(WriteLock(), 0) << err_;
  EXPECT_EQ(Generate(), 0) << err_;
  std::string source = test_support::ReadFile(dir_ + "/out.cpp");
  EXPECT_NE(source.find("N_DELA_CHISLO"), std::string::npos);
  EXPECT_NE(source.find("BuiltinSchemaHash"), std::string::npos);
}

// The lock holds version and hash: a changed dictionary under the old version fails the
// build step, a new version fails it until the lock is refreshed, and a lock that matches
// lets it pass.
TEST_F(SchemaGen, ChangedDictionaryWithoutNewVersionFailsTheLockCheck) {
  Write("tables/ДЕЛА.json", R"({"name": "ДЕЛА", "fields": [{"name": "Номер", "type": "INTEGER"}]})");
  ASSERT_EQ(WriteLock(), 0) << err_;
  ASSERT_EQ(Generate(), 0) << err_;
  const std::string locked = test_support::ReadFile(lock_);

  Write("tables/ДЕЛА.json", R"({"name": "ДЕЛА", "fields": [{"name": "Номер", "type": "INTEGER"},
                                                      {"name": "Сумма", "type": "FLOAT"}]})");
  EXPECT_EQ(Generate(), 1);
  EXPECT_NE(err_.find("описание базы данных изменилось, а его версия (1.0) осталась прежней"), std::string::npos)
      << err_;
  EXPECT_NE(err_.find("--target dictionary-lock"), std::string::npos) << err_;
  // A caption is content too.
  Write("tables/ДЕЛА.json", R"({"name": "ДЕЛА", "caption": "Дела", "fields": [{"name": "Номер", "type": "INTEGER"}]})");
  EXPECT_EQ(Generate(), 1);
  EXPECT_NE(err_.find("осталась прежней"), std::string::npos) << err_;

  Write("tables/ДЕЛА.json", R"({"name": "ДЕЛА", "fields": [{"name": "Номер", "type": "INTEGER"},
                                                      {"name": "Сумма", "type": "FLOAT"}]})");
  Head("1.1", R"([{"from": "1.0", "to": "1.1", "steps": [{"add_field": "Сумма", "table": "ДЕЛА"}]}])");
  EXPECT_EQ(Generate(), 1);
  EXPECT_NE(err_.find("(версия 1.0) не совпадает с описанием (версия 1.1)"), std::string::npos) << err_;
  EXPECT_NE(err_.find("--target dictionary-lock"), std::string::npos) << err_;
  EXPECT_EQ(test_support::ReadFile(lock_), locked) << "the check changed the lock";
  ASSERT_EQ(WriteLock(), 0) << err_;
  EXPECT_EQ(Generate(), 0) << err_;
  EXPECT_EQ(ReadSchemaLock(lock_).Version, "1.1");
}

// Refreshing the lock for a new version checks that the steps from the locked version give
// the dictionary the lock accepted: a sequence added without its step is named.
TEST_F(SchemaGen, SequenceWithoutItsStepFailsTheLockRefresh) {
  Write("tables/ДЕЛА.json", R"({"name": "ДЕЛА", "fields": [{"name": "Номер", "type": "INTEGER"}]})");
  ASSERT_EQ(WriteLock(), 0) << err_;
  const std::string locked = test_support::ReadFile(lock_);
  auto head = [&](const std::string& steps) {
    Write("dictionary.json", R"({"schema": "NAX", "version": "1.1", "sequences": [{"name": "SEQ_DELA", "start": 7}],
        "upgrades": [{"from": "1.0", "to": "1.1", "steps": )" +
                                 steps + "}]}");
  };
  head("[]");
  EXPECT_EQ(WriteLock(), 1);
  EXPECT_NE(err_.find("последовательность \"SEQ_DELA\" добавлена в описание без шага обновления"), std::string::npos)
      << err_;
  EXPECT_EQ(test_support::ReadFile(lock_), locked);
  // Another change without its step is found too, if not named.
  Write("tables/ДЕЛА.json", R"({"name": "ДЕЛА", "fields": [{"name": "Номер", "type": "INTEGER"},
                                                      {"name": "Сумма", "type": "FLOAT"}]})");
  head(R"([{"add_sequence": "SEQ_DELA"}])");
  EXPECT_EQ(WriteLock(), 1);
  EXPECT_NE(err_.find("должен добавлять шаг обновления"), std::string::npos) << err_;
  head(R"([{"add_sequence": "SEQ_DELA"}, {"add_field": "Сумма", "table": "ДЕЛА"}])");
  ASSERT_EQ(WriteLock(), 0) << err_;
  EXPECT_EQ(Generate(), 0) << err_;
}

// Tables come in the sorted order of their files, whatever order they were made in; a file
// holds the table it is named after.
TEST_F(SchemaGen, TablesReadInFileNameOrder) {
  for (const char* name : {"ЯЧЕЙКИ", "АДРЕСА", "B_TABLE"})
    Write(std::string("tables/") + name + ".json",
          std::string(R"({"name": ")") + name + R"(", "fields": [{"name": "A", "type": "INTEGER"}]})");
  Write("tables/notes.txt", "not a table");
  TSchemaSource source = LoadSchemaSource(dir_ + "/schema");
  std::vector<std::string> names;
  for (const ITableSpecPtr& t : source.Schema->Tables()) names.push_back(t->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"B_TABLE", "АДРЕСА", "ЯЧЕЙКИ"}));

  Write("tables/ДЕЛА.json", R"({"name": "ЛИЦА", "fields": [{"name": "A", "type": "INTEGER"}]})");
  try {
    LoadSchemaSource(dir_ + "/schema");
    ADD_FAILURE() << "a table in a file of another name was taken";
  } catch (const core::EError& e) {
    EXPECT_NE(std::string(e.what()).find("ДЕЛА.json: файл описывает таблицу \"ЛИЦА\""), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace dataschema
