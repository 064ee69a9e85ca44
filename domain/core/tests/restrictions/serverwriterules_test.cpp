// The engine's row rules for writes hold for every client: a raw websocket peer speaking to
// nax_appserver, mwclient through the bridge over the websocket, and the in-process route.
// The user "0102" (level 1) works in 5201 (territorial organ 52); 5301 belongs to organ 53.
#include "qel/core/serverwriterules.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "appserver/server.h"
#include "dataschema/schematext.h"
#include "qel/admpractice/acceptprotocol.h"
#include "qel/core/serverdepartchecks.h"
#include "departlock_tables.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "dataschema/codevalue.h"
#include "dataschema/nativename.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/store_json.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"
#include "websocket/front_peer.h"

using namespace stmtree;
using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

namespace {

// Seeds records of two departments in one database, tries writes as a user of one of them, and
// reads the result back by SQL apart from the tested statement. WriteRulesSession owns the seed
// and the readers. RawPeerWriteRules adds a hand-driven peer that sends serialized trees and takes
// one reply for each request, and its subclasses add tables for further rules. ClientWriteRules
// repeats the main cases with datasets and commands. A raw peer must log in first and commit
// before its accepted writes are read back, since a refusal discards whatever its transaction
// held.
const char* const kWriteRulesUser = "0102";
const char* const kUserPassword = "секрет-отдела";

// Common ground of the raw peer and client tests. In the seed, an odd last digit marks the user's
// own record and an even one the other department's: 1 and 11 against 2 and 12, 21 against 22.
class WriteRulesSession : public qel_test::QelSession {
 protected:
  // Each test signs in by itself, because the account used here exists only after the seed and one
  // test changes accounts midway.
  bool LoginInSetUp() const override { return false; }
  std::vector<std::string> ExtraTables() const override { return {qel_test::kDepartLockTable, qel_test::kDepartPropertyTable}; }
  // The order counts: the account is created first, then gets its department, and its personal
  // code is read before the desk storage row that refers to it.
  void SeedDatabase() override {
    for (const std::string& row : qel_test::AdmPracticeRows()) Exec(row);
    Dbinit(std::string("--add-account ") + kWriteRulesUser + " --level 1", std::string(kUserPassword) + "\n");
    Exec(qel_test::UpdateSql("USERS", {{"КодОМ", SqlCode("5201")}}, "КодПольз.", SqlCode(kWriteRulesUser)));
    // The personal code is read back from the new account's row instead of being assumed.
    personal_ = Scalar("SELECT " + qel_test::NativeField("USERS", "ЛичныйКод") + " FROM " +
                       qel_test::NativeTable("USERS") + " WHERE " + qel_test::NativeField("USERS", "КодПольз.") +
                       " = '" + kWriteRulesUser + "'");
    Exec(InsertSql("TST_LOCK", {{"Код", SqlInt(1)}, {"КодОМ", SqlCode("5201")}, {"Текст", SqlText("свой")}}));
    Exec(InsertSql("TST_LOCK", {{"Код", SqlInt(2)}, {"КодОМ", SqlCode("5301")}, {"Текст", SqlText("чужой")}}));
    // Property rows carry no department of their own here. КодЗаписи leads to the TST_LOCK record
    // whose department decides: 11 to record 1, 12 to record 2.
    Exec(InsertSql("TST_PROP", {{"Код", SqlInt(11)}, {"КодЗаписи", SqlInt(1)}, {"Текст", SqlText("свой")}}));
    Exec(InsertSql("TST_PROP", {{"Код", SqlInt(12)}, {"КодЗаписи", SqlInt(2)}, {"Текст", SqlText("чужой")}}));
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(951)}, {"Таблица", SqlText("TST_LOCK")}, {"КодАлгИзм", "1"}}));
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(952)}, {"Таблица", SqlText("TST_PROP")}, {"КодАлгИзм", "1"}}));
    // Storage 21 answers to the user's personal code and 22 to another code, which is what the
    // DELETE tests tell apart.
    Exec(InsertSql("DSKSTRG", {{"КодХран", SqlInt(21)}, {"КодТипРес", SqlInt(1)}, {"Ответств.", personal_}}));
    Exec(InsertSql("DSKSTRG", {{"КодХран", SqlInt(22)}, {"КодТипРес", SqlInt(1)}, {"Ответств.", SqlInt(424242)}}));
    // A setting no program owns, so that the settings test has a row which users may still change.
    Exec(qel_test::SettingSql("user.note", "заметка"));
  }

  // Fits only tables keyed by "Код", such as TST_LOCK and TST_PROP. Movements and weapons have
  // readers of their own.
  std::string Stored(const char* table, const char* field, std::int64_t key) {
    return Scalar("SELECT \"" + qel_test::NativeField(table, field) + "\" FROM \"" + qel_test::NativeTable(table) +
                  "\" WHERE \"" + qel_test::NativeField(table, "Код") + "\" = " + std::to_string(key));
  }
  // The condition is raw SQL and must use native field names. The count comes back as text, hence
  // the comparisons with "1" and not 1.
  std::string Count(const char* table, const std::string& where = "1=1") {
    return Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable(table) + "\" WHERE " + where);
  }
  std::string SettingCount(const char* key) {
    return Count("SETTINGS", "\"" + qel_test::NativeField("SETTINGS", "КлючНастр") + "\" = '" + key + "'");
  }

  // Kept as the text the database returned and placed in the seed's INSERT as it is, without a
  // SqlInt or SqlText wrapper.
  std::string personal_;
};

