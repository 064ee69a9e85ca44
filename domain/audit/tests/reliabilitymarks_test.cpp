// Reliability marks of persons and documents, on a logged-in session whose server-side
// connection runs the edit-lock and certify-on-post triggers: the assessment a row reads
// as, the lock of certified records, certifying and marking dubious, and the removal of the
// mark, which the user's right decides on the client and on the server alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/formatsettings.h"
#include "dataschema/configdefaults.h"
#include "qel/audit/recordassessment.h"
#include "qel/core/buttonspanel.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/serverdepartchecks.h"
#include "qel/core/tablebrowserplugins.h"
#include "ui/actions.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interfaces.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/selector.h"
#include "ui/sessionconfig.h"
#include "ui/triggers.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Set as the "Назв.ГУВД" configuration default on both the client and the server side in SetUp, so
// the client's questions and the triggers' refusals compared below both end up naming this body.
const char* const kRelBodyName = "ГУ МВД по области";
// SeedDatabase writes this into every row of USERS, which makes the name of the certifying user in
// the lock refusals predictable whichever user the login maps to.
const char* const kRelUserName = "Петров П. П.";
// The application server's refusal of a table access.
const char* const kRelAccessRefused = "ORA-01031: insufficient privileges";

// Objects of the fixture: persons 11..15, documents 21..22; the assessment rows below.
enum TRelObject : int {
  // The numbers also appear as literals further down: the expected surnames "Лицо12" and "Лицо13"
  // come from the codes, and one query compares with 11 directly. Renumbering has to reach those
  // places as well. kRelNoRow and kRelPlainDocument are the two objects that get no OBJ_ASSE row.
  kRelNoRow = 11,
  kRelBothMarks = 12,
  kRelReliable = 13,
  kRelDubious = 14,
  kRelNeitherMark = 15,
  kRelReliableDocument = 21,
  kRelPlainDocument = 22,
};

// Base of the fixtures here. It delays the login until the server feature handler is registered,
// seeds one object per combination of marks, and offers helpers that write through the client's
// datasets but check results with plain SQL, so a test sees what really reached the tables.
class ReliabilitySession : public qel_test::QelSession {
 protected:
  // SetUp calls SignIn itself, because the trigger handler must already be registered when the
  // login builds the server's connection.
  bool LoginInSetUp() const override { return false; }
  // Read by SeedDatabase, which grants right 5 when this is true. A derived fixture therefore
  // chooses the right by overriding this, with no seeding of its own.
  virtual bool HoldsRemoveRight() const { return false; }

  void SetUp() override {
    QelSession::SetUp();
    if (HasFatalFailure()) return;
    // The feature flag and its handler must both be set before SignIn below. Set later, server_
    // would stay null and no trigger would be registered for the session.
    serverFeatures_ = qel::kFeatureApplicationTriggers;
    qel::SetQelFeatureHandler(qel::kFeatureApplicationTriggers, [this](ui::TDBFeature& feature) {
      // A connection that offers no trigger registry is passed over, so server_ ends up pointing
      // at a connection on which the triggers really run.
      if (!ui::Supports<ui::ITriggerRegistry>(&feature.Connection())) return;
      server_ = &feature.Connection();
      qel::RegisterIdentUniTriggers(*server_);
    });
    SignIn();
    // Proves that the handler ran during SignIn. The lines below dereference server_, so a fatal
    // assertion has to stop the setup here.
    ASSERT_NE(server_, nullptr) << "the server's connection offered no trigger registry";
    // The regional body's name, for the client's questions and the server's refusals.
    dataschema::SetConfigDefault("Назв.ГУВД", core::Variant(kRelBodyName));
    // The same default is set a second time while this scope selects the server connection's
    // session configuration. The call above reached the client's side alone, and the trigger
    // refusals need the name too.
    ui::TSessionConfigScope scope(*server_);
    dataschema::SetConfigDefault("Назв.ГУВД", core::Variant(kRelBodyName));
  }

