// Database objects on the test connection: the stored person description (a concrete part, the
// abstract description it loads by GUID with its addition part and rename rule) read, resolved
// and registered on connect; bad descriptions refused with nothing registered; the object's
// dataset reading the joined parts and writing them in one transaction, masters first.
#include <gtest/gtest.h>

#include "core/events.h"
#include "dataschema/schemabuilder.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/dbobject.h"

using namespace ui;
using namespace ui_test;

namespace {

// The first GUID names the concrete description. The second is the one its loader component must
// point to; the tests never load it directly.
const char* const kPersonSpec = "{599AC526-5785-4578-B15E-B641B4F3A65C}";
const char* const kAbstractSpec = "{16EC1354-2112-4D0C-B351-9DB90D24FB84}";

// The three tables of a person object, with plain native names for the checks in SQL.
dataschema::IDBSchemaSpecPtr ObjectSchema() {
  // Native and RecordId apply to the field named just before them. O_LICO has its record id on
  // КодЛица, not on КодОбъекта, so the two keys can be told apart. The ten-character surname is
  // the limit that the failed-write test runs into.
  return dataschema::SchemaBuilder("NAX", "1.0.0")
      .Table("A_OBJEKT")
      .Field("КодОбъекта", "INTEGER")
      .Native("OBJ_ID")
      .RecordId()
      .Field("Розыск", "INTEGER")
      .Native("WANTED")
      .Table("OB_D_DOP")
      .Field("КодОбъекта", "INTEGER")
      .Native("OBJ_ID")
      .RecordId()
      .Field("ДатаПост.", "DATE")
      .Native("ENTERED")
      .Field("КтоВвел", "STRING", 20)
      .Native("AUTHOR")
      .Field("Примеч", "STRING", 40)
      .Native("NOTE")
      .Table("O_LICO")
      .Field("КодОбъекта", "INTEGER")
      .Native("OBJ_ID")
      .Field("КодЛица", "INTEGER")
      .Native("PERSON_ID")
      .RecordId()
      .Field("Фамилия", "STRING", 10)
      .Native("SURNAME")
      .Build();
}

// Registers the stored person description on every connection that connects while it lives.
class TPersonSpecHandler {
 public:
  // Must exist before Connect, since the descriptions are asked for during it. The handler member
  // already has its value when this body runs, and the destructor takes off the same one.
  TPersonSpecHandler() { core::InstallAppEventHandler(evRegisterDBObjectSpecs, handler_); }
  ~TPersonSpecHandler() { core::RemoveAppEventHandler(evRegisterDBObjectSpecs, handler_); }

 private:
  core::TEventHandler handler_{[](core::TComEvent& e) {
    // Loads a fresh description for each connection and hands its ownership to that connection's
    // registry.
    e.DataAs<TRegisterDBObjectSpecsData>()->Registry->Register(LoadDBObjectSpec(kPersonSpec));
  }};
};

// Wraps a component's JSON as a stored resource. The component is pasted unescaped, so it must be
// valid JSON already.
std::string Resource(const std::string& component) { return R"({"id": "{TEST}", "component": )" + component + "}"; }

TEST(DBObjectSpec, StoredPersonDescriptionLoadsTheAbstractOneByGuid) {
  std::unique_ptr<TDBObjectSpec> spec = LoadDBObjectSpec(kPersonSpec);
  EXPECT_EQ(spec->ObjectName, "OBJECT_PERSON");
  EXPECT_EQ(spec->ObjectTitle, "Лица");
  EXPECT_EQ(spec->Tag(), 1024);
  EXPECT_EQ(spec->BasePartSpec, "PERSON");
  ASSERT_EQ(spec->ComponentCount(), 3u);
  // The casts check the kind of each component as well as its place: the loader comes first and
  // the link last.
  auto* loader = dynamic_cast<TDBObjectSpecLoader*>(spec->Components(0));
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->ResourceName, kAbstractSpec);
  ASSERT_NE(loader->LoadedSpec(), nullptr);
  EXPECT_EQ(loader->LoadedSpec()->Name(), "AbstractObjectSpec");
  // A rule is a regular expression, an equals sign and the replacement. "{ADDITION}.КтоВвел"
  // matches and becomes "КтоВвел", while "{ADDITION}.Примеч" does not match and keeps its joined
  // name.
  EXPECT_EQ(loader->LoadedSpec()->FieldRenameRules,
            std::vector<std::string>{"\\{ADDITION\\}\\.(ДатаПост\\.|ВремяПост\\.|КтоВвел)=$1"});
  auto* link = dynamic_cast<TDBObjectPartLinkSpec*>(spec->Components(2));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->DetailFields, "КодОбъекта;КодЛица");

  EXPECT_EQ(JoinFieldName("part_LC_P_ROZ", "ДатаИсчезн"), "{part_LC_P_ROZ}.ДатаИсчезн");
  EXPECT_EQ(TDBObjectSpec::JoinFieldName("ABSTRACT", "Розыск"), "{ABSTRACT}.Розыск");
}