// The field is left unqualified, so the condition fits an UPDATE or DELETE, whose target table has
// no alias here.
IPredicatePtr KeyIs(const char* field, std::int64_t key) {
  return Compare(QRName("", field), coEqual, Value(core::Variant(key), "INTEGER"));
}

IPredicatePtr TextIs(const char* field, const char* text) {
  return Compare(QRName("", field), coEqual, Value(core::Variant(text), "STRING"));
}

// ---- a raw websocket peer speaking to nax_appserver

class RawPeerWriteRules : public WriteRulesSession {
 protected:
  qel_test::TRoute Route() const override { return qel_test::TRoute::WebSocket; }

  // Each call replaces the peer with a new connection, so a test can change accounts midway.
  // Element 2 of the reply is the session id that later requests must carry; when the login fails
  // it is printed as the reason.
  void LoginAs(const std::string& login, const std::string& password) {
    peer_ = std::make_unique<front_test::TPeer>(appServerPort_);
    peer_->Send(front_test::Plain({"Auth", std::int64_t{1}, login, password, "NAX"}));
    front_test::TMessage reply = peer_->Next();
    ASSERT_EQ(reply.Str(0), "Auth") << reply.Str(2);
    session_ = reply.Str(2);
  }
  // The tree in the form the bridge sends it: distilled by the test's dictionary.
  std::string TreeText(const ISqlObjectPtr& builder) {
    // The dictionary is parsed at the first tree and kept for the rest of the test. It comes from
    // the fixture's own text, so tables and fields added by AdjustDictionary are known to the
    // distilling too.
    if (!dictionary_) dictionary_ = dataschema::LoadSchemaSpecFromText(DictionaryText());
    // The built tree stays owned here while the distilling works on a borrowed pointer to it; only
    // the distilled query is serialized.
    std::unique_ptr<TSqlObject> built = builder->Build();
    std::unique_ptr<TSqlQuery> distilled =
        DistilateQuery(SqlCast<TSqlQuery>(built.get()), dictionary_, kSqliteDriverId, false);
    return SerializeToJson(distilled.get());
  }
  // "" when the server ran the text (rows: how many it changed), else its error text.
  std::string Execute(const std::string& text, long long* rows = nullptr) {
    peer_->Send(front_test::Plain({"ExecuteCommand", ++counter_, session_, "r", text, std::int64_t{0}}));
    // The next message is taken as the answer to the request just sent, so requests must go one at
    // a time, each with its reply read.
    front_test::TMessage reply = peer_->Next();
    if (reply.Str(0) == "Error") return reply.Str(2);
    EXPECT_EQ(reply.Str(0), "ExecuteCommand");
    // The count of changed rows is the last element of the reply. On an error the caller's
    // variable is left alone, which is why the tests start it at -1.
    if (rows) *rows = reply.Int(reply.Size() - 1);
    return "";
  }
  std::string Run(const ISqlObjectPtr& builder, long long* rows = nullptr) { return Execute(TreeText(builder), rows); }
  // The commit travels as a plain command text and not as a tree. It must also succeed after a
  // refusal, when nothing is left to keep.
  void Commit() { EXPECT_EQ(Execute("commit"), ""); }