  // The pointer is dropped before the base class tears the session down, because server_ does not
  // own the connection it points to.
  void TearDown() override {
    qel::ClearOpenQelConnectionSlots();
    server_ = nullptr;
    QelSession::TearDown();
  }

  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // The personal code is kept as text. It goes unquoted into the InsertSql values and is later
    // compared with what Column returns, which is text as well.
    personal_ = Scalar("SELECT \"" + NativeField("USERS", "ЛичныйКод") + "\" FROM \"" + NativeTable("USERS") +
                       "\" WHERE \"" + NativeField("USERS", "КодПольз.") + "\" = '" + qel_test::kQelLogin + "'");
    // There is no WHERE clause, so the name is the same for all users of the region fixture.
    Exec("UPDATE \"" + NativeTable("USERS") + "\" SET \"" + NativeField("USERS", "ИмяПольз.") + "\" = '" +
         kRelUserName + "'");
    // The single difference between a user who may remove the reliable mark and one who may not is
    // this DOP_RTS row with code 5.
    if (HoldsRemoveRight()) Exec(InsertSql("DOP_RTS", {{"ЛичныйКод", personal_}, {"КодПрав", SqlInt(5)}}));
    // Persons carry their abstract part too, so their cards post as database objects.
    for (int person : {kRelNoRow, kRelBothMarks, kRelReliable, kRelDubious, kRelNeitherMark})
      for (const char* part : {"A_OBJEKT", "OB_D_DOP"}) Exec(InsertSql(part, {{"КодОбъекта", SqlInt(person)}}));
    // Person code and object code are the same number, so a test can address the person, its
    // object and its assessment row by one value. The surname carries the number too: object 13
    // becomes "Лицо13".
    for (int person : {kRelNoRow, kRelBothMarks, kRelReliable, kRelDubious, kRelNeitherMark})
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(person)},
                                {"КодОбъекта", SqlInt(person)},
                                {"Фамилия", SqlText("Лицо" + std::to_string(person))},
                                {"Имя", SqlText("Иван")},
                                {"Отчество", SqlText("Иванович")},
                                {"ДатаРожден", SqlDate("1980-05-04")}}));
    // Documents are accounting objects of their own category.
    Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(5)}, {"Таблица", SqlText("O_DOC")}, {"НазвОбъект", SqlText("Документ")}}));
    // Both documents get identical contents and differ in their assessment alone, so a different
    // outcome between them comes from the mark.
    for (int document : {kRelReliableDocument, kRelPlainDocument})
      Exec(InsertSql("O_DOC", {{"КодДокум", SqlInt(document)},
                               {"КодОбъекта", SqlInt(document)},
                               {"Серия", SqlText("92 01")},
                               {"N докум", SqlText("123456")},
                               {"ДатаВыдачи", SqlDate("2001-02-03")},
                               {"КемВыдан", SqlText("ОВД района")}}));
    // Writes one OBJ_ASSE row. The certifier and the date 2026-03-01 are filled only with the
    // reliable mark, and the marking user only with the dubious one. mark(12, true, true) fills
    // all three, while mark(15, false, false) leaves a row holding two zeros and no responsible
    // user.
    auto mark = [&](int object, bool reliable, bool dubious) {
      qel_test::TFixtureValues row = {
          {"КодОбъекта", SqlInt(object)}, {"Достоверн", SqlInt(reliable)}, {"Сомнительн", SqlInt(dubious)}};
      // The lock refusals quote this date, so it has to agree with EncodeDate(2026, 3, 1) in the
      // expected texts.
      if (reliable) row.insert(row.end(), {{"ОтвДостов", personal_}, {"ДатаДостов", SqlDate("2026-03-01")}});
      if (dubious) row.push_back({"ОтвСомнит", personal_});
      Exec(InsertSql("OBJ_ASSE", row));
    };
    mark(kRelBothMarks, true, true);
    mark(kRelReliable, true, false);
    mark(kRelDubious, false, true);
    mark(kRelNeitherMark, false, false);
    mark(kRelReliableDocument, true, false);
  }

  // The client's rows of a table for one object, written at once.
  std::unique_ptr<ui::TDataSet> Record(const char* table, int object) {
    // The selection is limited to one object and may be empty, as for REL_REM before a removal is
    // logged. Callers edit, append or delete on the result without opening it first.
    std::unique_ptr<ui::TDataSet> rows =
        ui::CreateDataSetSelector(Connection(), table, {}, {{"КодОбъекта", core::Variant(object)}});
    // Writing at once makes a server refusal surface inside the Post or Delete that caused it,
    // which is where Failure catches it.
    ui::WriteAtOnce(*rows);
    return rows;
  }
  // Turns a refusal into a comparable string: the exception's text, or "" when the write went
  // through. Anything not derived from std::exception passes on and fails the test.
  static std::string Failure(const std::function<void()>& write) {
    try {
      write();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // "" or the refusal of changing one field of a stored record.
  std::string Change(const char* table, int object, const char* field, const core::Variant& value) {
    // Each call takes a fresh dataset, so a record left in edit state by a refused Post cannot
    // affect the next case.
    std::unique_ptr<ui::TDataSet> record = Record(table, object);
    return Failure([&] {
      record->Edit();
      record->FieldByName(field).set_Value(value);
      record->Post();
    });
  }
  // Reads the stored value past the client's datasets. Everything is cast to text, so a set flag
  // reads "1", and NULL reads "-", which keeps an empty column apart from a stored "0".
  std::string Column(const char* table, const char* field, int object) {
    return Scalar("SELECT COALESCE(CAST(\"" + NativeField(table, field) + "\" AS TEXT), '-') FROM \"" +
                  NativeTable(table) + "\" WHERE \"" + NativeField(table, "КодОбъекта") +
                  "\" = " + std::to_string(object));
  }
  std::string Count(const char* table, int object) {
    return Scalar("SELECT COUNT(*) FROM \"" + NativeTable(table) + "\" WHERE \"" + NativeField(table, "КодОбъекта") +
                  "\" = " + std::to_string(object));
  }
  // Scripts a message box in advance, so it must stand before the action that raises it. Tests
  // that raise several prompts list them in the order they appear and finish by checking that
  // port_->Problems() is empty.
  void ExpectMessage(const std::string& text, int answer = ui::mrOk) {
    port_->Expect(ui::TPromptKind::MessageBox, text, ui::TScriptedAnswer::Button(answer));
  }

  // Borrowed from the feature handler; valid between SignIn and TearDown. Tests use it to post
  // directly on the connection that runs the triggers.
  ui::TDravoConnection* server_ = nullptr;
  // The logged-in user's ЛичныйКод, expected wherever a certifier, a marker or a remover is
  // recorded.
  std::string personal_;
};

TEST_F(ReliabilitySession, EachRowReadsAsItsMarksSay) {
  // With both marks the reliable one wins. A missing row means "unknown", while a row with neither
  // mark is an error. The two predicates checked in the loop must be true for exactly one state
  // each: kRelNoRow for the unknown one, kRelDubious for the dubious one.
  const struct {
    int Object;
    qel::TRecordAssessment Expected;
  } cases[] = {{kRelNoRow, qel::ra_Unknown},
               {kRelBothMarks, qel::ra_Reliable},
               {kRelReliable, qel::ra_Reliable},
               {kRelDubious, qel::ra_Dubious},
               {kRelNeitherMark, qel::ra_Error}};
  for (const auto& c : cases) {
    std::unique_ptr<ui::TDataSet> person = Record("O_LICO", c.Object);
    EXPECT_EQ(qel::GetRecordAssessment(Connection(), *person), c.Expected) << c.Object;
    EXPECT_EQ(qel::IsUnknownReliableRecord(Connection(), *person), c.Expected == qel::ra_Unknown) << c.Object;
    EXPECT_EQ(qel::IsDubiosRecord(Connection(), *person), c.Expected == qel::ra_Dubious) << c.Object;
  }
}

TEST_F(ReliabilitySession, ACertifiedRecordTakesOnlyItsFreeFields) {
  // The refusal lists the free fields by their display names and then names the date, the
  // certifier and the body. The date goes through DateToStr because its format follows the
  // settings in force.
  const std::string lockedPerson =
      "Возможно изменение только следующих полей: Образование, Сейчас, ИНН, Дата смерти, Национальность, Учтен ОП. "
      "Остальная информация была удостоверена " +
      core::DateToStr(core::EncodeDate(2026, 3, 1)) + " пользователем Отдел полиции № 1 " + kRelUserName +
      ". При необходимости корректировки обратитесь к администратору " + kRelBodyName + ".";
  // Documents have a free list of their own, so the text differs from the persons' one in that
  // part alone.
  const std::string lockedDocument =
      "Возможно изменение только следующих полей: Дата до, Состояние документа, Учтен ОП. Остальная информация была "
      "удостоверена " +
      core::DateToStr(core::EncodeDate(2026, 3, 1)) + " пользователем Отдел полиции № 1 " + kRelUserName +
      ". При необходимости корректировки обратитесь к администратору " + kRelBodyName + ".";
  // An empty Refusal means the write must pass. The lock depends on the reliable mark: person 12,
  // which is dubious as well, is refused, while the dubious-only and the unmarked objects accept a
  // change of the very fields locked elsewhere.
  const struct {
    const char* Table;
    int Object;
    const char* Field;
    core::Variant Value;
    std::string Refusal;
  } cases[] = {
      {"O_LICO", kRelReliable, "ИНН", core::Variant("770101010101"), ""},
      {"O_LICO", kRelReliable, "ТекущПреб.", core::Variant(2), ""},
      {"O_LICO", kRelReliable, "ДатаСмерт", core::Variant::FromDateTime(core::EncodeDate(2026, 1, 2)), ""},
      {"O_LICO", kRelReliable, "Фамилия", core::Variant("Другой"), lockedPerson},
      {"O_LICO", kRelBothMarks, "Имя", core::Variant("Пётр"), lockedPerson},
      {"O_LICO", kRelDubious, "Фамилия", core::Variant("Другой"), ""},
      {"O_LICO", kRelNoRow, "Фамилия", core::Variant("Другой"), ""},
      {"O_DOC", kRelReliableDocument, "КодСостоян", core::Variant(3), ""},
      {"O_DOC", kRelReliableDocument, "ДатаОконч.", core::Variant::FromDateTime(core::EncodeDate(2030, 1, 1)), ""},
      {"O_DOC", kRelReliableDocument, "N докум", core::Variant("654321"), lockedDocument},
      {"O_DOC", kRelPlainDocument, "N докум", core::Variant("654321"), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Change(c.Table, c.Object, c.Field, c.Value), c.Refusal) << c.Table << " " << c.Object << " " << c.Field;
  // The loop compares texts only; these two reads confirm the effect in the table. On one and the
  // same certified person the refused surname kept its seeded value and the permitted ИНН was
  // stored.
  EXPECT_EQ(Column("O_LICO", "Фамилия", kRelReliable), "Лицо13") << "the refused change reached the table";
  EXPECT_EQ(Column("O_LICO", "ИНН", kRelReliable), "770101010101");
}

TEST_F(ReliabilitySession, AnArmedCardIsCertifiedByItsPostAndKeepsItsDubiousMark) {
  std::unique_ptr<ui::TDataSet> dubious = Record("O_LICO", kRelDubious);
  dubious->Edit();
  dubious->FieldByName("Фамилия").set_Value("Исправленная");
  // The attribute arms the dataset and has to be set before Post, because the certifying happens
  // as part of that post. No question is scripted, as this path asks none.
  dubious->AddAttr(qel::kAttrCertifyOnPost, true);
  dubious->Post();
  EXPECT_EQ(Column("O_LICO", "Фамилия", kRelDubious), "Исправленная");
  // A client posts a card's database object as its tables: the person part certifies it.
  EXPECT_EQ(Column("OBJ_ASSE", "Достоверн", kRelDubious), "1");
  // Certifying updates the existing row and leaves the earlier dubious mark in it, so the row now
  // looks like that of kRelBothMarks.
  EXPECT_EQ(Column("OBJ_ASSE", "Сомнительн", kRelDubious), "1");

  // A host's card posts the database object on the connection that runs the triggers.
  std::unique_ptr<ui::TDataSet> card = ui::CreateDataSet(*server_, "OBJECT_PERSON");
  // The new person starts from an empty dataset with code 40, outside the seeded 11..15 and
  // 21..22, so the row found afterwards can only come from this post.
  card->OpenEmpty();
  card->Append();
  card->FieldByName("КодЛица").set_Value(40);
  card->FieldByName("КодОбъекта").set_Value(40);
  card->FieldByName("Фамилия").set_Value("Новое лицо");
  card->AddAttr(qel::kAttrCertifyOnPost, true);
  card->Post();
  EXPECT_EQ(Column("OBJ_ASSE", "Достоверн", 40), "1");
  EXPECT_EQ(Column("OBJ_ASSE", "ОтвДостов", 40), personal_);
  // The database object is written as several tables, yet one post must leave exactly one
  // assessment row.
  EXPECT_EQ(Count("OBJ_ASSE", 40), "1");

  // The counterpart without the attribute: the same kind of post on the same connection must
  // create no assessment row, which shows that the attribute, and not the insert, triggers the
  // certifying.
  std::unique_ptr<ui::TDataSet> plain = ui::CreateDataSet(*server_, "OBJECT_PERSON");
  plain->OpenEmpty();
  plain->Append();
  plain->FieldByName("КодЛица").set_Value(41);
  plain->FieldByName("КодОбъекта").set_Value(41);
  plain->FieldByName("Фамилия").set_Value("Без отметки");
  plain->Post();
  EXPECT_EQ(Count("OBJ_ASSE", 41), "0");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ReliabilitySession, CertifyingAsksFirstAndKeepsTheDubiousMarkOfTheRow) {
  // This wording speaks of editing "записи"; the card's CertifyQuestion speaks of "установочных
  // данных". The two texts are compared literally and cannot stand in for each other.
  const std::string question =
      std::string(
          "Внимание!!! Факт удостоверения Вами записи будет зафиксирован. Редактирование записи возможно после "
          "снятия достоверности администратором ") +
      kRelBodyName + ". Вы уверены в правильности данных?";
  std::unique_ptr<ui::TDataSet> dubious = Record("O_LICO", kRelDubious);
  // After a No, just the question is scripted, so a confirmation message would be unexpected, and
  // the stored flag must still be the seeded 0.
  ExpectMessage(question, ui::mrNo);
  qel::SetRecordReliable(Connection(), *dubious, false);
  EXPECT_EQ(Column("OBJ_ASSE", "Достоверн", kRelDubious), "0") << "answered No";

  // A Yes leads to two prompts in this order: the question, then the confirmation that the mark
  // was set.
  ExpectMessage(question, ui::mrYes);
  ExpectMessage(qel::SReliableSet);
  qel::SetRecordReliable(Connection(), *dubious, false);
  EXPECT_EQ(Column("OBJ_ASSE", "Достоверн", kRelDubious), "1");
  EXPECT_EQ(Column("OBJ_ASSE", "Сомнительн", kRelDubious), "1");
  EXPECT_EQ(Column("OBJ_ASSE", "ОтвДостов", kRelDubious), personal_);
  // The person dataset was opened before the certifying and is not reopened, so the assessment
  // must be read from the current OBJ_ASSE row and not remembered from the opening.
  EXPECT_EQ(qel::GetRecordAssessment(Connection(), *dubious), qel::ra_Reliable);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ReliabilitySession, MarkingDubiousWritesOneRowPerObjectAndLeavesAReliableRowAlone) {
  // Two ways to the same result: for kRelNoRow the row has to be inserted, for kRelNeitherMark the
  // existing one has to be updated. A count of 1 in both cases excludes a second row beside the
  // old one.
  for (int object : {kRelNoRow, kRelNeitherMark}) {
    std::unique_ptr<ui::TDataSet> person = Record("O_LICO", object);
    ExpectMessage(qel::SDubiousSet);
    qel::SetRecordDubious(Connection(), *person);
    EXPECT_EQ(Count("OBJ_ASSE", object), "1") << object;
    EXPECT_EQ(qel::GetRecordAssessment(Connection(), *person), qel::ra_Dubious) << object;
    EXPECT_EQ(Column("OBJ_ASSE", "id_met_dub", object), "1") << object;
    EXPECT_EQ(Column("OBJ_ASSE", "ОтвСомнит", object), personal_) << object;
  }
  const double moment =
      std::stod(Scalar("SELECT julianday(\"" + NativeField("OBJ_ASSE", "ВремяСомн") + "\") FROM \"" +
                       NativeTable("OBJ_ASSE") + "\" WHERE \"" + NativeField("OBJ_ASSE", "КодОбъекта") + "\" = 11"));
  EXPECT_GT(moment, 2400000.0) << "the time of marking carries its date";

  std::unique_ptr<ui::TDataSet> reliable = Record("O_LICO", kRelReliable);
  // At this level a reliable record is refused by an exception, with no message box. The browser's
  // command shows the same text as a warning instead.
  EXPECT_EQ(Failure([&] { qel::SetRecordDubious(Connection(), *reliable); }), qel::SReliableCannotBeDubious);
  EXPECT_EQ(Column("OBJ_ASSE", "Достоверн", kRelReliable), "1");
  EXPECT_EQ(port_->Problems(), "");
}

// A moment without a day part is added to the row's date: 1 March plus 9:30 gives 1 March 9:30,
// the time being 9.5/24 of a day. A moment that already carries 2 March is returned as it is, and
// the row's date is ignored; adding both would give a date far off.
TEST(ReliabilityMoment, ATimeWithoutItsDateIsJoinedToTheRowsDate) {
  const core::TDateTime date = core::EncodeDate(2026, 3, 1);
  const core::TDateTime time = core::EncodeTime(9, 30, 0);
  EXPECT_DOUBLE_EQ(qel::ReadAssessmentMoment(date, time), date + time);
  EXPECT_DOUBLE_EQ(qel::ReadAssessmentMoment(date, core::EncodeDate(2026, 3, 2) + time),
                   core::EncodeDate(2026, 3, 2) + time);
}

// Without right 5 (the administrator of level 0 holds no DOP_RTS row).
// Both routes to the server: in process and over the websocket.
class ReliabilityServerGuard : public ReliabilitySession, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  // The route is the test parameter, so the session is set up and seeded anew for each route and
  // the writes of one run cannot be seen by the other.
  qel_test::TRoute Route() const override { return GetParam(); }
};

// The right is checked twice. The client refuses before asking anything; then the same effects are
// tried by writing to the tables, where the server has to refuse on its own. Reading the tables
// afterwards shows that none of the refused writes left a trace.
TEST_P(ReliabilityServerGuard, WithoutTheRightTheMarkStaysOnTheClientAndOnTheServer) {
  std::unique_ptr<ui::TDataSet> reliable = Record("O_LICO", kRelReliable);
  EXPECT_EQ(Failure([&] { qel::RemoveReliableFromRecord(Connection(), *reliable); }), qel::kNoRightsForOperationText);
  EXPECT_EQ(port_->Problems(), "") << "nothing is asked";

  // The same writes sent straight to the tables.
  std::unique_ptr<ui::TDataSet> row = Record("OBJ_ASSE", kRelBothMarks);
  // Clearing the flag in an existing row is refused with the same text as on the client. The row
  // carries both marks, so it would still be a valid dubious row without the reliable one.
  EXPECT_EQ(Failure([&] {
              row->Edit();
              row->FieldByName("Достоверн").set_Value(false);
              row->Post();
            }),
            qel::kNoRightsForOperationText)
      << "clearing the reliable mark";
  // The refused Post leaves the record in edit state, so the edit is given up explicitly before
  // the next steps.
  row->Cancel();
  std::unique_ptr<ui::TDataSet> onlyReliable = Record("OBJ_ASSE", kRelReliable);
  // Deleting, like the insert into REL_REM below, is refused as a table access. The check looks
  // for a part of the text because the refusal may arrive with other text around it.
  EXPECT_THAT(Failure([&] { onlyReliable->Delete(); }), ::testing::HasSubstr(kRelAccessRefused))
      << "deleting the reliable row";
  std::unique_ptr<ui::TDataSet> removal = Record("REL_REM", kRelReliable);
  EXPECT_THAT(Failure([&] {
                removal->Append();
                removal->FieldByName("КодОбъекта").set_Value(kRelReliable);
                removal->Post();
              }),
              ::testing::HasSubstr(kRelAccessRefused))
      << "logging a removal";
  EXPECT_EQ(Column("OBJ_ASSE", "Достоверн", kRelBothMarks), "1");
  EXPECT_EQ(Count("OBJ_ASSE", kRelReliable), "1");
  EXPECT_EQ(Count("REL_REM", kRelReliable), "0");

  // A change that keeps the mark passes.
  std::unique_ptr<ui::TDataSet> dubious = Record("OBJ_ASSE", kRelDubious);
  // The guard is about the reliable mark, not about the table: a user without the right may still
  // update an assessment row whose reliable flag stays unchanged.
  EXPECT_EQ(Failure([&] {
              dubious->Edit();
              dubious->FieldByName("Сомнительн").set_Value(false);
              dubious->Post();
            }),
            "");
}

// Runs the TEST_P above once per route, with RouteName giving each instance a readable suffix.
// Without this line the test would have no parameters to run with.
INSTANTIATE_TEST_SUITE_P(Routes, ReliabilityServerGuard, qel_test::kBothRoutes, qel_test::RouteName);

// The administrator utility's person and document cards, built around their stored frames:
// the indicators, the dubious button while there is no mark, the certify button.
class ReliabilityCards : public ReliabilitySession {
 protected:
  // Both button extensions are installed before a test creates its card, since they take part in
  // building it.
  void SetUp() override {
    ReliabilitySession::SetUp();
    qel::InstallSetDubiousButtons(true);
    qel::InstallSetReliableButtons(true);
    // The indicators are the library's own (its start-up installs them).
  }
  // Undone in the reverse order and before the session goes, so that the installed extensions do
  // not reach the tests that run afterwards.
  void TearDown() override {
    qel::InstallSetReliableButtons(false);
    qel::InstallSetDubiousButtons(false);
    ReliabilitySession::TearDown();
  }
  // Unlike Record, this opens the whole OBJECT_PERSON dataset, so a test can move between persons
  // while a card stays open on it.
  std::unique_ptr<ui::TDataSet> Persons(int object) {
    std::unique_ptr<ui::TDataSet> persons = ui::CreateDataSet(Connection(), "OBJECT_PERSON");
    persons->Open();
    MoveTo(*persons, object);
    return persons;
  }
  // Moves a person or document dataset to the object's record.
  static void MoveTo(ui::TDataSet& records, int object) {
    // The loop stops on the first match. If there is none, Eof is reached and the assertion fails;
    // being fatal inside a helper, it leaves only the helper and the test itself goes on.
    for (records.First(); !records.Eof(); records.Next())
      if (records.FieldByName("КодОбъекта").AsInteger() == object) break;
    ASSERT_FALSE(records.Eof()) << object;
    // Tells the record's controller that the current record changed, so an open card can bring its
    // indicators, buttons and assessment source up to date before the test reads them.
    core::SendEvent(ui::GetRecordController(&records), ui::evPrepareRecord, nullptr);
  }
  // "group dubious reliable": which indicators show ("-" hidden).
  static std::string Indicators(ui::tCommonViewEditForm& card) {
    // A control that is missing counts as hidden. The group is asked first, since its parts say
    // nothing while it is hidden: the result is then a bare "-". Otherwise there are three
    // characters, such as "GD-" for a dubious and "G-R" for a reliable record.
    auto shown = [&](const char* name, char mark) {
      ui::TComponent* control = card.FindComponent(name);
      return control && control->Visible ? mark : '-';
    };
    if (shown("RecordAssessment", 'G') == '-') return "-";
    return std::string{'G', shown("DubiousRecord", 'D'), shown("ReliableRecord", 'R')};
  }
  // The component the card's assessment group lies in; "" without the group.
  static std::string AssessmentGroupHolder(ui::tCommonViewEditForm& card) {
    ui::TComponent* group = card.FindComponent("RecordAssessment");
    return group && group->Parent() ? group->Parent()->Name() : std::string();
  }
  // The object whose assessment row the card's own OBJ_ASSE source holds; 0 for none.
  static int AssessmentRowOf(ui::tCommonViewEditForm& card) {
    auto* source = card.FindComponentAs<ui::TDataSourceComponent>("OBJ_ASSE");
    ui::TDataSet* rows = source ? source->DataSet() : nullptr;
    EXPECT_NE(rows, nullptr) << "the frame holds the assessment source";
    // A source that is closed and one that is open but empty both mean "no row" and give 0, which
    // is no object code of the fixture.
    if (!rows || !rows->Active() || rows->IsEmpty()) return 0;
    EXPECT_EQ(rows->RecordCount(), 1);
    return static_cast<int>(rows->FieldByName("КодОбъекта").AsInteger());
  }
  static ui::TActionComponent& CardAction(ui::tCommonViewEditForm& card, const char* name) {
    ui::TActionComponent* action = ui::FindAction(card.Root(), name);
    EXPECT_NE(action, nullptr) << name;
    return *action;
  }
  static bool ReliableButtonShown(ui::tCommonViewEditForm& card) {
    ui::TComponent* button = card.FindComponent("Button_SetReliable");
    EXPECT_NE(button, nullptr);
    return button && button->Visible;
  }
  std::string CertifyQuestion() const {
    return std::string("Внимание!!! Факт удостоверения Вами записи будет зафиксирован. Редактирование установочных "
                       "данных возможно после снятия достоверности администратором ") +
           kRelBodyName + ". Вы уверены в правильности данных?";
  }
  // Searches the component tree depth first and recognises the button by its type and caption. A
  // null result is a valid answer, used to show that a card for another table has no such button.
  static ui::TWActionsButton* DubiousButton(ui::TComponent& root) {
    for (ui::TComponent* child : root.Children()) {
      if (auto* button = dynamic_cast<ui::TWActionsButton*>(child); button && button->Caption == qel::SSetDubiousButton)
        return button;
      if (ui::TWActionsButton* found = DubiousButton(*child)) return found;
    }
    return nullptr;
  }
};

TEST_F(ReliabilityCards, TheDubiousButtonShowsUntilTheRecordHasAnAssessmentRow) {
  std::unique_ptr<ui::TDataSet> persons = ui::CreateDataSet(Connection(), "OBJECT_PERSON");
  persons->Open();
  // The position is set before the card exists, so no event is sent here; the card reads the
  // current record when it is created.
  for (persons->First(); !persons->Eof(); persons->Next())
    if (persons->FieldByName("КодОбъекта").AsInteger() == kRelNoRow) break;
  ASSERT_FALSE(persons->Eof());
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*persons, nullptr, {}, ui::rcView);
  ASSERT_NE(card, nullptr);
  ui::TWActionsButton* button = DubiousButton(qel::TButtonsPanel::GetButtonsPanel(*card).Root());
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->Visible);
  ExpectMessage(qel::SDubiousSet);
  core::SendEvent(button, ui::evControlClick, nullptr);
  EXPECT_EQ(Column("OBJ_ASSE", "Сомнительн", kRelNoRow), "1");
  EXPECT_FALSE(button->Visible) << "gone once the row exists";

  // The card stays open and the dataset moves under it. The event then has to reach the button,
  // which was hidden by the click and must stay hidden here.
  for (persons->First(); !persons->Eof(); persons->Next())
    if (persons->FieldByName("КодОбъекта").AsInteger() == kRelNeitherMark) break;
  core::SendEvent(ui::GetRecordController(persons.get()), ui::evPrepareRecord, nullptr);
  // The button depends on whether a row exists, not on its marks: object 15 has a row with two
  // zeros and reads as ra_Error, yet the button is gone.
  EXPECT_FALSE(button->Visible) << "a row holding neither mark is an assessment too";
  EXPECT_EQ(port_->Problems(), "");

  std::unique_ptr<ui::TDataSet> staff = ui::CreateDataSet(Connection(), "SO_OPER");
  staff->Open();
  std::unique_ptr<ui::tCommonViewEditForm> other = ui::CreateFormByCommand(*staff, nullptr, {}, ui::rcView);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(DubiousButton(qel::TButtonsPanel::GetButtonsPanel(*other).Root()), nullptr) << "only persons and documents";
}