TEST(DBObjectSpec, ResolvesPartsFieldNamesAndWriteOrder) {
  // Needs only a description and a schema, no connection. The loaded description is a temporary
  // that ends with this statement.
  const TDBObjectStructure s = TDBObjectStructure::Resolve(*LoadDBObjectSpec(kPersonSpec), *ObjectSchema());
  std::vector<std::string> parts, fields, order;
  for (const TDBObjectPart& p : s.Parts) parts.push_back(p.Path);
  for (const TDBObjectField& f : s.Fields) fields.push_back(f.Name);
  // WriteOrder holds indexes into Parts, not names.
  for (int p : s.WriteOrder) order.push_back(s.Parts[p].Name);
  // The base part first, then the parts as the links reach them.
  EXPECT_EQ(parts, (std::vector<std::string>{"PERSON", "AbstractObjectSpec.ABSTRACT", "AbstractObjectSpec.ADDITION"}));
  // Fields of the base part keep their plain names; those of other parts carry the part name in
  // braces. The two plain names near the end are the addition's fields that the rename rule
  // shortened.
  EXPECT_EQ(fields,
            (std::vector<std::string>{"КодОбъекта", "КодЛица", "Фамилия", "{ABSTRACT}.КодОбъекта", "{ABSTRACT}.Розыск",
                                      "{ADDITION}.КодОбъекта", "ДатаПост.", "КтоВвел", "{ADDITION}.Примеч"}));
  // Only the first place is fixed. The two details may follow in either order, so the test does
  // not tie itself to one.
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "ABSTRACT");  // the master of both others
}