  std::unique_ptr<front_test::TPeer> peer_;
  std::string session_;
  // The login uses number 1, so the first request after it goes out as 2. The numbering runs on
  // when a test logs in again.
  std::int64_t counter_ = 1;
  dataschema::IDBSchemaSpecPtr dictionary_;
};

TEST_F(RawPeerWriteRules, UpdatesOfAnotherDepartmentsLockedRecordsAreRefusedWhateverTheirWhere) {
  LoginAs(kWriteRulesUser, kUserPassword);
  struct Case {
    const char* what;
    ISqlObjectPtr tree;
  };
  // Each statement reaches at least one record of department 53, whatever else it touches. The
  // cases without a narrowing WHERE and the OR also cover the user's own record 1, and are still
  // refused as a whole. The move into 5201 shows that the department stored before the write
  // decides, not the one being assigned.
  const std::vector<Case> refused = {
      {"by key", QueryUpdate("TST_LOCK")->SetR("Текст", Value(core::Variant("взлом"), "STRING"))->Where(KeyIs("Код", 2))},
      {"no WHERE", QueryUpdate("TST_LOCK")->SetR("Текст", Value(core::Variant("взлом"), "STRING"))},
      {"1=1", QueryUpdate("TST_LOCK")->SetR("Текст", Value(core::Variant("взлом"), "STRING"))->Where(
                  Compare(Value(core::Variant(1), "INTEGER"), coEqual, Value(core::Variant(1), "INTEGER")))},
      {"an OR widening the own key",
       QueryUpdate("TST_LOCK")
           ->SetR("Текст", Value(core::Variant("взлом"), "STRING"))
           ->Where(Or({KeyIs("Код", 1), KeyIs("Код", 2)}))},
      {"a sub-select over the other department's rows",
       QueryUpdate("TST_LOCK")
           ->SetR("Текст", Value(core::Variant("взлом"), "STRING"))
           ->Where(QRName("", "Код")->In(QuerySelect()
                                             ->Column(QRName("o", "Код"))
                                             ->From("TST_LOCK", "o")
                                             ->Where(Compare(QRName("o", "КодОМ"), coEqual,
                                                             Value(dataschema::TCodeValue::FromHex("5301"))))))},
      {"a move into the user's own department",
       QueryUpdate("TST_LOCK")->SetR("КодОМ", Value(dataschema::TCodeValue::FromHex("5201")))->Where(KeyIs("Код", 2))},
      {"an exempt field with a locked one",
       QueryUpdate("TST_LOCK")
           ->SetR("Примеч", Value(core::Variant("п"), "STRING"))
           ->SetR("Текст", Value(core::Variant("взлом"), "STRING"))
           ->Where(KeyIs("Код", 2))},
      {"a property record of the other department's record",
       QueryUpdate("TST_PROP")->SetR("Текст", Value(core::Variant("взлом"), "STRING"))->Where(KeyIs("Код", 12))},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(Run(c.tree).find(qel::kNoRightsForOperationText), std::string::npos);
  }
  // Record 1 was within reach of several refused statements. Its old text shows that they were not
  // carried out for the permitted rows alone.
  EXPECT_EQ(Stored("TST_LOCK", "Текст", 1), "свой");
  EXPECT_EQ(Stored("TST_LOCK", "Текст", 2), "чужой");
  EXPECT_EQ(Stored("TST_LOCK", "КодОМ", 2), "5301");
  EXPECT_EQ(Stored("TST_PROP", "Текст", 12), "чужой");

  long long rows = -1;
  EXPECT_EQ(Run(QueryUpdate("TST_LOCK")->SetR("Текст", Value(core::Variant("правка"), "STRING"))->Where(KeyIs("Код", 1)),
                &rows),
            "");
  EXPECT_EQ(rows, 1);
  // The same foreign record 2 accepts this field by itself, though the list above has it refused
  // together with "Текст": one locked field is enough to refuse the statement.
  EXPECT_EQ(Run(QueryUpdate("TST_LOCK")->SetR("Примеч", Value(core::Variant("отметка"), "STRING"))->Where(KeyIs("Код", 2)),
                &rows),
            "")
      << "only an exempt field";
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(Run(QueryUpdate("TST_PROP")->SetR("Текст", Value(core::Variant("правка"), "STRING"))->Where(KeyIs("Код", 11))),
            "");
  // The reads below come after the commit, so they check what outlives the peer's transaction.
  Commit();
  EXPECT_EQ(Stored("TST_LOCK", "Текст", 1), "правка");
  EXPECT_EQ(Stored("TST_LOCK", "Примеч", 2), "отметка");
  EXPECT_EQ(Stored("TST_PROP", "Текст", 11), "правка");
}