TEST_F(ReliabilityCards, TheIndicatorsAndTheCertifyButtonFollowTheCurrentRecord) {
  std::unique_ptr<ui::TDataSet> persons = Persons(kRelDubious);
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*persons, nullptr, {}, ui::rcView);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(AssessmentGroupHolder(*card), "Frame_O_LICO");
  EXPECT_EQ(Indicators(*card), "GD-");
  EXPECT_EQ(AssessmentRowOf(*card), kRelDubious);
  EXPECT_TRUE(ReliableButtonShown(*card));
  EXPECT_TRUE(ui::UpdateAction(CardAction(*card, "Action_SetReliable")));
  // This action is meant for records that some other checker closes against change. None is
  // installed in this fixture; ReliabilityLockedCards adds one and expects the action to be
  // enabled.
  EXPECT_FALSE(ui::UpdateAction(CardAction(*card, "Action_EditAndSetReliable"))) << "no other checker locks it";

  // With both marks the card shows the reliable indicator alone. Object 15 shows no indicators and
  // no button although its row is found, so the button is not simply the reverse of the
  // indicators. The list ends on kRelDubious because the certifying below starts from that record.
  const struct {
    int Object;
    std::string Indicators;
    bool Button;
  } cases[] = {{kRelReliable, "G-R", false}, {kRelBothMarks, "G-R", false}, {kRelNoRow, "-", true},
               {kRelNeitherMark, "-", false}, {kRelDubious, "GD-", true}};
  for (const auto& c : cases) {
    MoveTo(*persons, c.Object);
    EXPECT_EQ(Indicators(*card), c.Indicators) << c.Object;
    EXPECT_EQ(ReliableButtonShown(*card), c.Button) << c.Object;
    EXPECT_EQ(AssessmentRowOf(*card), c.Object == kRelNoRow ? 0 : c.Object);
  }

  ExpectMessage(CertifyQuestion(), ui::mrNo);
  // ExecuteAction returns true after a No as well: the result says that the action ran, not that
  // the record was certified.
  EXPECT_TRUE(ui::ExecuteAction(CardAction(*card, "Action_SetReliable")));
  EXPECT_EQ(Indicators(*card), "GD-") << "answered No";
  ExpectMessage(CertifyQuestion(), ui::mrYes);
  ExpectMessage(qel::SReliableSet);
  EXPECT_TRUE(ui::ExecuteAction(CardAction(*card, "Action_SetReliable")));
  EXPECT_EQ(Column("OBJ_ASSE", "Достоверн", kRelDubious), "1");
  // After certifying, the dubious indicator gives way to the reliable one, just as for the seeded
  // record with both marks, and the card follows without being moved or reopened.
  EXPECT_EQ(Indicators(*card), "G-R");
  EXPECT_FALSE(ReliableButtonShown(*card));

  // The dubious button tells the indicators too.
  MoveTo(*persons, kRelNoRow);
  EXPECT_EQ(Indicators(*card), "-");
  ExpectMessage(qel::SDubiousSet);
  // The click inserts the row through another control than the indicators' own, so the card has to
  // be told; the next two checks show that both the display and the assessment source were
  // refreshed.
  core::SendEvent(DubiousButton(qel::TButtonsPanel::GetButtonsPanel(*card).Root()), ui::evControlClick, nullptr);
  EXPECT_EQ(Indicators(*card), "GD-");
  EXPECT_EQ(AssessmentRowOf(*card), kRelNoRow) << "the source is read again";
  EXPECT_EQ(port_->Problems(), "");

  // The closed card leaves the persons' dataset free of its assessment source.
  card.reset();
  // These moves send evPrepareRecord to the same controller with the card already destroyed. A
  // handler left behind by the card would run here on freed components.
  MoveTo(*persons, kRelReliable);
  MoveTo(*persons, kRelDubious);
}

