// The payment identifier on a protocol dataset of a logged-in connection: the dictionaries
// read through the connection (REK_REG by the configuration default "РегТерОрган",
// REK_OVDR, SPR038, S_ORGDCS and GRSPR043 by the protocol's codes), a missing row counted
// as an empty value, the new scheme's start date through the reader, and a new record
// being inserted. The database comes from the compiled-in dictionary with the regional
// requisites table added when the dictionary does not hold it yet.
#include "qel/admpractice/uin.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "appserver/server.h"
#include "appserverbridge/embeddedserver.h"
#include "appserverbridge/init.h"
#include "core/datetime.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/codevalue.h"
#include "dataschema/configdefaults.h"
#include "dataschema/schematext.h"
#include "inprocess_server.h"
#include "middleware/embeddedserver.h"
#include "mwclient/connection.h"
#include "mwclient/embedded.h"
#include "mwclient/init.h"
#include "qel/qel.h"
#include "sqlmodel/init.h"
#include "test_dictionary.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace {

const char* const kFactory = "uin test server";
const char* const kLogin = "0101";
const char* const kPassword = "пароль";

// The compiled-in dictionary, with REK_REG's two fields the identifier reads when it has
// no such table.
std::string DictionaryText() {
  nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
  for (const auto& table : d["tables"])
    if (table["name"] == "REK_REG") return d.dump();
  d["tables"].push_back(nlohmann::json::parse(R"json({"name": "REK_REG", "record_id": ["КодОМ"], "fields": [
    {"name": "КодОМ", "type": "CODE", "size": 6},
    {"name": "ГМП_Регион", "type": "STRING", "size": 2},
    {"name": "НачНовУИН", "type": "DATE"}]})json"));
  return d.dump();
}

class UinOnConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    stmtree::Initialize();
    apsbridge::Initialize();
    mwclient::Initialize();
    qel::Initialize();
    char pattern[] = "/tmp/nax_uin_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    db_ = dir_ + "/nax.db";
    const std::string text = DictionaryText();
    schema_ = dataschema::LoadSchemaSpecFromText(text);
    const std::string dictionary = dir_ + "/dictionary.json";
    std::ofstream(dictionary) << text;
    Dbinit(dictionary, "", "");
    Dbinit(dictionary, std::string("--add-account ") + kLogin + " --level 0", std::string(kPassword) + "\n");
    Seed();
    const std::string db = db_;
    mw::RegisterEmbeddedServerFactory(kFactory, [db, text](const mw::TEmbeddedServerParams&) {
      appserver::TAppServerSettings settings;
      settings.Engine.DatabasePath = db;
      settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(text);
      return std::unique_ptr<mw::IEmbeddedServer>(
          std::make_unique<mwclient_test::TInProcessServer>(std::make_shared<appserver::TAppServer>(settings)));
    });
    apsbridge::SetEmbeddedConfigFolder(dir_);
    connection_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    connection_->set_Param("Schema", "NAX");
    connection_->GetAuthorization()->SetLoginAndPassword(kLogin, kPassword);
    connection_->Connect();
    dataschema::SetConfigDefault("РегТерОрган", dataschema::TCodeValue::FromHex("520000000000").AsVariant());
  }

  void TearDown() override {
    dataschema::ClearConfigDefault("РегТерОрган");
    connection_.reset();
    mw::UnregisterEmbeddedServerFactory(kFactory);
    apsbridge::SetEmbeddedConfigFolder("");
    qel::Finalize();
    mwclient::Finalize();
    apsbridge::Finalize();
    stmtree::Finalize();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void Dbinit(const std::string& dictionary, const std::string& arguments, const std::string& input) {
    const std::string command =
        std::string("'") + NAX_DBINIT_PATH + "' --dict '" + dictionary + "' " + arguments + " '" + db_ + "' >/dev/null";
    FILE* child = popen(command.c_str(), "w");
    ASSERT_NE(child, nullptr);
    std::fputs(input.c_str(), child);
    ASSERT_EQ(pclose(child), 0) << command;
  }

  // A row written with the native names of the dictionary; values are SQL literals (codes
  // as their stored hex text, dates as 'YYYY-MM-DD 00:00:00').
  void Insert(const std::string& table, const std::map<std::string, std::string>& values) {
    const dataschema::ITableSpecPtr spec = dataschema::GetTableSpecByName(*schema_, table);
    std::string columns, literals;
    for (const auto& [field, literal] : values) {
      columns += (columns.empty() ? "\"" : ", \"") + spec->FieldByName(field)->NativeName() + "\"";
      literals += (literals.empty() ? "" : ", ") + literal;
    }
    apsbridge_test::ExecOn(db_,
                           "INSERT INTO \"" + spec->NativeName() + "\" (" + columns + ") VALUES (" + literals + ")");
  }

  // Region 52 (territorial organ 52), department 52.01 with territorial-body code 123,
  // subdivision 7 with code 45 and subdivision 8 without one; deciding bodies 1 (03.01) and
  // 2 (04.00); ruling kinds 11 (group 241) and 12 (group 240).
  void Seed() {
    Insert("REK_REG", {{"КодОМ", "'52'"}, {"ГМП_Регион", "'52'"}});
    Insert("REK_OVDR", {{"КодОМ", "'5201'"}, {"УИН_ТерОрг", "'123'"}});
    Insert("SPR038", {{"КодПодразд", "7"}, {"УИН_Подр", "'45'"}});
    Insert("SPR038", {{"КодПодразд", "8"}});
    Insert("S_ORGDCS", {{"КодОргРеш.", "1"}, {"КодифОрг", "'0301'"}});
    Insert("S_ORGDCS", {{"КодОргРеш.", "2"}, {"КодифОрг", "'04'"}});
    Insert("GRSPR043", {{"Наказание", "11"}, {"ГруппаЗап", "241"}});
    Insert("GRSPR043", {{"Наказание", "12"}, {"ГруппаЗап", "240"}});
    // 1: drawn up 2019-09-03, registered 2019-05-20 (the new-scheme example), number 45.
    Protocol(1, "'2019-09-03 00:00:00'", "'2019-05-20 00:00:00'", "'5201'", 7, 45);
    // 2: subdivision 8 has no code; 3: department 52.02 has no requisites row.
    Protocol(2, "'2019-09-03 00:00:00'", "'2019-05-20 00:00:00'", "'5201'", 8, 45);
    Protocol(3, "'2019-09-03 00:00:00'", "'2019-05-20 00:00:00'", "'5202'", 7, 45);
  }
  void Protocol(int key, const std::string& drawnUp, const std::string& registered, const std::string& depart,
                int subdivision, int number) {
    Insert("SU_ADM", {{"КодАдмНар.", std::to_string(key)},
                      {"ДатаСостав", drawnUp},
                      {"ДатаРегист", registered},
                      {"КодОМ", depart},
                      {"КодПодразд", std::to_string(subdivision)},
                      {"N протокол", std::to_string(number)}});
  }

  // The protocol row with the key, every field.
  std::unique_ptr<ui::TDataSet> OpenProtocol(std::int64_t key) {
    return ui::CreateDataSetSelector(*connection_, "SU_ADM", {}, {{"КодАдмНар.", core::Variant(key)}});
  }
  std::string Uin(std::int64_t key) {
    std::unique_ptr<ui::TDataSet> protocol = OpenProtocol(key);
    return qel::CalcUIN(protocol.get(), qel::CalcUINFirstPart(protocol.get()));
  }
  // The region row's start date of the new scheme; read once per login, at the first use.
  void StartNewSchemeOn(const std::string& date) {
    apsbridge_test::ExecOn(
        db_, "UPDATE \"" + dataschema::GetTableSpecByName(*schema_, "REK_REG")->NativeName() + "\" SET \"" +
                 dataschema::GetTableSpecByName(*schema_, "REK_REG")->FieldByName("НачНовУИН")->NativeName() +
                 "\" = '" + date + " 00:00:00'");
  }

  std::string dir_;
  std::string db_;
  dataschema::IDBSchemaSpecPtr schema_;
  std::unique_ptr<ui::TDravoConnection> connection_;
};

TEST_F(UinOnConnection, OldSchemeReadsTheThreeDictionaries) {
  EXPECT_EQ(Uin(1), "18885219091234500454");
  EXPECT_FALSE(qel::IsNewUINScheme(*connection_, core::EncodeDate(2030, 1, 1)));
}

TEST_F(UinOnConnection, NewSchemeFromTheRegionsStartDate) {
  StartNewSchemeOn("2019-05-20");
  EXPECT_EQ(Uin(1), "18880252190000000454");
  EXPECT_TRUE(qel::IsNewUINScheme(*connection_, core::EncodeDate(2019, 5, 20)));
  // Registered the day before the start: the old scheme.
  EXPECT_FALSE(qel::IsNewUINScheme(*connection_, core::EncodeDate(2019, 5, 19)));
}