// Accepts a change of record 1, has a change of record 2 refused, and then commits. Record 1 must
// be back at its seeded text, so a client can't keep the accepted half of a refused transaction.
TEST_F(RawPeerWriteRules, ARefusalRollsTheWholeTransactionBack) {
  LoginAs(kWriteRulesUser, kUserPassword);
  EXPECT_EQ(Run(QueryUpdate("TST_LOCK")->SetR("Текст", Value(core::Variant("правка"), "STRING"))->Where(KeyIs("Код", 1))),
            "");
  EXPECT_NE(Run(QueryUpdate("TST_LOCK")->SetR("Текст", Value(core::Variant("взлом"), "STRING"))->Where(KeyIs("Код", 2)))
                .find(qel::kNoRightsForOperationText),
            std::string::npos);
  Commit();
  EXPECT_EQ(Stored("TST_LOCK", "Текст", 1), "свой") << "the refusal ended the transaction";
}

// Unlike an UPDATE, an INSERT may name department 5301. For DSKSTRG the responsible person decides
// and not a department, so 21 can go and 22 has to stay.
TEST_F(RawPeerWriteRules, AnInsertOfAnotherDepartmentsRecordIsAcceptedAndOnlyOwnDeskStorageIsDeleted) {
  LoginAs(kWriteRulesUser, kUserPassword);
  EXPECT_EQ(Run(QueryInsertInto("TST_LOCK")
                    ->FieldsR({"Код", "КодОМ", "Текст"})
                    ->Values({Value(core::Variant(3), "INTEGER"), Value(dataschema::TCodeValue::FromHex("5301")),
                              Value(core::Variant("новый"), "STRING")})),
            "");
  // This commit has to come before the refused deletes, whose rollback would otherwise take the
  // new record 3 with it.
  Commit();
  EXPECT_NE(Run(QueryDeleteFrom("DSKSTRG")->Where(KeyIs("КодХран", 22))).find(qel::kNoRightsForOperationText),
            std::string::npos);
  // Without a WHERE the statement would take the user's own row 21 as well, and it is refused
  // whole; the DELETE of 21 further down still finds its row.
  EXPECT_NE(Run(QueryDeleteFrom("DSKSTRG")).find(qel::kNoRightsForOperationText), std::string::npos)
      << "a DELETE without WHERE";
  long long rows = -1;
  EXPECT_EQ(Run(QueryDeleteFrom("DSKSTRG")->Where(KeyIs("КодХран", 21)), &rows), "");
  EXPECT_EQ(rows, 1);
  Commit();
  EXPECT_EQ(Stored("TST_LOCK", "Текст", 3), "новый");
  // One row is left, and the next line makes sure that it is 22 and not 21.
  EXPECT_EQ(Count("DSKSTRG"), "1");
  EXPECT_EQ(Count("DSKSTRG", "\"" + qel_test::NativeField("DSKSTRG", "КодХран") + "\" = 22"), "1");
}