// Repeats the person card's checks on a different stored frame: the group must lie in the
// document's frame, follow a move to a document without a row, show the new mark after the click,
// and switch back with the next move.
TEST_F(ReliabilityCards, TheDocumentCardShowsItsIndicatorsInItsFrame) {
  std::unique_ptr<ui::TDataSet> documents = ui::CreateDataSet(Connection(), "OBJECT_DOCUMENT");
  documents->Open();
  MoveTo(*documents, kRelReliableDocument);
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*documents, nullptr, {}, ui::rcView);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(AssessmentGroupHolder(*card), "Frame_DOC");
  EXPECT_EQ(Indicators(*card), "G-R");
  EXPECT_EQ(AssessmentRowOf(*card), kRelReliableDocument);
  MoveTo(*documents, kRelPlainDocument);
  EXPECT_EQ(Indicators(*card), "-");
  EXPECT_EQ(AssessmentRowOf(*card), 0);
  ExpectMessage(qel::SDubiousSet);
  core::SendEvent(DubiousButton(qel::TButtonsPanel::GetButtonsPanel(*card).Root()), ui::evControlClick, nullptr);
  EXPECT_EQ(Indicators(*card), "GD-");
  EXPECT_EQ(AssessmentRowOf(*card), kRelPlainDocument);
  MoveTo(*documents, kRelReliableDocument);
  EXPECT_EQ(Indicators(*card), "G-R");
  EXPECT_EQ(port_->Problems(), "");
}