TEST(DBObjectSpec, BadDescriptionsAreRefusedNamingWhatIsWrong) {
  // Builds one table part as JSON; the table name may be a wrong one on purpose.
  auto part = [](const std::string& name, const std::string& tableName) {
    return R"({"class": "TDBObjectTablePartSpec", "name": ")" + name + R"(", "properties": {"TableName": ")" +
           tableName + R"("}})";
  };
  // Builds a link whose field lists are paired by position and separated by semicolons.
  auto link = [](const std::string& master, const std::string& detail, const std::string& mf, const std::string& df) {
    return R"({"class": "TDBObjectPartLinkSpec", "properties": {"Master": ")" + master + R"(", "Detail": ")" + detail +
           R"(", "MasterFields": ")" + mf + R"(", "DetailFields": ")" + df + R"("}})";
  };
  // Every description made here has the base part "A" and the object name OBJECT_BAD. The rules
  // argument is a JSON array, not a single rule.
  auto spec = [](const std::string& children, const std::string& rules = "[]") {
    return Resource(R"({"class": "TDBObjectSpec", "name": "s", "properties": {"ObjectName": "OBJECT_BAD",
                       "BasePartSpec": "A", "FieldRenameRules": )" +
                    rules + R"(}, "children": [)" + children + "]}");
  };
  // The valid base part that the object descriptions below start from, so that each fails for its
  // own reason and not for lack of a base.
  const std::string a = part("A", "A_OBJEKT");
  // Each case breaks one thing. For the lengths, one master field "КодОбъекта" stands against two
  // detail fields "КодОбъекта;КодЛица". For the cycle, A is master of B and B is master of A. The
  // rename case turns "{B}.КодОбъекта" into "Розыск", a name that part A already uses.
  struct Case {
    std::string Text;
    std::string Expected;  // in the message
  } cases[] = {
      {spec(a + "," + part("B", "NO_SUCH_TABLE") + "," + link("A", "B", "КодОбъекта", "КодОбъекта")), "NO_SUCH_TABLE"},
      {spec(a + "," + part("B", "O_LICO") + "," + link("A", "B", "КодОбъекта", "КодОбъекта;КодЛица")), "разной длины"},
      {spec(a + "," + part("B", "O_LICO") + "," + link("A", "C", "КодОбъекта", "КодОбъекта")), "нет части \"C\""},
      {spec(a + "," + part("B", "O_LICO") + "," + link("A", "B", "КодОбъекта", "НетПоля")), "НетПоля"},
      {spec(a + "," + part("B", "O_LICO")), "не связана с базовой частью"},
      {spec(a + "," + part("B", "O_LICO") + "," + link("A", "B", "КодОбъекта", "КодОбъекта") + "," +
            link("B", "A", "КодОбъекта", "КодОбъекта")),
       "цикл"},
      // A rule that gives a joined field the name of a base field.
      {spec(a + "," + part("B", "O_LICO") + "," + link("A", "B", "КодОбъекта", "КодОбъекта"),
            R"(["\\{B\\}\\.КодОбъекта=Розыск"])"),
       "одно имя \"Розыск\""},
      {spec(a, R"(["без знака равенства"])"), "без знака равенства"},
      // A stored tree whose root is no object description.
      {Resource(R"({"class": "TDBObjectTablePartSpec", "properties": {"TableName": "A_OBJEKT"}})"), "{TEST}"},
      {spec(a + R"(, {"class": "TDBObjectSpecLoader", "properties": {"ResourceName": "{NO-SUCH-GUID}"}})"),
       "{NO-SUCH-GUID}"},
  };
  // Gives the connection a good OBJECT_PERSON on connect, which the duplicate check at the end
  // depends on.
  TPersonSpecHandler persons;
  TTestConnection c(TMode::Server, ObjectSchema());
  c.Connect();
  for (const Case& k : cases) {
    // Reading and registering share one call, so a description may be refused at either step and
    // the case still gets its message.
    const std::string message =
        MessageOf<EDBObjectSpecError>([&] { RegisterDBObjectSpec(c, ReadDBObjectSpec(k.Text, "{TEST}")); });
    // Only a fragment is looked for, so the rest of the wording may change freely as long as it
    // still names the culprit.
    EXPECT_NE(message.find(k.Expected), std::string::npos) << message << "\n" << k.Text;
    // Checked after every case, because they all use the same object name and a leftover would
    // disturb the next one.
    EXPECT_EQ(TryGetDBObjectSpec(c, "OBJECT_BAD"), nullptr);
  }
  EXPECT_NE(MessageOf<EDBObjectSpecError>([] { LoadDBObjectSpec("{UNKNOWN}"); }).find("{UNKNOWN}"), std::string::npos);
  // A second description of a registered name is refused; the first stays.
  EXPECT_NE(MessageOf<EDBObjectSpecError>([&] {
              RegisterDBObjectSpec(c, LoadDBObjectSpec(kPersonSpec));
            }).find("OBJECT_PERSON"),
            std::string::npos);
  EXPECT_NE(TryGetDBObjectSpec(c, "OBJECT_PERSON"), nullptr);
}