TEST_F(RawPeerWriteRules, NoAccountChangesTheProgramsSettingsAndTheDatabaseStillOpens) {
  // Removes the region's row first, so the cases below try to create a program key that is absent,
  // by insert and by renaming another row, and not only to change one that exists.
  Exec("DELETE FROM \"" + qel_test::NativeTable("SETTINGS") + "\" WHERE \"" +
       qel_test::NativeField("SETTINGS", "КлючНастр") + "\" = 'nax.region_id'");
  // Runs the same statements for the level 1 user and for the fixture's own login, so that the
  // refusal is shown not to depend on the account.
  for (const auto& [login, password] :
       std::vector<std::pair<std::string, std::string>>{{kWriteRulesUser, kUserPassword}, {qel_test::kQelLogin, qel_test::kQelPassword}}) {
    SCOPED_TRACE(login);
    LoginAs(login, password);
    for (const ISqlObjectPtr& tree : std::vector<ISqlObjectPtr>{
             QueryDeleteFrom("SETTINGS")->Where(TextIs("КлючНастр", "dbd")),
             QueryDeleteFrom("SETTINGS"),
             QueryUpdate("SETTINGS")->SetR("ЗначТекст", Value(core::Variant("x"), "STRING"))->Where(TextIs("КлючНастр", "dbd")),
             // The region is not set: the new-row guard keeps its key the program's.
             QueryUpdate("SETTINGS")
                 ->SetR("КлючНастр", Value(core::Variant("nax.region_id"), "STRING"))
                 ->Where(TextIs("КлючНастр", "user.note")),
             QueryInsertInto("SETTINGS")
                 ->FieldsR({"КлючНастр", "ЗначТекст"})
                 ->Values({Value(core::Variant("nax.region_id"), "STRING"), Value(core::Variant("99"), "STRING")}),
         })
      EXPECT_NE(Run(tree).find(qel::kProgramSettingRefusal), std::string::npos);
    // A row no program owns stays the users'.
    EXPECT_EQ(Run(QueryUpdate("SETTINGS")
                      ->SetR("ЗначТекст", Value(core::Variant("новая"), "STRING"))
                      ->Where(TextIs("КлючНастр", "user.note"))),
              "");
    // Keeps the permitted change before the next account logs in on a new connection.
    Commit();
  }
  EXPECT_EQ(SettingCount("dbd"), "1");
  EXPECT_EQ(SettingCount("general.dbd.version"), "1");
  // Zero rows means that neither the insert nor the renaming of "user.note" got through for either
  // account; the count of "user.note" below confirms the second.
  EXPECT_EQ(SettingCount("nax.region_id"), "0");
  EXPECT_EQ(SettingCount("user.note"), "1");
  appserver::TAppServerSettings settings;
  settings.Engine.DatabasePath = db_;
  settings.Engine.ProgramDictionary = dataschema::LoadSchemaSpecFromText(DictionaryText());
  // The server is built and destroyed within this statement. Opening the database is the whole
  // check: the rows it reads at start must have survived the attempts above.
  EXPECT_NO_THROW(appserver::TAppServer{settings});
}

// Adds document movements, which clients may not write directly, and a way to call the procedure
// that closes them. Login, trees and commit come from the base fixture.
class RawPeerMovementRules : public RawPeerWriteRules {
 protected:
  void SeedDatabase() override {
    // The base seed goes first, as it creates the account and the department that the movements
    // are judged against.
    RawPeerWriteRules::SeedDatabase();
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(953)}, {"Таблица", SqlText("ADM_TRANS")}, {"КодАлгИзм", "1"}}));
    // 31 is sent to the user's organ 52, 32 to organ 53.
    Exec(InsertSql("ADM_TRANS", {{"id_ADMTRANS", SqlInt(31)}, {"КодОМКуда", SqlCode("52")}}));
    Exec(InsertSql("ADM_TRANS", {{"id_ADMTRANS", SqlInt(32)}, {"КодОМКуда", SqlCode("53")}}));
  }
  std::string Movement(std::int64_t key, const char* field) {
    return Scalar("SELECT \"" + qel_test::NativeField("ADM_TRANS", field) + "\" FROM \"" +
                  qel_test::NativeTable("ADM_TRANS") + "\" WHERE \"" + qel_test::NativeField("ADM_TRANS", "id_ADMTRANS") +
                  "\" = " + std::to_string(key));
  }
  // The procedure's status, or -1 with its error in error.
  std::int64_t Call(const char* procedure, const std::vector<std::string>& inputs, std::string* error = nullptr) {
    // The count covers the inputs and one output for the status. Each parameter then takes three
    // elements, so four inputs make 6 + 5 * 3 = 21 elements in the message.
    std::vector<front_test::TValue> message = {std::string("CallProcedure"), ++counter_, session_, std::string("r"),
                                               std::string(procedure), static_cast<std::int64_t>(inputs.size() + 1)};
    for (const std::string& input : inputs) {
      message.push_back(std::int64_t{1});
      message.push_back(std::int64_t{12});
      message.push_back(input);
    }
    message.push_back(std::int64_t{2});
    message.push_back(std::int64_t{4});
    // The output parameter goes last and is sent as nil, since its value arrives only with the
    // reply.
    message.push_back(front_test::TNil{});
    peer_->Send(front_test::Plain(message));
    front_test::TMessage reply = peer_->Next();
    // Any reply of another kind counts as a failure and gives -1, so callers can tell a broken
    // call from a status the procedure returned.
    if (reply.Str(0) != "CallProcedure") {
      if (error) *error = reply.Str(2);
      return -1;
    }
    return reply.Int(3);
  }
};