// Another checker locks persons against change; the user's rights alone allow it.
class ReliabilityLockedCards : public ReliabilityCards {
 protected:
  // Refuses just the modify command, so cards still open for viewing. The refusal is raised
  // through the base class's checker denial, the kind of lock that an armed record gets past.
  class TRelLockingChecker : public ui::TRowCommandAccessChecker {
   public:
    void CheckAccess(ui::TDataSet&, ui::TRowCommand command, bool) override {
      if (command == ui::rcModify) RaiseCheckerAccessDenied("Запись закрыта для изменения");
    }
  };
  void SetUp() override {
    ReliabilityCards::SetUp();
    if (HasFatalFailure()) return;
    OnApp(ui::evGetRowCommandAccessCheckers, [](core::TComEvent& event) {
      // Passing the event on first lets the other handlers add their checkers; the locking one is
      // then appended. A new checker is made for each request because the list takes ownership of
      // it.
      core::PassEvent(event);
      event.DataAs<ui::TGetRowCommandAccessCheckersEvent>()->Checkers->push_back(
          std::make_unique<TRelLockingChecker>());
    });
  }
  std::string EditQuestion() const {
    return std::string("Внимание!!!\nРедактируя запись, вы соглашаетесь с тем, что данные будут автоматически "
                       "удостоверены. Факт удостоверения записи будет зафиксирован за вами. В дальнейшем "
                       "редактирование установочных данных возможно будет после снятия достоверности "
                       "администратором ") +
           kRelBodyName + ". Редактируем и удостоверяем запись?";
  }
};