TEST(DBObjectSpec, RegistryIsFilledOnConnectAndFreedOnDisconnect) {
  TTestConnection c(TMode::Server, ObjectSchema());
  {
    // The handler lives only during Connect. The description found after the block shows that the
    // registry keeps it without the handler.
    TPersonSpecHandler persons;
    c.Connect();
  }
  const TDBObjectSpec* spec = TryGetDBObjectSpec(c, "object_person");  // without regard to case
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->ObjectName, "OBJECT_PERSON");
  EXPECT_EQ(TryGetDBObjectSpec(c, "OBJECT_EVENT"), nullptr);
  c.Disconnect();
  EXPECT_EQ(TryGetDBObjectSpec(c, "OBJECT_PERSON"), nullptr);
  EXPECT_NE(MessageOf<EDBObjectSpecError>([&] {
              RegisterDBObjectSpec(c, LoadDBObjectSpec(kPersonSpec));
            }).find("соединение не установлено"),
            std::string::npos);

  // A connection whose dictionary lacks the tables fails to connect, naming the table.
  TPersonSpecHandler persons;
  // This connection uses the default test schema, without the object tables. The handler's
  // registration fails inside Connect, and that error ends the opening.
  TTestConnection plain(TMode::Server);
  const std::string message = MessageOf<EDBObjectSpecError>([&] { plain.Connect(); });
  EXPECT_NE(message.find("A_OBJEKT"), std::string::npos) << message;
  EXPECT_FALSE(plain.Connected());
}

class DBObjectDataSet : public ::testing::Test {
 protected:
  // Connects here rather than in the member's constructor, when persons_ is already installed and
  // the description can be registered.
  void SetUp() override { c_.Connect(); }
  std::string Count(const std::string& table) { return c_.Scalar("SELECT COUNT(*) FROM " + table); }
  // Each call opens a new dataset, so a test reads what the database holds and not what an earlier
  // dataset remembers.
  std::unique_ptr<TDataSet> OpenPersons() {
    std::unique_ptr<TDataSet> ds = CreateDataSet(c_, "OBJECT_PERSON");
    ds->Open();
    return ds;
  }
  // Sets КодЛица and neither КодОбъекта field: the tests rely on Post to carry the key to the
  // other parts. One Post covers fields of all three parts.
  void InsertPerson(int id, const std::string& surname) {
    std::unique_ptr<TDataSet> ds = OpenPersons();
    ds->Append();
    ds->FieldByName("КодЛица").set_Value(id);
    ds->FieldByName("Фамилия").set_Value(surname);
    ds->FieldByName("{ABSTRACT}.Розыск").set_Value(1);
    ds->FieldByName("КтоВвел").set_Value("0101");
    ds->FieldByName("{ADDITION}.Примеч").set_Value("примечание");
    ds->Post();
  }

  // Declared before the connection, so it is built first and destroyed last.
  TPersonSpecHandler persons_;
  TTestConnection c_{TMode::Server, ObjectSchema()};
};

TEST_F(DBObjectDataSet, InsertWritesOneRowOfEachPartSharingTheKey) {
  InsertPerson(7, "Иванов");
  // Joined in SQL, a NULL column would make the whole result NULL, so each comparison also proves
  // that every column was filled.
  EXPECT_EQ(c_.Scalar("SELECT OBJ_ID || ',' || WANTED FROM A_OBJEKT"), "7,1");
  EXPECT_EQ(c_.Scalar("SELECT OBJ_ID || ',' || AUTHOR || ',' || NOTE FROM OB_D_DOP"), "7,0101,примечание");
  // Both keys are 7 although only КодЛица was set: the link makes КодОбъекта and КодЛица share the
  // master's key.
  EXPECT_EQ(c_.Scalar("SELECT OBJ_ID || ',' || PERSON_ID || ',' || SURNAME FROM O_LICO"), "7,7,Иванов");

  std::unique_ptr<TDataSet> ds = OpenPersons();
  std::string table;
  // For an object dataset the table name is the object's name, not the name of one of its part
  // tables.
  EXPECT_TRUE(TryGetTableName(ds.get(), table));
  EXPECT_EQ(table, "OBJECT_PERSON");
  EXPECT_EQ(GetTableName(*ds), "OBJECT_PERSON");
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldByName("Фамилия").AsString(), "Иванов");
  EXPECT_EQ(ds->FieldByName("{ABSTRACT}.Розыск").AsInteger(), 1);
  EXPECT_EQ(ds->FieldByName("{ABSTRACT}.КодОбъекта").AsInteger(), 7);
  EXPECT_EQ(ds->FieldByName("КтоВвел").AsString(), "0101");
  EXPECT_EQ(ds->FindField("{ADDITION}.КтоВвел"), nullptr);  // renamed, so not under the joined name
  EXPECT_EQ(ds->FieldByName("{ADDITION}.Примеч").AsString(), "примечание");
}