TEST_F(RawPeerMovementRules, NoClientChangesAMovementAndTheReturnProcedureClosesOnlyTheUsersOpenOne) {
  // Three columns of the other organ's movement are joined into one text before the login, to be
  // compared with the same join at the end.
  const std::string untouched = Movement(32, "ДатаВозвр") + Movement(32, "Причина") + Movement(32, "КодАдмКуда");
  LoginAs(kWriteRulesUser, kUserPassword);
  // Movement 31 is addressed to the user's own organ, yet its direct UPDATE is refused just like
  // that of 32.
  for (const ISqlObjectPtr& tree : std::vector<ISqlObjectPtr>{
           QueryUpdate("ADM_TRANS")->SetR("\"Причина\"", Value(core::Variant("сам"), "STRING"))->Where(KeyIs("id_ADMTRANS", 31)),
           QueryUpdate("ADM_TRANS")->SetR("\"Причина\"", Value(core::Variant("чужой"), "STRING"))->Where(KeyIs("id_ADMTRANS", 32)),
           QueryDeleteFrom("ADM_TRANS")->Where(KeyIs("id_ADMTRANS", 32)),
       })
    EXPECT_NE(Run(tree).find(qel::kNoRightsForOperationText), std::string::npos);
  struct Case {
    const char* what;
    std::vector<std::string> inputs;
    qel::TMovementStatus status;
  };
  // The order matters: 31 must survive the call with a blank reason still open, be closed by the
  // fourth case, and be found closed by the fifth. A movement that doesn't exist answers Completed
  // too, the same as one already returned.
  const std::vector<Case> cases = {
      {"another organ's movement", {"32", "2027-01-05", "7", "не наше"}, qel::TMovementStatus::NotTheUsers},
      {"no reason", {"31", "2027-01-05", "7", " "}, qel::TMovementStatus::ReturnFieldsEmpty},
      {"no such movement", {"39", "2027-01-05", "7", "ошибка"}, qel::TMovementStatus::Completed},
      {"the user's open movement", {"31", "2027-01-05", "7", "не наше"}, qel::TMovementStatus::Done},
      {"the same movement again", {"31", "2027-01-06", "8", "снова"}, qel::TMovementStatus::Completed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(qel::kReturnProtocolTransferProcedure, c.inputs), static_cast<std::int64_t>(c.status));
  }
  std::string error;
  // A key that is no number gives an error reply instead of a status. The return of 31 made before
  // it must still be there after the commit, so this failure, unlike a rule's refusal, doesn't
  // undo earlier work.
  EXPECT_EQ(Call(qel::kReturnProtocolTransferProcedure, {"x", "2027-01-05", "7", "п"}, &error), -1);
  EXPECT_FALSE(error.empty());
  Commit();
  EXPECT_EQ(Movement(31, "Причина"), "не наше");
  // The number is still 7 from the first return; the repeated call with 8 has not overwritten it.
  EXPECT_EQ(Movement(31, "Исход. N"), "7");
  EXPECT_EQ(Movement(32, "ДатаВозвр") + Movement(32, "Причина") + Movement(32, "КодАдмКуда"), untouched);
}

TEST_F(RawPeerWriteRules, ADeleteOfAnotherDepartmentsLockedRecordIsRefused) {
  LoginAs(kWriteRulesUser, kUserPassword);
  // The second statement has no WHERE and would also take the user's own record 1. The third is
  // refused through the record that property 12 belongs to.
  for (const ISqlObjectPtr& tree : std::vector<ISqlObjectPtr>{QueryDeleteFrom("TST_LOCK")->Where(KeyIs("Код", 2)),
                                                              QueryDeleteFrom("TST_LOCK"),
                                                              QueryDeleteFrom("TST_PROP")->Where(KeyIs("Код", 12))})
    EXPECT_NE(Run(tree).find(qel::kNoRightsForOperationText), std::string::npos);
  long long rows = -1;
  EXPECT_EQ(Run(QueryDeleteFrom("TST_PROP")->Where(KeyIs("Код", 11)), &rows), "");
  EXPECT_EQ(rows, 1);
  Commit();
  // Both lock records remain, and of the two properties only 12, as 11 was deleted by its own
  // department.
  EXPECT_EQ(Count("TST_LOCK"), "2");
  EXPECT_EQ(Count("TST_PROP"), "1");
}