// Follows the armed state through its whole life: a No leaves the lock in place, a Yes sets the
// attribute and lifts the other checker's lock, the post certifies and clears the attribute, and
// the lock is back. Moving to another record must clear the attribute too, without any post.
TEST_F(ReliabilityLockedCards, EditingALockedDubiousRecordOnceCertifiesItByItsPost) {
  std::unique_ptr<ui::TDataSet> persons = Persons(kRelDubious);
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*persons, nullptr, {}, ui::rcModify);
  ASSERT_NE(card, nullptr);
  ui::TActionComponent& edit = CardAction(*card, "Action_EditAndSetReliable");
  EXPECT_TRUE(ui::UpdateAction(edit));
  // The action is enabled exactly while the ordinary modify command is refused: it is the way past
  // the lock, at the price of certifying the record.
  EXPECT_FALSE(ui::CheckRowCommandAccess(*persons, ui::rcModify));

  ExpectMessage(EditQuestion(), ui::mrNo);
  EXPECT_TRUE(ui::ExecuteAction(edit));
  EXPECT_FALSE(ui::CheckRowCommandAccess(*persons, ui::rcModify)) << "answered No: still locked";
  EXPECT_FALSE(persons->HasAttr(qel::kAttrCertifyOnPost));

  ExpectMessage(EditQuestion(), ui::mrYes);
  EXPECT_TRUE(ui::ExecuteAction(edit));
  EXPECT_TRUE(persons->HasAttr(qel::kAttrCertifyOnPost));
  EXPECT_TRUE(ui::CheckRowCommandAccess(*persons, ui::rcModify)) << "armed: only the user's rights decide";
  // The edit goes through the same dataset the card armed. The post carries the attribute, so the
  // changed surname and the reliable mark are stored by one operation.
  persons->Edit();
  persons->FieldByName("Фамилия").set_Value("Исправленная");
  persons->Post();
  EXPECT_EQ(Column("O_LICO", "Фамилия", kRelDubious), "Исправленная");
  EXPECT_EQ(Column("OBJ_ASSE", "Достоверн", kRelDubious), "1") << "the post certified it";
  EXPECT_EQ(Column("OBJ_ASSE", "ОтвДостов", kRelDubious), personal_);
  EXPECT_EQ(Column("OBJ_ASSE", "Сомнительн", kRelDubious), "1");
  EXPECT_FALSE(persons->HasAttr(qel::kAttrCertifyOnPost)) << "disarmed after the post";
  EXPECT_FALSE(ui::CheckRowCommandAccess(*persons, ui::rcModify));
  EXPECT_EQ(Indicators(*card), "G-R");
  EXPECT_FALSE(ReliableButtonShown(*card));

  // Armed, then moved to another record: disarmed without a post.
  MoveTo(*persons, kRelNoRow);
  // Puts the row back to dubious only, straight in the table, since the first half certified the
  // record. The dataset stands on another person meanwhile, so moving back makes the card read the
  // restored row.
  Exec("UPDATE \"" + NativeTable("OBJ_ASSE") + "\" SET \"" + NativeField("OBJ_ASSE", "Сомнительн") + "\" = 1, \"" +
       NativeField("OBJ_ASSE", "Достоверн") + "\" = 0 WHERE \"" + NativeField("OBJ_ASSE", "КодОбъекта") + "\" = " +
       std::to_string(kRelDubious));
  MoveTo(*persons, kRelDubious);
  ExpectMessage(EditQuestion(), ui::mrYes);
  EXPECT_TRUE(ui::ExecuteAction(edit));
  // Leaving the record with no edit begun has to disarm it; otherwise the permission given for one
  // person would carry over to the next one posted.
  MoveTo(*persons, kRelNoRow);
  EXPECT_FALSE(persons->HasAttr(qel::kAttrCertifyOnPost));
  // Coming back does not arm the record again: the lock holds until the question is answered once
  // more.
  MoveTo(*persons, kRelDubious);
  EXPECT_FALSE(ui::CheckRowCommandAccess(*persons, ui::rcModify));
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ReliabilityLockedCards, AClosedCardLeavesItsDataSetAndControllerUnhooked) {
  std::unique_ptr<ui::TDataSet> persons = Persons(kRelDubious);
  {
    // The inner block ends the card's life while persons lives on, still armed by the Yes and
    // never posted. What follows examines what the card left on the dataset.
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*persons, nullptr, {}, ui::rcModify);
    ASSERT_NE(card, nullptr);
    ExpectMessage(EditQuestion(), ui::mrYes);
    EXPECT_TRUE(ui::ExecuteAction(CardAction(*card, "Action_EditAndSetReliable")));
    EXPECT_TRUE(persons->HasAttr(qel::kAttrCertifyOnPost));
  }
  EXPECT_FALSE(persons->HasAttr(qel::kAttrCertifyOnPost)) << "the closed card disarmed it";
  EXPECT_FALSE(ui::CheckRowCommandAccess(*persons, ui::rcModify));
  MoveTo(*persons, kRelNoRow);
  MoveTo(*persons, kRelDubious);
  // The dataset itself still accepts the edit; the locking checker answers CheckRowCommandAccess
  // and does not stop a direct Edit. With the attribute gone, this post changes the surname and
  // must leave the reliable flag at its seeded 0.
  persons->Edit();
  persons->FieldByName("Фамилия").set_Value("После карточки");
  persons->Post();
  EXPECT_EQ(Column("OBJ_ASSE", "Достоверн", kRelDubious), "0") << "not certified without the card";
  EXPECT_EQ(port_->Problems(), "");
}