TEST_F(DBObjectDataSet, EditWritesTheChangedPartsAndDeleteRemovesAllThree) {
  InsertPerson(7, "Иванов");
  InsertPerson(8, "Петров");
  std::unique_ptr<TDataSet> ds = OpenPersons();
  // This must stop the test when a row is missing, because the loop below has no check for the end
  // of the data and makes no assumption about row order.
  ASSERT_EQ(ds->RecordCount(), 2);
  while (ds->FieldByName("КодЛица").AsInteger() != 8) ds->Next();
  ds->Edit();
  // Changes the addition and the abstract part but no field of the base part, so the write has to
  // reach parts other than the base.
  ds->FieldByName("КтоВвел").set_Value("0202");
  ds->FieldByName("{ABSTRACT}.Розыск").set_Value(0);
  ds->Post();
  EXPECT_EQ(c_.Scalar("SELECT AUTHOR FROM OB_D_DOP WHERE OBJ_ID = 8"), "0202");
  EXPECT_EQ(c_.Scalar("SELECT WANTED FROM A_OBJEKT WHERE OBJ_ID = 8"), "0");
  // Person 7 must be untouched: author "0101" followed by wanted 1 reads "01011".
  EXPECT_EQ(c_.Scalar("SELECT AUTHOR || WANTED FROM OB_D_DOP JOIN A_OBJEKT USING (OBJ_ID) WHERE OBJ_ID = 7"), "01011");

  // Deletes the current record, person 8, leaving one row of person 7 in each table.
  ds->Delete();
  for (const char* t : {"A_OBJEKT", "OB_D_DOP", "O_LICO"}) EXPECT_EQ(Count(t), "1") << t;
  EXPECT_EQ(c_.Scalar("SELECT PERSON_ID FROM O_LICO"), "7");
}

TEST_F(DBObjectDataSet, AConcreteRowWithoutItsAbstractRowCannotBeChanged) {
  // Written by SQL, past the object, because an insert through the dataset would create the
  // A_OBJEKT row as well.
  c_.Exec("INSERT INTO O_LICO (OBJ_ID, PERSON_ID, SURNAME) VALUES (9, 9, 'Сидоров')");
  c_.Exec("INSERT INTO OB_D_DOP (OBJ_ID, AUTHOR) VALUES (9, '0101')");
  std::unique_ptr<TDataSet> ds = OpenPersons();
  ASSERT_EQ(ds->RecordCount(), 1);  // the base row is read; the abstract fields are empty
  EXPECT_TRUE(ds->FieldByName("{ABSTRACT}.Розыск").IsNull());

  // Answers the table named by the exception. With no exception it returns a marker that matches
  // no table, so the check fails readably; other exceptions pass through.
  auto partOf = [](auto&& operation) {
    try {
      operation();
    } catch (const EDBObjectTablePart_CantFindObjectPart& e) {
      return e.TableName();
    }
    return std::string("<no exception>");
  };
  ds->Edit();
  // Only a field of O_LICO changes, yet the write is refused over A_OBJEKT: a missing part matters
  // even when none of its fields were edited.
  ds->FieldByName("Фамилия").set_Value("Сидорова");
  EXPECT_EQ(partOf([&] { ds->Post(); }), "A_OBJEKT");
  // Leaves the refused edit, so that Delete is tried from a clean browsing state.
  ds->Cancel();
  EXPECT_EQ(partOf([&] { ds->Delete(); }), "A_OBJEKT");
  // Nothing written: the concrete and addition rows stay as they were.
  EXPECT_EQ(c_.Scalar("SELECT SURNAME FROM O_LICO"), "Сидоров");
  EXPECT_EQ(Count("OB_D_DOP"), "1");
}