// A weapon reaches its department through a property reference (TST_LOCK's record); besides
// that department, the department of its newest control card lets the user change it. The
// card table has the weapon's key field too: the rule must compare the card's with the row's.
class RawPeerWeaponRule : public RawPeerWriteRules {
 protected:
  // O_ORUJ moves after TST_LOCK, which its new key references.
  void AdjustDictionary(nlohmann::json& dictionary) const override {
    nlohmann::json& tables = dictionary["tables"];
    for (auto it = tables.begin(); it != tables.end(); ++it) {
      if ((*it)["name"] != "O_ORUJ") continue;
      // A copy is taken before the erase, which invalidates the iterator. The loop must end after
      // the change for the same reason.
      nlohmann::json weapon = *it;
      tables.erase(it);
      weapon["fields"].push_back({{"name", "КодЗаписи"}, {"type", "INTEGER"}, {"caption", "Запись"}});
      // Replaces the table's whole list of foreign keys, so the property reference to TST_LOCK is
      // the only one the weapon has in this test.
      weapon["foreign_keys"] = nlohmann::json::array({nlohmann::json{{"name", "FK_O_ORUJ_TST_LOCK"},
                                                                     {"fields", nlohmann::json::array({"КодЗаписи"})},
                                                                     {"ref_table", "TST_LOCK"},
                                                                     {"property_reference", true}}});
      tables.push_back(weapon);
      break;
    }
  }
  void SeedDatabase() override {
    RawPeerWriteRules::SeedDatabase();
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(954)}, {"Таблица", SqlText("O_ORUJ")}, {"КодАлгИзм", "3"}}));
    // All of the other department's record 2, but 44 (the user's own record 1). The added
    // field is the test's own: its native name as the dictionary makes it.
    for (int weapon : {41, 42, 43, 44}) {
      Exec(InsertSql("O_ORUJ", {{"КодОружия", SqlInt(weapon)}, {"Марка", SqlText("прежняя")}}));
      // The row is inserted first and linked by a separate UPDATE, because the added field needs
      // its native name from NativeNameOf and not from the NativeField lookup.
      Exec("UPDATE \"" + qel_test::NativeTable("O_ORUJ") + "\" SET \"" + dataschema::NativeNameOf("КодЗаписи") +
           "\" = " + std::to_string(weapon == 44 ? 1 : 2) + " WHERE \"" + qel_test::NativeField("O_ORUJ", "КодОружия") +
           "\" = " + std::to_string(weapon));
    }
    struct Card {
      int Key, Weapon;
      const char *Depart, *Date;
    };
    // 41: newest card in 5201; 42: an older card in 5201, the newest in 5301; 43: no card.
    for (const Card& c : {Card{61, 41, "5301", "2020-01-01"}, Card{62, 41, "5201", "2024-01-01"},
                          Card{63, 42, "5201", "2020-01-01"}, Card{64, 42, "5301", "2024-01-01"}})
      Exec(InsertSql("KART_OR", {{"КодКарточ.", SqlInt(c.Key)}, {"КодОружия", SqlInt(c.Weapon)},
                                 {"КодОМ", SqlCode(c.Depart)}, {"ДатаРегист", SqlText(c.Date)}}));
  }
  std::string Brand(std::int64_t weapon) {
    return Scalar("SELECT \"" + qel_test::NativeField("O_ORUJ", "Марка") + "\" FROM \"" + qel_test::NativeTable("O_ORUJ") +
                  "\" WHERE \"" + qel_test::NativeField("O_ORUJ", "КодОружия") + "\" = " + std::to_string(weapon));
  }
};

// Weapon 41 belongs to record 2 of 5301, but its newest card, 62, is in 5201, so the change
// passes. For 42 the newest card, 64, is in 5301, and the older one in 5201 doesn't help. Weapon
// 43 has no card and falls back on record 2, so it is refused; 44 also has none but belongs to
// record 1 in 5201.
TEST_F(RawPeerWeaponRule, TheNewestControlCardsDepartmentCountsBesidesTheRecordsOwn) {
  LoginAs(kWriteRulesUser, kUserPassword);
  struct Case {
    std::int64_t Weapon;
    bool Allowed;
  };
  for (const Case& c : {Case{41, true}, Case{42, false}, Case{43, false}, Case{44, true}}) {
    SCOPED_TRACE(c.Weapon);
    const std::string failure =
        Run(QueryUpdate("O_ORUJ")->SetR("Марка", Value(core::Variant("новая"), "STRING"))->Where(KeyIs("КодОружия", c.Weapon)));
    if (c.Allowed)
      EXPECT_EQ(failure, "");
    else
      EXPECT_NE(failure.find(qel::kNoRightsForOperationText), std::string::npos) << failure;
    // Commits in every pass, so that the refusal for 42 can't roll back the change already
    // accepted for 41.
    Commit();
    EXPECT_EQ(Brand(c.Weapon), c.Allowed ? "новая" : "прежняя");
  }
}