// The administrator utility's browsers: the dubious command where it fits, the removal on
// person and document browsers.
class ReliabilityBrowsers : public ReliabilitySession {
 protected:
  void SetUp() override {
    ReliabilitySession::SetUp();
    if (HasFatalFailure()) return;
    // Each browser gets both extensions as soon as it is created, after the other handlers had
    // their turn. The dubious command decides by itself whether the table suits it, which is why
    // the handler tests nothing.
    OnApp(ui::evTableBrowserCreated, [](core::TComEvent& event) {
      core::PassEvent(event);
      auto* host = event.DataAs<ui::TTableBrowserPlugInHost>();
      qel::AddSetDubiousStateMenuIfNeed(*host);
      qel::AddTableBrowserPlugIn(*host, "TRemoveReliableFromRecordPlugIn");
    });
  }
  // The browser of a table, on the record of the object.
  std::unique_ptr<ui::TTableBrowserForm> Browser(const char* table, int object) {
    // The form is returned to the caller and must be kept while its actions are used, because they
    // are found inside its browser. The dataset is opened only if the form has not done so
    // already.
    std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(Connection(), table, ui::kViewMode);
    ui::TDataSet& rows = *form->Browser()->DataSet();
    if (!rows.Active()) rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next())
      if (rows.FieldByName("КодОбъекта").AsInteger() == object) break;
    EXPECT_FALSE(rows.Eof()) << object;
    return form;
  }
  static ui::TActionComponent* Action(ui::TTableBrowserForm& form, const char* name) {
    // Null means that the browser does not offer the action at all, which is different from an
    // action that is present but disabled.
    return ui::FindAction(*form.Browser(), name);
  }
};

TEST_F(ReliabilityBrowsers, TheDubiousCommandMarksOnlyARecordWithoutAMark) {
  // An empty Warning stands for success and is replaced by the confirmation text when the message
  // is scripted. Object 12 carries both marks and gets the reliable refusal, so that check comes
  // before "already dubious".
  const struct {
    const char* Table;
    int Object;
    std::string Warning;  // "" marks it
  } cases[] = {{"O_LICO", kRelNoRow, ""},
               {"O_LICO", kRelDubious, qel::SAlreadyDubious},
               {"O_LICO", kRelBothMarks, qel::SReliableCannotBeDubious},
               {"O_DOC", kRelPlainDocument, ""},
               {"O_DOC", kRelReliableDocument, qel::SReliableCannotBeDubious}};
  for (const auto& c : cases) {
    std::unique_ptr<ui::TTableBrowserForm> form = Browser(c.Table, c.Object);
    ui::TActionComponent* command = Action(*form, "Action_SetDubiousState");
    ASSERT_NE(command, nullptr) << c.Table;
    EXPECT_EQ(command->Caption, "Установить сомнительность текущей записи");
    ExpectMessage(c.Warning.empty() ? std::string(qel::SDubiousSet) : c.Warning);
    EXPECT_TRUE(ui::ExecuteAction(*command)) << c.Object;
    // One row in each case: newly written for the two objects that had none, and the seeded one
    // for the three that got a warning.
    EXPECT_EQ(Count("OBJ_ASSE", c.Object), "1") << c.Object;
  }
  EXPECT_EQ(Column("OBJ_ASSE", "Сомнительн", kRelNoRow), "1");
  EXPECT_EQ(Column("OBJ_ASSE", "Достоверн", kRelBothMarks), "1");
  EXPECT_EQ(port_->Problems(), "");

  // A record another user deleted meanwhile.
  std::unique_ptr<ui::TTableBrowserForm> form = Browser("O_LICO", kRelNeitherMark);
  // The row disappears behind the open browser, which still shows it. The command must notice this
  // and fail with the text about a deleted record instead of marking an object whose person is
  // gone.
  Exec("DELETE FROM \"" + NativeTable("O_LICO") + "\" WHERE \"" + NativeField("O_LICO", "КодОбъекта") +
       "\" = " + std::to_string(kRelNeitherMark));
  EXPECT_EQ(Failure([&] { ui::ExecuteAction(*Action(*form, "Action_SetDubiousState")); }), qel::SRecordDeletedByOther);
}

TEST_F(ReliabilityBrowsers, TheRemovalIsNotOfferedWithoutTheRight) {
  std::unique_ptr<ui::TTableBrowserForm> form = Browser("O_LICO", kRelReliable);
  ui::TActionComponent* removal = Action(*form, "Action_RemoveReliableFromRecord");
  ASSERT_NE(removal, nullptr);
  // Without the right the command is present in the browser but disabled, whereas the dubious
  // command is missing altogether on a table that is neither persons nor documents.
  EXPECT_FALSE(ui::UpdateAction(*removal));
  std::unique_ptr<ui::TTableBrowserForm> staff = ui::CreateTableBrowserForm(Connection(), "SO_OPER", ui::kViewMode);
  EXPECT_EQ(Action(*staff, "Action_SetDubiousState"), nullptr) << "not a person or document";
}