TEST_F(DBObjectDataSet, AFailedDetailWriteLeavesNoMasterRow) {
  std::unique_ptr<TDataSet> ds = OpenPersons();
  ds->Append();
  ds->FieldByName("КодЛица").set_Value(5);
  // Twenty-three characters against the column's ten. The fault lies in a detail table, so it
  // shows up after the master's turn in the write order.
  ds->FieldByName("Фамилия").set_Value("Слишком длинная фамилия");  // longer than the column
  EXPECT_ANY_THROW(ds->Post());
  // The record stays in insert state after the failure, so the user's input is not lost.
  EXPECT_EQ(ds->State(), dsInsert);
  // The master goes first, so a zero for A_OBJEKT proves that its row was rolled back together
  // with the failed detail.
  for (const char* t : {"A_OBJEKT", "OB_D_DOP", "O_LICO"}) EXPECT_EQ(Count(t), "0") << t;
}

// A client connection whose server writes database objects: it notes each change it is
// handed and answers the record with the author the server stamps.
class TDBObjectTestWritingServer : public TTestConnection, public IDBObjectWriteConnection {
 public:
  TDBObjectTestWritingServer() : TTestConnection(TMode::Client, ObjectSchema()) {}
  // The cast matters: with two base classes the interface may lie at another address than the
  // object, and a void pointer cannot correct that later. Other ids go to the base class.
  void* GetInterface(std::string_view iid) override {
    if (iid == IDBObjectWriteConnection::kIID) return static_cast<IDBObjectWriteConnection*>(this);
    return TTestConnection::GetInterface(iid);
  }
  std::vector<core::Variant> WriteDBObjectChange(TDBObject& object, TTriggerOperation operation,
                                                 const std::vector<core::Variant>& before,
                                                 const std::vector<core::Variant>& after) override {
    // Logs the operation, the two value counts and the attribute, so an insert of a nine-field
    // record reads "0:0/9:карточка". It comes before the refusal, so refused changes are logged
    // too.
    Changes.push_back(std::to_string(operation) + ":" + std::to_string(before.size()) + "/" +
                      std::to_string(after.size()) + ":" + object.get_Attr("SENT00001").AsString());
    if (!Refusal.empty()) throw core::EError(Refusal);
    object.set_Attr("BACK00001", core::Variant("с сервера"));
    // A deleted record has no values to send back.
    if (operation == toDelete) return {};
    std::vector<core::Variant> written = after;
    // The values stand in field order, so the field's index finds its place. The author differs
    // from anything the client sent, which shows whose record the dataset ends up with.
    written.at(object.FieldByName("КтоВвел").Index()) = core::Variant("СЕРВЕР");
    return written;
  }
  std::vector<std::string> Changes;
  // While it is empty changes are accepted; otherwise each one is refused with this text.
  std::string Refusal;
};