// ---- mwclient through the bridge, in process and over the websocket

class ClientWriteRules : public WriteRulesSession, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }
  // The failure of a dataset's update of the field ("" none).
  std::string Post(const char* table, std::int64_t key, const char* field, const core::Variant& value) {
    // The row is selected outside the try block, so a failure to read it breaks the test instead
    // of passing for a refused write.
    std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(Connection(), table, {}, {{"Код", core::Variant(key)}});
    try {
      row->Edit();
      row->FieldByName(field).set_Value(value);
      row->Post();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // The failure of a statement sent as a command, past the bridge's row checks ("" none).
  std::string Command(const ISqlObjectPtr& tree) {
    // Building the tree, sending it and running it all happen inside the try block, so the caller
    // gets the text of whichever step failed.
    try {
      std::unique_ptr<ui::ISQLCommand> command = Connection().CreateSQLCommand();
      command->SetCommand(tree->Build());
      command->Execute();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};
INSTANTIATE_TEST_SUITE_P(Routes, ClientWriteRules, qel_test::kBothRoutes, qel_test::RouteName);

// Tries each rule by the two paths of a client. A dataset's post covers the lock, the property
// reference and the exempt field; a command covers the lock again, the desk storage and the
// program's settings. The texts must be the same wherever the refusal arises.
TEST_P(ClientWriteRules, TheBridgesEarlyCheckAndTheEngineRefuseAlike) {
  SignIn(kWriteRulesUser, kUserPassword);
  // A dataset's save meets the bridge's check first.
  EXPECT_NE(Post("TST_LOCK", 2, "Текст", core::Variant("взлом")).find(qel::kNoRightsForOperationText),
            std::string::npos);
  EXPECT_NE(Post("TST_PROP", 12, "Текст", core::Variant("взлом")).find(qel::kNoRightsForOperationText),
            std::string::npos)
      << "the lock follows the property reference";
  EXPECT_EQ(Post("TST_LOCK", 2, "Примеч", core::Variant("отметка")), "");
  EXPECT_EQ(Post("TST_LOCK", 1, "Текст", core::Variant("правка")), "");
  EXPECT_EQ(Post("TST_PROP", 11, "Текст", core::Variant("правка")), "");
  // A command reaches the engine unchecked by the bridge: the engine refuses it.
  EXPECT_NE(Command(QueryUpdate("TST_LOCK")->SetR("Текст", Value(core::Variant("взлом"), "STRING"))->Where(KeyIs("Код", 2)))
                .find(qel::kNoRightsForOperationText),
            std::string::npos);
  EXPECT_NE(Command(QueryDeleteFrom("DSKSTRG")->Where(KeyIs("КодХран", 22))).find(qel::kNoRightsForOperationText),
            std::string::npos);
  EXPECT_NE(Command(QueryDeleteFrom("SETTINGS")->Where(TextIs("КлючНастр", "dbd"))).find(qel::kProgramSettingRefusal),
            std::string::npos);
  // No commit is sent in this test. The three accepted posts must be found here although refused
  // commands came after them, so each post has to be kept before the next statement.
  EXPECT_EQ(Stored("TST_LOCK", "Текст", 2), "чужой");
  EXPECT_EQ(Stored("TST_LOCK", "Примеч", 2), "отметка");
  EXPECT_EQ(Stored("TST_LOCK", "Текст", 1), "правка");
  EXPECT_EQ(Stored("TST_PROP", "Текст", 12), "чужой");
  EXPECT_EQ(Stored("TST_PROP", "Текст", 11), "правка");
  EXPECT_EQ(Count("DSKSTRG"), "2");
  EXPECT_EQ(SettingCount("dbd"), "1");
}

}  // namespace