TEST_F(UinOnConnection, MissingDictionaryRowsAreEmptyValues) {
  std::unique_ptr<ui::TDataSet> noSubdivisionCode = OpenProtocol(2);
  EXPECT_THROW(qel::CalcUINFirstPart(noSubdivisionCode.get()), qel::ECalcUINWarning);

  std::unique_ptr<ui::TDataSet> noRequisites = OpenProtocol(3);
  try {
    qel::CalcUINFirstPart(noRequisites.get());
    ADD_FAILURE() << "no refusal";
  } catch (const qel::ECalcUINWarning&) {
    ADD_FAILURE() << "a warning";
  } catch (const qel::ECalcUINError& e) {
    EXPECT_NE(std::string(e.what()).find("реквизитах ОВД"), std::string::npos) << e.what();
  }

  // A region whose requisites row is missing, and no region at all.
  for (const char* region : {"530000000000", ""}) {
    dataschema::SetConfigDefault("РегТерОрган", dataschema::TCodeValue::FromHex(region).AsVariant());
    std::unique_ptr<ui::TDataSet> protocol = OpenProtocol(1);
    try {
      qel::CalcUINFirstPart(protocol.get());
      ADD_FAILURE() << region << ": no refusal";
    } catch (const qel::ECalcUINError& e) {
      EXPECT_STREQ(e.what(), "Невозможно сформировать значение УИН: не указан код региона в реквизитах региона.");
    }
  }
}

TEST_F(UinOnConnection, ShouldCalculateUINFromDecidingBodyAndRulingGroup) {
  struct Case {
    const char* name;
    std::int64_t decidingBody;
    std::int64_t punishment;
    std::int64_t ruling;  // 0: none
    const char* uin;
    bool unforced;
    bool forced;
  };
  const Case cases[] = {
      {"police fine (03.01)", 1, 6, 0, "", true, true},
      {"police fine, UIN filled", 1, 6, 0, "18885219091234500454", false, true},
      {"body 04.00", 2, 6, 0, "", false, false},
      {"unknown body", 9, 6, 0, "", false, false},
      {"ruling of group 241", 2, 3, 11, "", true, true},
      {"ruling of group 240", 1, 6, 12, "", false, false},
      {"ruling kind without a group row", 1, 6, 13, "", false, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ui::TDataSet> protocol = OpenProtocol(1);
    protocol->Edit();
    protocol->FieldByName("КодОргРеш.").set_Value(c.decidingBody);
    protocol->FieldByName("Наказание").set_Value(c.punishment);
    if (c.ruling != 0) protocol->FieldByName("Определен.").set_Value(c.ruling);
    if (*c.uin) protocol->FieldByName("УИН").set_Value(c.uin);
    EXPECT_EQ(qel::ShouldCalculateUIN(protocol.get(), false), c.unforced) << c.name;
    EXPECT_EQ(qel::ShouldCalculateUIN(protocol.get(), true), c.forced) << c.name;
    protocol->Cancel();
  }
}

TEST_F(UinOnConnection, ANewProtocolBeingInsertedAndAnEmptyDataset) {
  std::unique_ptr<ui::TDataSet> protocol = OpenProtocol(99);
  ASSERT_TRUE(protocol->IsEmpty());
  EXPECT_THROW(qel::CalcUINFirstPart(protocol.get()), core::EContractFailed);
  EXPECT_THROW(qel::ShouldCalculateUIN(protocol.get(), false), core::EContractFailed);
  EXPECT_THROW(qel::CalcUINFirstPart(nullptr), core::EContractFailed);

  // Drawn up before 2015-09-01: the record key gives the number, none is needed.
  protocol->Append();
  protocol->FieldByName("КодАдмНар.").set_Value(std::int64_t{123456});
  protocol->FieldByName("ДатаСостав").set_Value(core::Variant::FromDateTime(core::EncodeDate(2015, 8, 31)));
  protocol->FieldByName("КодОМ").set_Value(dataschema::TCodeValue::FromHex("520100000000").AsVariant());
  protocol->FieldByName("КодПодразд").set_Value(7);
  const std::string first = qel::CalcUINFirstPart(protocol.get());
  EXPECT_EQ(first, "188852150812345");
  EXPECT_EQ(qel::CalcUIN(protocol.get(), first), "18885215081234534563");
}

TEST_F(UinOnConnection, TheIdentifierFieldsAreFieldsOfTheProtocolTable) {
  const dataschema::ITableSpecPtr table = dataschema::GetTableSpecByName(*schema_, "SU_ADM");
  for (const std::string& name : qel::GetFieldForCalcUINNames()) EXPECT_NE(table->FindField(name), nullptr) << name;
  EXPECT_EQ(qel::GetFieldForCalcUINNames().size(), 7u);
}

}  // namespace
