// A database object on the in-process route: a client connection made by
// TEmbeddedJavaDBServer::CreateConnection to a database nax_dbinit made from a dictionary
// with the three tables of a person (abstract, addition and concrete part). The stored
// person description is registered when the connection connects; inserting, reading, editing and
// deleting the object reach all three tables through the server, and a concrete row
// without its abstract row cannot be changed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "appserver/server.h"
#include "appserverbridge/embeddedserver.h"
#include "appserverbridge/init.h"
#include "core/datetime.h"
#include "core/events.h"
#include "dataschema/builtin_schema.h"
#include "dataschema/schematext.h"
#include "inprocess_server.h"
#include "middleware/embeddedserver.h"
#include "mwclient/connection.h"
#include "mwclient/embedded.h"
#include "mwclient/init.h"
#include "sqlmodel/init.h"
#include "test_dictionary.h"
#include "ui/compoundkeys.h"
#include "ui/dbobject.h"
#include "ui/servereventdata.h"

namespace {

const char* const kDbObjectFactory = "dbobject test dictionary";
const char* const kLogin = "0101";
const char* const kPassword = "пароль";

// The built-in dictionary with the person's tables (plain native names for the checks).
std::string ObjectDictionaryText() {
  // Starts from the whole built-in dictionary, so the server finds its other tables, and swaps
  // just the three person tables.
  nlohmann::json d = nlohmann::json::parse(dataschema::BuiltinSchemaText());
  // The test's own forms of the person's tables replace the built-in ones.
  auto& tables = d["tables"];
  for (auto it = tables.begin(); it != tables.end();) {
    const std::string name = (*it)["name"].get<std::string>();
    // erase already returns the following element, so the iterator advances by one only when
    // nothing was removed. The old forms must be gone before the new ones are appended, or a name
    // would stand twice.
    it = (name == "A_OBJEKT" || name == "OB_D_DOP" || name == "O_LICO") ? tables.erase(it) : it + 1;
  }
  d["tables"].push_back(nlohmann::json::parse(R"json({"name": "A_OBJEKT", "native": "A_OBJEKT",
    "record_id": ["КодОбъекта"], "fields": [
    {"name": "КодОбъекта", "native": "OBJ_ID", "type": "INTEGER"},
    {"name": "Розыск", "native": "WANTED", "type": "INTEGER"}]})json"));
  d["tables"].push_back(nlohmann::json::parse(R"json({"name": "OB_D_DOP", "native": "OB_D_DOP",
    "record_id": ["КодОбъекта"], "fields": [
    {"name": "КодОбъекта", "native": "OBJ_ID", "type": "INTEGER"},
    {"name": "ДатаПост.", "native": "ENTERED", "type": "DATE"},
    {"name": "КтоВвел", "native": "AUTHOR", "type": "STRING", "size": 20}]})json"));
  // Unlike the other two tables, this one is keyed by КодЛица and carries КодОбъекта as an
  // ordinary field, which ties the person to its rows in A_OBJEKT and OB_D_DOP.
  d["tables"].push_back(nlohmann::json::parse(R"json({"name": "O_LICO", "native": "O_LICO",
    "record_id": ["КодЛица"], "fields": [
    {"name": "КодОбъекта", "native": "OBJ_ID", "type": "INTEGER"},
    {"name": "КодЛица", "native": "PERSON_ID", "type": "INTEGER"},
    {"name": "Фамилия", "native": "SURNAME", "type": "STRING", "size": 40}]})json"));
  return d.dump();
}

// Runs nax_dbinit through the shell and feeds input to its standard input. Paths are in single
// quotes while arguments is inserted as is, so it can hold several options. The assertions need
// the void return type and end just this helper when they fail.
void Dbinit(const std::string& dictionary, const std::string& db, const std::string& arguments,
            const std::string& input) {
  const std::string command =
      std::string("'") + NAX_DBINIT_PATH + "' --dict '" + dictionary + "' " + arguments + " '" + db + "' >/dev/null";
  FILE* child = popen(command.c_str(), "w");
  ASSERT_NE(child, nullptr);
  std::fputs(input.c_str(), child);
  // pclose waits for the program and returns its wait status, which is 0 only after a normal exit
  // with code 0.
  ASSERT_EQ(pclose(child), 0) << command;
}

// Fixture that gives each test its own folder, database and logged-in connection, so tests can
// count rows without regard to each other. Writes go through the client, while Scalar reads the
// database file directly and shows what really arrived.
class DBObjectEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    stmtree::Initialize();
    apsbridge::Initialize();
    mwclient::Initialize();
    char pattern[] = "/tmp/nax_dbobject_XXXXXX";
    dir_ = mkdtemp(pattern);
    db_ = dir_ + "/nax.db";
    const std::string dictionary = dir_ + "/dictionary.json";
    std::ofstream(dictionary) << ObjectDictionaryText();
    Dbinit(dictionary, db_, "", "");
    // The first run creates the database and this one adds the account; the password is passed on
    // standard input, not on the command line.
    Dbinit(dictionary, db_, std::string("--add-account ") + kLogin + " --level 0", std::string(kPassword) + "\n");
    // A local copy for the factory, which thus doesn't depend on the fixture object.
    const std::string db = db_;
    mw::RegisterEmbeddedServerFactory(kDbObjectFactory, [db](const mw::TEmbeddedServerParams&) {
      appserver::TAppServerSettings settings;
      settings.Engine.DatabasePath = db;
      settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(ObjectDictionaryText());
      return std::unique_ptr<mw::IEmbeddedServer>(
          std::make_unique<mwclient_test::TInProcessServer>(std::make_shared<appserver::TAppServer>(settings)));
    });
    apsbridge::SetEmbeddedConfigFolder(dir_);
    // Must precede Connect, since object descriptions are collected while the connection opens;
    // installed later, OBJECT_PERSON would be unknown.
    core::InstallAppEventHandler(ui::evRegisterDBObjectSpecs, registerPerson_);
    connection_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    connection_->set_Param("Schema", "NAX");
    connection_->GetAuthorization()->SetLoginAndPassword(kLogin, kPassword);
    connection_->Connect();
  }
  void TearDown() override {
    // The connection is released while its factory, the libraries and the database folder still
    // exist; the folder goes last.
    connection_.reset();
    core::RemoveAppEventHandler(ui::evRegisterDBObjectSpecs, registerPerson_);
    mw::UnregisterEmbeddedServerFactory(kDbObjectFactory);
    apsbridge::SetEmbeddedConfigFolder("");
    mwclient::Finalize();
    apsbridge::Finalize();
    stmtree::Finalize();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Scalar(const std::string& sql) { return apsbridge_test::ScalarOn(db_, sql); }
  std::unique_ptr<ui::TDataSet> OpenPersons() {
    // Asks for the object by name, and the result behaves as one dataset over the three tables.
    std::unique_ptr<ui::TDataSet> ds = ui::CreateDataSet(*connection_, "OBJECT_PERSON");
    ds->Open();
    return ds;
  }

  std::string dir_;
  std::string db_;
  // Kept as a member because the same handler object is needed to remove it in TearDown.
  core::TEventHandler registerPerson_{[](core::TComEvent& e) {
    e.DataAs<ui::TRegisterDBObjectSpecsData>()->Registry->Register(
        ui::LoadDBObjectSpec("{599AC526-5785-4578-B15E-B641B4F3A65C}"));
  }};
  std::unique_ptr<ui::TDravoConnection> connection_;
};

