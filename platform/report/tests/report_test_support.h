// What the report runtime's tests share: the small SQLite connection with a few persons, a
// folder of their own, and containers over the PERSONS table.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "report/reportcontainer.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/store_json.h"
#include "testconnection.h"
#include "ui/init.h"

namespace report_test {

// Persons 1..3 ("Л1".. with heights 151..153) and a private folder.
class ReportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_ = std::make_unique<ui_test::TTestConnection>();
    connection_->Connect();
    for (int i = 1; i <= 3; ++i) AddPerson(i, "Л" + std::to_string(i), 150 + i);
    // mkdtemp writes the generated name over the X characters, so the pattern must be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/nax_report_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    connection_.reset();
    // Takes along the result files that a test has left in the folder.
    std::filesystem::remove_all(folder_);
  }

  // Append begins a new row and Post stores it, so the fields have to be set between the two.
  void AddPerson(int id, const std::string& name, int height) {
    auto table = ui_test::OpenTable(*connection_, "PERSONS");
    table->Append();
    table->FieldByName("ID").set_Value(id);
    table->FieldByName("Фамилия").set_Value(name);
    table->FieldByName("Рост").set_Value(height);
    table->Post();
  }

  // Persons whose height is at least MIN_H, by ID.
  static std::string PersonsQueryJson() {
    using namespace stmtree;
    // MIN_H is typed as INTEGER but carries no value here; one is bound when a report runs. The
    // ordering by ID gives the rows a fixed sequence for tests to compare.
    std::unique_ptr<TSqlObject> tree =
        Cursor()
            ->SetSelect(QuerySelect()
                            ->Column(QRName("p", "ID"))
                            ->Column(QRName("p", "Фамилия"))
                            ->From("PERSONS", "p")
                            ->Where(Compare(QRName("p", "Рост"), coGreatEqual,
                                            Parameter("MIN_H", Value(core::Variant::Null(), "INTEGER")))))
            ->OrderBy(OrderItem(QRName("p", "ID"), odAsc))
            ->Build();
    return SerializeToJson(tree.get());
  }
  // minDefault is JSON text: "152" is the number 152 and "null" means no value. With 152 the query
  // gives persons 2 and 3, with heights 152 and 153, and leaves out person 1 with 151.
  static std::string PersonsContainer(const std::string& kind = "csv", const std::string& minDefault = "152",
                                      const std::vector<std::pair<std::string, std::string>>& items = {}) {
    return report::MakeReportContainer(kind, "Лица", PersonsQueryJson(),
                                       {{"MIN_H", "integer", "Рост от", minDefault}}, items);
  }
  // Binary mode keeps line ends as written. A file that cannot be opened gives an empty string,
  // just as an empty file does.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Counts the direct entries of the folder, which shows whether a run has left a file behind; a
  // subfolder would count as one.
  std::size_t FilesInFolder() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder_), {}));
  }

  std::unique_ptr<ui_test::TTestConnection> connection_;
  std::string folder_;
};

}  // namespace report_test