class ReliabilityRemoval : public ReliabilitySession {
 protected:
  // Makes SeedDatabase add the DOP_RTS row with code 5, so the user of these tests passes the
  // check that refuses the removal in ReliabilityServerGuard.
  bool HoldsRemoveRight() const override { return true; }
  // Scripts the modal form that asks for the reason. The lambda runs later, when the form is
  // shown, so it holds its own copy of the text; it checks the form's binding first and then
  // enters the reason before the form closes with the given answer.
  void ExpectReason(const std::string& reason, int answer = ui::mrOk) {
    port_->Expect(ui::TPromptKind::ModalForm, qel::SRemoveReasonCaption,
                  ui::TScriptedAnswer::Form(answer, [reason](ui::TForm& form) {
                    // The stored reason frame: one edit frame on the memory record's field.
                    auto* edit = form.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Comment");
                    ASSERT_NE(edit, nullptr);
                    EXPECT_EQ(edit->Caption, qel::SRemoveReasonLabel);
                    EXPECT_EQ(form.DataSetOf(*edit), form.FindComponentAs<ui::TDataSetComponent>("MemoryDataSet")->DataSet());
                    ui::TDataSet* record = form.FindComponentAs<ui::TDataSetComponent>("MemoryDataSet")->DataSet();
                    // The reason is written into the memory record the edit frame is bound to, not
                    // into the control, and the removal takes it from there.
                    record->FieldByName("Комментар").set_Value(reason);
                  }));
  }
};

// The fate of the row depends on the dubious mark. With it, the row stays and just the certifying
// data is emptied; without it, nothing would be left to record and the row is deleted. Either way
// REL_REM gets an entry with the certifier, the remover, the reason and the contents of the
// record.
TEST_F(ReliabilityRemoval, RemovingKeepsADubiousRowAndDeletesAnOnlyReliableOneLoggingEither) {
  std::unique_ptr<ui::TDataSet> both = Record("O_LICO", kRelBothMarks);
  // A complete removal raises three prompts in this order: the question, the reason form and the
  // confirmation.
  ExpectMessage(qel::SRemoveQuestion);
  ExpectReason("Ошибка ввода");
  ExpectMessage(qel::SReliableRemoved);
  qel::RemoveReliableFromRecord(Connection(), *both);
  EXPECT_EQ(qel::GetRecordAssessment(Connection(), *both), qel::ra_Dubious);
  // "0" and not "-": the certifier column is set to zero and not to NULL.
  EXPECT_EQ(Column("OBJ_ASSE", "ОтвДостов", kRelBothMarks), "0") << "emptied";
  EXPECT_EQ(Column("OBJ_ASSE", "ОтвСомнит", kRelBothMarks), personal_) << "the dubious data is kept";
  EXPECT_EQ(Column("REL_REM", "КтоУстДост", kRelBothMarks), personal_);
  EXPECT_EQ(Column("REL_REM", "ОтвСнятДос", kRelBothMarks), personal_);
  EXPECT_EQ(Column("REL_REM", "Комментар", kRelBothMarks), "Ошибка ввода");
  // The log keeps the record's contents as labels followed by values, so the entry can still be
  // read if the record changes later. For person 12 that is surname, name, patronymic and the
  // birth date in the local format.
  EXPECT_EQ(Column("REL_REM", "СодержЗап", kRelBothMarks),
            "Фамилия Лицо12 Имя Иван Отчество Иванович Дата рождения " + core::DateToStr(core::EncodeDate(1980, 5, 4)));

  std::unique_ptr<ui::TDataSet> document = Record("O_DOC", kRelReliableDocument);
  ExpectMessage(qel::SRemoveQuestion);
  ExpectReason("Документ заменён");
  ExpectMessage(qel::SReliableRemoved);
  qel::RemoveReliableFromRecord(Connection(), *document);
  EXPECT_EQ(Count("OBJ_ASSE", kRelReliableDocument), "0");
  // The same log column for a document uses the document's own labels and fields: series, number,
  // date of issue and issuer.
  EXPECT_EQ(Column("REL_REM", "СодержЗап", kRelReliableDocument), "Серия 92 01 № документа 123456 Дата выдачи " +
                                                                      core::DateToStr(core::EncodeDate(2001, 2, 3)) +
                                                                      " Кем выдан ОВД района");
  EXPECT_EQ(port_->Problems(), "");
}

class ReliabilityRemovalBrowser : public ReliabilityBrowsers {
 protected:
  // Combines the browser fixture with the right that ReliabilityRemoval has, so the command
  // disabled in TheRemovalIsNotOfferedWithoutTheRight can be executed here.
  bool HoldsRemoveRight() const override { return true; }
};

TEST_F(ReliabilityRemovalBrowser, TheBrowsersRemovalActsOnItsCurrentRecord) {
  std::unique_ptr<ui::TTableBrowserForm> form = Browser("O_LICO", kRelReliable);
  ui::TActionComponent* removal = Action(*form, "Action_RemoveReliableFromRecord");
  ASSERT_NE(removal, nullptr);
  EXPECT_EQ(removal->Caption, "Снять достоверность");
  ExpectMessage(qel::SRemoveQuestion);
  // The reason form is closed with OK and nothing typed in, and the removal still goes through and
  // is logged: an empty reason is accepted.
  port_->Expect(ui::TPromptKind::ModalForm, qel::SRemoveReasonCaption, ui::TScriptedAnswer::Form(ui::mrOk));
  ExpectMessage(qel::SReliableRemoved);
  EXPECT_TRUE(ui::ExecuteAction(*removal));
  EXPECT_EQ(Count("OBJ_ASSE", kRelReliable), "0");
  EXPECT_EQ(Count("REL_REM", kRelReliable), "1");
  EXPECT_EQ(port_->Problems(), "");
}

// Three ways out before anything is written: a record that is not reliable gets a message and no
// question, a cancelled question never reaches the reason form, and a cancelled reason form
// discards the text already typed.
TEST_F(ReliabilityRemoval, ANotReliableRecordOrAnAnswerOtherThanOkWritesNothing) {
  std::unique_ptr<ui::TDataSet> dubious = Record("O_LICO", kRelDubious);
  ExpectMessage(qel::SNotReliable);
  qel::RemoveReliableFromRecord(Connection(), *dubious);

  std::unique_ptr<ui::TDataSet> reliable = Record("O_LICO", kRelReliable);
  ExpectMessage(qel::SRemoveQuestion, ui::mrCancel);
  qel::RemoveReliableFromRecord(Connection(), *reliable);
  ExpectMessage(qel::SRemoveQuestion);
  ExpectReason("не нужна", ui::mrCancel);
  qel::RemoveReliableFromRecord(Connection(), *reliable);
  EXPECT_EQ(Count("OBJ_ASSE", kRelReliable), "1");
  // Counts the whole log table, so it covers the dubious person of the first attempt as well as
  // the reliable one of the other two.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + NativeTable("REL_REM") + "\""), "0");
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