TEST_F(DBObjectEndToEnd, InsertReadEditAndDeleteReachAllThreeParts) {
  // Stops the test with a clear cause when the description was not registered, as everything below
  // depends on it.
  ASSERT_NE(ui::TryGetDBObjectSpec(*connection_, "OBJECT_PERSON"), nullptr);
  {
    // The inner scope closes the inserting dataset, so the values read further down come from the
    // server and not from its memory.
    std::unique_ptr<ui::TDataSet> ds = OpenPersons();
    EXPECT_TRUE(ds->IsEmpty());
    ds->Append();
    // Just the person's own key is set. The checks after Post expect 7 as OBJ_ID in all three
    // tables, so the dataset passes the key on to the other parts.
    ds->FieldByName("КодЛица").set_Value(7);
    ds->FieldByName("Фамилия").set_Value("Иванов");
    // The {ABSTRACT} prefix addresses a field of the abstract part; fields of the addition and
    // concrete parts are used by their plain names.
    ds->FieldByName("{ABSTRACT}.Розыск").set_Value(1);
    ds->FieldByName("КтоВвел").set_Value("0101");
    // This route writes a field left empty as NULL, which the database refuses.
    ds->FieldByName("ДатаПост.").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 5)));
    ds->Post();
  }
  EXPECT_EQ(Scalar("SELECT OBJ_ID || ',' || WANTED FROM A_OBJEKT"), "7,1");
  // The date is stored with a time of midnight, although the field is declared as DATE.
  EXPECT_EQ(Scalar("SELECT OBJ_ID || ',' || AUTHOR || ',' || ENTERED FROM OB_D_DOP"), "7,0101,2026-03-05 00:00:00");
  EXPECT_EQ(Scalar("SELECT OBJ_ID || ',' || PERSON_ID || ',' || SURNAME FROM O_LICO"), "7,7,Иванов");

  std::unique_ptr<ui::TDataSet> ds = OpenPersons();
  EXPECT_EQ(ui::GetTableName(*ds), "OBJECT_PERSON");
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldByName("Фамилия").AsString(), "Иванов");
  EXPECT_EQ(ds->FieldByName("{ABSTRACT}.Розыск").AsInteger(), 1);
  EXPECT_EQ(ds->FieldByName("КтоВвел").AsString(), "0101");
  EXPECT_EQ(ds->FieldByName("ДатаПост.").AsDateTime(), core::EncodeDate(2026, 3, 5));

  // One edit changes a field of the addition part and one of the concrete part, so a single Post
  // has to update two tables.
  ds->Edit();
  ds->FieldByName("КтоВвел").set_Value("0202");
  ds->FieldByName("Фамилия").set_Value("Иванова");
  ds->Post();
  EXPECT_EQ(Scalar("SELECT AUTHOR FROM OB_D_DOP"), "0202");
  EXPECT_EQ(Scalar("SELECT SURNAME FROM O_LICO"), "Иванова");

  ds->Delete();
  for (const char* table : {"A_OBJEKT", "OB_D_DOP", "O_LICO"})
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
}