TEST(DBObjectOnAServerThatWritesObjects, EachChangeGoesWholeAndTheServersRecordComesBack) {
  TPersonSpecHandler persons;
  TDBObjectTestWritingServer c;
  c.Connect();
  c.Exec("INSERT INTO A_OBJEKT (OBJ_ID, WANTED) VALUES (7, 0)");
  c.Exec("INSERT INTO OB_D_DOP (OBJ_ID, AUTHOR) VALUES (7, '0101')");
  c.Exec("INSERT INTO O_LICO (OBJ_ID, PERSON_ID, SURNAME) VALUES (7, 7, 'Иванов')");
  std::unique_ptr<TDataSet> ds = CreateDataSet(c, "OBJECT_PERSON");
  ds->Open();
  // Set on the dataset once; every logged change must carry it, which shows that attributes travel
  // with the object.
  ds->set_Attr("SENT00001", core::Variant("карточка"));
  const int fields = ds->FieldCount();

  ds->Append();
  ds->FieldByName("КодЛица").set_Value(8);
  ds->FieldByName("Фамилия").set_Value("Петров");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("КтоВвел").AsString(), "СЕРВЕР");
  EXPECT_EQ(ds->get_Attr("BACK00001").AsString(), "с сервера");
  // Still only the row seeded above. This server writes nothing, so a second row could only have
  // come from the client.
  EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM O_LICO"), "1") << "the parts are the server's to write";

  ds->First();
  ds->Edit();
  ds->Post();  // nothing changed, nothing forced: nothing to send
  ds->Edit();
  // Marks the record as changed without touching a field, so this Post is sent where the one
  // before was not.
  ds->ForceModified();
  ds->Post();
  ds->Edit();
  ds->FieldByName("Фамилия").set_Value("Иванова");
  c.Refusal = "Отказ сервера";
  EXPECT_THROW(ds->Post(), core::EError);
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Cancel();
  // Has to be cleared before the Delete, which would otherwise be refused as well.
  c.Refusal.clear();
  ds->Delete();
  const std::string n = std::to_string(fields);
  // Four entries: the insert, the forced edit, the refused edit and the delete. The insert has no
  // values before it and the delete none after it.
  EXPECT_EQ(c.Changes, (std::vector<std::string>{"0:0/" + n + ":карточка", "1:" + n + "/" + n + ":карточка",
                                                 "1:" + n + "/" + n + ":карточка", "2:" + n + "/0:карточка"}));

  // A part without its row is told before anything is sent.
  c.Exec("DELETE FROM A_OBJEKT");
  c.Changes.clear();
  // The row was removed by SQL behind the dataset, so it is closed and opened to read the record
  // without its abstract part.
  ds->Close();
  ds->Open();
  ds->Edit();
  ds->FieldByName("Фамилия").set_Value("Сидорова");
  EXPECT_THROW(ds->Post(), EDBObjectTablePart_CantFindObjectPart);
  EXPECT_TRUE(c.Changes.empty());
  ds->Cancel();
}

TEST_F(DBObjectDataSet, ASyncStandsOnTheObjectsRecordAndARequeryReadsAllAgain) {
  InsertPerson(7, "Иванов");
  InsertPerson(8, "Петров");
  std::unique_ptr<TDataSet> ds = OpenPersons();
  ds->SyncByKeyValue("КодЛица", core::Variant(8));
  ASSERT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(ds->FieldByName("Фамилия").AsString(), "Петров");
  EXPECT_EQ(ds->FieldByName("КтоВвел").AsString(), "0101");
  // Taken while the dataset stands on person 8, and used after the next sync has left it empty, so
  // the id must work without the record being loaded.
  const std::string recId = ds->GetRecId();
  // A key that matches nothing gives an empty dataset, not an error.
  ds->SyncByKeyValue("КодЛица", core::Variant(99));
  EXPECT_TRUE(ds->IsEmpty());
  ds->SyncByRecID(recId);
  EXPECT_EQ(ds->FieldByName("КодЛица").AsInteger(), 8);
  // Drops the restriction to one record left by the syncs, so both persons are back.
  ds->Requery();
  EXPECT_EQ(ds->RecordCount(), 2);
}

TEST_F(DBObjectDataSet, DataSetsByTableOrObjectName) {
  std::unique_ptr<TDataSet> table = CreateDataSet(c_, "O_LICO");
  EXPECT_EQ(table->GetTableName(), "O_LICO");
  // A name from the dictionary gives a plain table dataset, even though O_LICO is also a part of
  // the object.
  EXPECT_EQ(dynamic_cast<TDBObject*>(table.get()), nullptr);
  EXPECT_NE(dynamic_cast<TDBObject*>(CreateDataSet(c_, "object_person").get()), nullptr);
  // Neither a table nor a registered object, so the error has to name what was asked for.
  EXPECT_NE(MessageOf<EDBObjectSpecError>([&] { CreateDataSet(c_, "OBJECT_NONE"); }).find("OBJECT_NONE"),
            std::string::npos);
  // Starts with a value so that the last check proves a failed call clears the name instead of
  // leaving it alone.
  std::string name = "x";
  EXPECT_FALSE(TryGetTableName(nullptr, name));
  EXPECT_EQ(name, "");
}

}  // namespace