// The server's dataset request names the object; a compound key registered under the
// object name as the link opens refuses a second person of the same surname.
TEST_F(DBObjectEndToEnd, TheObjectNameMakesItsDataSetAndItsCompoundKeysApply) {
  // The last member is the result slot: it starts as null and is filled by whoever handles the
  // event. The assertion on SendEvent shows that a handler took the name.
  ui::TCreateDataSetEventData data{connection_.get(), "OBJECT_PERSON", nullptr};
  ASSERT_TRUE(core::SendEvent(nullptr, ui::evCreateDataSet, &data));
  ASSERT_NE(data.Result, nullptr);
  EXPECT_EQ(ui::GetTableName(*data.Result), "OBJECT_PERSON");

  // The key names the table that holds the surname, while the rule is stored under the object's
  // name, so it must be found for a dataset of the whole object.
  auto key = std::make_unique<ui::TCompoundKey>("O_LICO", std::vector<ui::TCompoundKeyFieldSpec>{{"Фамилия"}});
  key->set_Message("Лицо с такой фамилией уже есть");
  ui::GetDictionaryCache(*connection_).AddStaticRule("OBJECT_PERSON", std::move(key));
  // Opens a new dataset on each call and varies nothing but the id, which leaves the surname as
  // the only possible clash.
  auto add = [&](int id) {
    std::unique_ptr<ui::TDataSet> ds = OpenPersons();
    ds->Append();
    ds->FieldByName("КодЛица").set_Value(id);
    ds->FieldByName("Фамилия").set_Value("Петров");
    ds->FieldByName("{ABSTRACT}.Розыск").set_Value(0);
    ds->FieldByName("КтоВвел").set_Value("0101");
    ds->FieldByName("ДатаПост.").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 5)));
    ds->Post();
  };
  add(1);
  try {
    add(2);
    ADD_FAILURE() << "the duplicate was written";
  } catch (const ui::ECompoundError& e) {
    EXPECT_STREQ(e.what(), "Лицо с такой фамилией уже есть");
  }
  // A count of 1 everywhere shows that the refused insert left no row in any part, not even in the
  // abstract table.
  for (const char* table : {"A_OBJEKT", "OB_D_DOP", "O_LICO"})
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + table), "1") << table;
}

TEST_F(DBObjectEndToEnd, AConcreteRowWithoutItsAbstractRowRaisesNamingTheAbstractTable) {
  // Written by SQL past the client, because an insert through the object would create the abstract
  // row too. The addition row is supplied, so A_OBJEKT is the one part missing for person 9.
  apsbridge_test::ExecOn(db_, "INSERT INTO O_LICO (OBJ_ID, PERSON_ID, SURNAME) VALUES (9, 9, 'Сидоров')");
  apsbridge_test::ExecOn(db_, "INSERT INTO OB_D_DOP (OBJ_ID, AUTHOR) VALUES (9, '0101')");
  std::unique_ptr<ui::TDataSet> ds = OpenPersons();
  // Reading still finds the person without its abstract row; the gap matters only when the record
  // is written.
  ASSERT_EQ(ds->RecordCount(), 1);
  ds->Edit();
  ds->FieldByName("Фамилия").set_Value("Сидорова");
  // The starting text makes a Post that passes show up in the comparison below. An exception of
  // another type is not caught and fails the test by itself.
  std::string table = "<no exception>";
  try {
    ds->Post();
  } catch (const ui::EDBObjectTablePart_CantFindObjectPart& e) {
    table = e.TableName();
  }
  EXPECT_EQ(table, "A_OBJEKT");
  // The edited field lies in the concrete table, whose row exists, yet it keeps its old value: the
  // missing part stops the whole write.
  EXPECT_EQ(Scalar("SELECT SURNAME FROM O_LICO"), "Сидоров");

  // A table dataset of a part names its columns by the dictionary, not by their native names.
  std::unique_ptr<ui::TDataSet> persons = ui::CreateDataSet(*connection_, "O_LICO");
  persons->Open();
  ASSERT_EQ(persons->RecordCount(), 1);
  EXPECT_EQ(persons->FieldByName("Фамилия").AsString(), "Сидоров");
  // FindField returns null for an unknown name, so the native column name can be tested for
  // absence without an exception.
  EXPECT_EQ(persons->FindField("SURNAME"), nullptr);
}

}  // namespace
