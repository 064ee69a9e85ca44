// The protocol's triggers seen from a client: a save through the middleware client runs
// them on the server-side connection, and what they set comes back to the client dataset.
// The main saves also run over the websocket to nax_appserver.
#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <memory>
#include <string>

#include "core/datetime.h"
#include "dataschema/codevalue.h"
#include "dataschema/configdefaults.h"
#include "memtable/memtable.h"
#include "protocolcard/dyeflagshandler.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/applicationtriggers.h"
#include "qel/core/openqelconnection.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interfaces.h"
#include "ui/selector.h"
#include "ui/triggers.h"
#include "uin/uin.h"
#include <tuple>

namespace {

using qel_test::NativeField;
using qel_test::NativeTable;

// The hex digits are the code's own digits, so letters may occur as in 011C. Read back through
// SQL, Code("5201") shows as the text 5201, which is what the checks compare with.
core::Variant Code(const char* hex) { return dataschema::TCodeValue::FromHex(hex).AsVariant(); }
core::Variant ProtocolDate(int y, int m, int d) { return core::Variant::FromDateTime(core::EncodeDate(y, m, d)); }
// The time of day a time field holds (stored on the empty date's day).
double TimeOfDay(const ui::TField& field) { return std::fabs(std::fmod(field.AsDateTime(), 1.0)); }

// Common ground of the tests, with two separate roads to the database. Rows, Protocol, NewProtocol
// and Ruling work through client datasets, so their Post runs the triggers. Exec and Scalar send
// plain SQL under native names: they set up states the triggers would not produce and check what
// was really stored, independently of the client dataset.
class ProtocolTriggers : public qel_test::QelSession {
 protected:
  // Switches the triggers on for the server-side connection; ProtocolIdentifierIndex recognises
  // the feature by this same code.
  std::string ServerDBFeatures() const override { return qel::kFeatureApplicationTriggers; }
  // The region's organ as the client reads it (published by the project parameters after
  // login in the programs).
  void SetUp() override {
    // The session comes up first and the default is set on top of it; TearDown goes in the
    // opposite order.
    qel_test::QelSession::SetUp();
    dataschema::SetConfigDefault("РегТерОрган", Code("520000000000"));
  }
  void TearDown() override {
    // The default is kept outside the fixture object, so it has to be cleared here or it would
    // still be set in the next test.
    dataschema::ClearConfigDefault("РегТерОрган");
    qel_test::QelSession::TearDown();
  }
  void SeedDatabase() override {
    // After these rows the protocol, registration, ruling, movement and colouring tables must
    // still be empty: the tests compare their absolute row counts, such as 1 after the first save.
    for (const std::string& sql : qel_test::AdmPracticeRows()) Exec(sql);
  }

  // A client dataset of the table's rows where field = value (an empty one for Null).
  std::unique_ptr<ui::TDataSet> Rows(const std::string& table, const std::string& field, const core::Variant& value) {
    // The result holds the rows as they were read. Changes made later by plain SQL, or by a
    // trigger that another dataset's save ran, show up only after Requery.
    return ui::CreateDataSetSelector(Connection(), table, {}, {{field, value}});
  }
  std::unique_ptr<ui::TDataSet> Protocol(std::int64_t key) { return Rows("SU_ADM", "КодАдмНар.", key); }

  // A new protocol of department 52.01 with number 25 registered on 2019-05-20.
  std::unique_ptr<ui::TDataSet> NewProtocol(std::int64_t number = 25) {
    // The dataset is returned unposted, still in insert state, so a test can change fields or add
    // attributes before its own Post. The key is left unset because the trigger supplies it.
    std::unique_ptr<ui::TDataSet> protocol = Rows("SU_ADM", "КодАдмНар.", core::Variant::Null());
    protocol->Append();
    protocol->FieldByName("N протокол").set_Value(number);
    protocol->FieldByName("ДатаРегист").set_Value(ProtocolDate(2019, 5, 20));
    // Deliberately a different month from the registration: the identifier takes 1909 from this
    // date, while May 2019 appears nowhere in it.
    protocol->FieldByName("ДатаСостав").set_Value(ProtocolDate(2019, 9, 3));
    protocol->FieldByName("КодОМ").set_Value(Code("5201"));
    // The field stores 7, but the identifier shows the subdivision as 45, so the two numbers must
    // not be mixed up.
    protocol->FieldByName("КодПодразд").set_Value(7);
    return protocol;
  }
  // The dataset is gone on return and only the key remains, so tests reopen the row with Protocol.
  // A second protocol in the same test needs another number, because the date and department are
  // the same.
  std::int64_t SavedProtocol(std::int64_t number = 25) {
    std::unique_ptr<ui::TDataSet> protocol = NewProtocol(number);
    protocol->Post();
    return protocol->FieldByName("КодАдмНар.").AsInteger();
  }

  // The condition goes into the statement as it stands, so it must use native column names; Is
  // builds such conditions. The count comes back as text, hence the comparisons with "1".
  std::string Count(const std::string& table, const std::string& where = "1 = 1") {
    return Scalar("SELECT COUNT(*) FROM \"" + NativeTable(table) + "\" WHERE " + where);
  }
  // A condition on a native column: "table"."field" op literal.
  std::string Is(const std::string& table, const std::string& field, const std::string& rest) {
    // Only the quoted column is written, without its table, so the result suits statements over a
    // single table. The rest is appended untouched: the caller quotes text literals and may leave
    // one open to finish it afterwards.
    return "\"" + NativeField(table, field) + "\" " + rest;
  }
  // The condition has to pick out one row, as a single value is returned, in text form.
  std::string Value(const std::string& table, const std::string& field, const std::string& where) {
    return Scalar("SELECT \"" + NativeField(table, field) + "\" FROM \"" + NativeTable(table) + "\" WHERE " + where);
  }

  // A ruling of the protocol: kind, destination department; its key.
  std::int64_t Ruling(std::int64_t protocol, int kind, const char* target, std::int64_t key) {
    // The ruling is posted through a client dataset so that its triggers run. Its key comes from
    // the test, not from a trigger, so later conditions can name it directly.
    std::unique_ptr<ui::TDataSet> ruling = Rows("ADM_DIR", "id_ADMDIR", core::Variant::Null());
    ruling->Append();
    ruling->FieldByName("id_ADMDIR").set_Value(key);
    ruling->FieldByName("КодАдмНар.").set_Value(protocol);
    ruling->FieldByName("КодОМ").set_Value(Code("5201"));
    ruling->FieldByName("Определен.").set_Value(kind);
    ruling->FieldByName("ДатаОпред.").set_Value(ProtocolDate(2019, 6, 1));
    // An empty target leaves the destination Null.
    if (*target) ruling->FieldByName("КодОМКуда").set_Value(Code(target));
    ruling->Post();
    return key;
  }
  std::string MovementGroup(std::int64_t ruling) {
    // Finds the movement by its ruling, so it is meaningful only for a ruling that has one.
    return Value("ADM_TRANS", "ГруппаДвиж", Is("ADM_TRANS", "id_ADMDIR", "= " + std::to_string(ruling)));
  }
};

// The save road on both routes: in process, and over the websocket to nax_appserver.
class ProtocolTriggersOnRoute : public ProtocolTriggers, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  // Tests written with TEST_F on the base fixture do not pass through here and keep the session's
  // own route.
  qel_test::TRoute Route() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Routes, ProtocolTriggersOnRoute, qel_test::kBothRoutes, qel_test::RouteName);

TEST_P(ProtocolTriggersOnRoute, ANewProtocolGetsItsKeyAndOneRegistrationRow) {
  std::unique_ptr<ui::TDataSet> protocol = NewProtocol();
  protocol->Post();
  // What the trigger set before the write is on the client dataset.
  const std::int64_t key = protocol->FieldByName("КодАдмНар.").AsInteger();
  // NewProtocol never sets the key, so a positive value here can only have come back from the
  // server side.
  EXPECT_GT(key, 0);
  EXPECT_TRUE(protocol->FieldByName("Контр.РегN").AsBoolean());
  // Protocol and registration row point at each other: this field holds the row's id_ADMREG, and
  // the row holds the protocol's key. Both directions are checked below.
  const std::int64_t registration = protocol->FieldByName("ПослРегист").AsInteger();
  const std::string ofRegistration = Is("ADM_REG", "id_ADMREG", "= " + std::to_string(registration));
  ASSERT_EQ(Count("ADM_REG"), "1");
  EXPECT_EQ(Value("ADM_REG", "КодАдмНар.", ofRegistration), std::to_string(key));
  EXPECT_EQ(Value("ADM_REG", "N протокол", ofRegistration), "25");
  EXPECT_EQ(Value("ADM_REG", "КодОМ", ofRegistration), "5201");
  EXPECT_EQ(Value("ADM_REG", "Контр.РегN", ofRegistration), "1");
  EXPECT_EQ(Value("SU_ADM", "ПослРегист", Is("SU_ADM", "КодАдмНар.", "= " + std::to_string(key))),
            std::to_string(registration));

  // A save that leaves number, date and department alone leaves the row alone.
  protocol->Edit();
  // This field is not among the values copied into the registration row, so the save reaches the
  // triggers without giving them a reason to touch that row.
  protocol->FieldByName("Наказание").set_Value(3);
  protocol->Post();
  EXPECT_EQ(Count("ADM_REG"), "1");
  EXPECT_EQ(Value("ADM_REG", "КодОМ", ofRegistration), "5201");

  // A new department updates the same row.
  protocol->Edit();
  protocol->FieldByName("КодОМ").set_Value(Code("5202"));
  protocol->Post();
  EXPECT_EQ(Count("ADM_REG"), "1");
  EXPECT_EQ(Value("ADM_REG", "КодОМ", ofRegistration), "5202");
  EXPECT_EQ(protocol->FieldByName("ПослРегист").AsInteger(), registration);

  // A second protocol takes the next key.
  EXPECT_EQ(SavedProtocol(26), key + 1);
}

// Each outside system has its own set of stamps, the fields beginning with ЮК_ and those beginning
// with ГМП_. A save stamps a set with date, time and user only if it changed a field belonging to
// that system. The first save of a new protocol leaves the ЮК_ date Null.
TEST_P(ProtocolTriggersOnRoute, ChangeStampsOfTheTwoOutsideSystems) {
  std::unique_ptr<ui::TDataSet> protocol = Protocol(SavedProtocol());
  ASSERT_FALSE(protocol->IsEmpty());
  EXPECT_TRUE(protocol->FieldByName("ЮК_ДатИзм").IsNull());
  // The stamps carry the user's ЛичныйКод, not the КодПольз. by which the row is found here.
  const std::string user =
      Scalar("SELECT \"" + NativeField("USERS", "ЛичныйКод") + "\" FROM \"" + NativeTable("USERS") + "\" WHERE \"" +
             NativeField("USERS", "КодПольз.") + "\" = '0101'");

  // "Наказание" belongs to the first system only.
  protocol->Edit();
  protocol->FieldByName("Наказание").set_Value(3);
  protocol->Post();
  EXPECT_EQ(protocol->FieldByName("ЮК_ДатИзм").AsDateTime(), core::EncodeDate(2026, 3, 10));
  // Times are fractions of a day, so the comparison needs a tolerance: 1e-6 of a day is about 0.09
  // seconds.
  EXPECT_NEAR(TimeOfDay(protocol->FieldByName("ЮК_ВрИзм")), core::EncodeTime(10, 0, 0), 1e-6);
  EXPECT_EQ(protocol->FieldByName("ЮК_ОтвИзм").AsString(), user);
  EXPECT_TRUE(protocol->FieldByName("ГМП_ДатИзм").IsNull());

  // "КБК" to both.
  clock_->SetLocalNow(core::EncodeDate(2026, 3, 11) + core::EncodeTime(9, 30, 0));
  protocol->Edit();
  protocol->FieldByName("КБК").set_Value("18811601191019000140");
  protocol->Post();
  // The clock was moved a day on before this save, so 11 March proves that the stamp was renewed
  // and not left over from the previous one.
  EXPECT_EQ(protocol->FieldByName("ЮК_ДатИзм").AsDateTime(), core::EncodeDate(2026, 3, 11));
  EXPECT_EQ(protocol->FieldByName("ГМП_ДатИзм").AsDateTime(), core::EncodeDate(2026, 3, 11));
  EXPECT_NEAR(TimeOfDay(protocol->FieldByName("ГМП_ВрИзм")), core::EncodeTime(9, 30, 0), 1e-6);
  EXPECT_EQ(protocol->FieldByName("ГМП_ОтвИзм").AsString(), user);
}

// Protocols that need a payment identifier: a fine imposed by a police body (deciding
// body 1, coded 03.00; punishment 6). Old scheme: region 52, drawn up in September 2019,
// department code 123, subdivision code 45, number 25.
std::string ExpectedIdentifier() {
  // After the leading 1888 come 52 for the region, 1909 for September 2019, 123 for the department
  // and 45 for the subdivision, then the journal number 25 padded to 0025. The check digit is
  // calculated over all 19 digits and appended.
  const std::string digits = "188852190912345" + std::string("0025");
  return digits + qel::CalcUINCheckDigit(digits);
}

// Call it before Post, while the dataset is in insert or edit state. A protocol from NewProtocol
// alone does not get an identifier.
void NeedsIdentifier(ui::TDataSet& protocol) {
  protocol.FieldByName("КодОргРеш.").set_Value(1);
  protocol.FieldByName("Наказание").set_Value(6);
}

TEST_P(ProtocolTriggersOnRoute, TheIdentifierIsStoredOnceAndAClashIsFlagged) {
  std::unique_ptr<ui::TDataSet> first = NewProtocol();
  NeedsIdentifier(*first);
  first->Post();
  EXPECT_EQ(first->FieldByName("УИН").AsString(), ExpectedIdentifier());
  EXPECT_FALSE(first->HasAttr(qel::kAttrUINNotUnique));

  // The same data on another protocol (registered a year later: a department's journal
  // numbers are unique within a year) give the same identifier: the first keeps it.
  std::unique_ptr<ui::TDataSet> second = NewProtocol();
  second->FieldByName("ДатаРегист").set_Value(ProtocolDate(2020, 1, 15));
  // The registration date is not part of the identifier, so number, drawing-up date, department
  // and subdivision still give the same digits as for the first protocol.
  NeedsIdentifier(*second);
  second->Post();
  // A clash does not fail the save. The protocol is written with a Null identifier, and the
  // attribute set on the server side tells the client why.
  EXPECT_TRUE(second->FieldByName("УИН").IsNull()) << second->FieldByName("УИН").AsString();
  EXPECT_TRUE(second->HasAttr(qel::kAttrUINNotUnique));
  EXPECT_EQ(Count("SU_ADM", Is("SU_ADM", "УИН", "= '" + ExpectedIdentifier() + "'")), "1");

  // The card said no: nothing is computed.
  std::unique_ptr<ui::TDataSet> third = NewProtocol(26);
  // Number 26 would give an identifier nobody holds yet, so the Null below is the effect of the
  // attribute and not of another clash.
  NeedsIdentifier(*third);
  third->AddAttr(qel::kAttrCalcUIN, false);
  third->Post();
  EXPECT_TRUE(third->FieldByName("УИН").IsNull());
  EXPECT_FALSE(third->HasAttr(qel::kAttrUINNotUnique));
}

// A protocol drawn up before the numbered ones (1 September 2015) is numbered by its key
// in the old scheme: the new row gets its key before its identifier, in the one save.
TEST_P(ProtocolTriggersOnRoute, AProtocolDrawnUpBeforeSeptember2015IsSavedWithItsIdentifierInOnePost) {
  std::unique_ptr<ui::TDataSet> protocol = NewProtocol();
  protocol->FieldByName("ДатаСостав").set_Value(ProtocolDate(2015, 8, 20));
  protocol->FieldByName("ДатаРегист").set_Value(ProtocolDate(2015, 8, 20));
  NeedsIdentifier(*protocol);
  protocol->Post();
  // One Post is enough: the dataset is back in browse state with both the key and the identifier
  // filled.
  EXPECT_EQ(protocol->State(), ui::dsBrowse);
  const std::int64_t key = protocol->FieldByName("КодАдмНар.").AsInteger();
  const std::string uin = protocol->FieldByName("УИН").AsString();
  // An assertion that stops the test, because the substr calls below subtract from the length: a
  // shorter text would make the unsigned positions wrap round.
  ASSERT_GT(uin.size(), 5u);
  char number[8];
  // The last four digits of the key, padded with zeros: key 7 gives 0007 and key 12345 gives 2345.
  // The journal number 25 plays no part for this date.
  std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(key % 10000));
  const std::string digits = uin.substr(0, uin.size() - 1);
  EXPECT_EQ(digits.substr(digits.size() - 4), number) << uin;
  EXPECT_EQ(uin, digits + qel::CalcUINCheckDigit(digits));
  EXPECT_EQ(Value("SU_ADM", "УИН", Is("SU_ADM", "КодАдмНар.", "= " + std::to_string(key))), uin);
}

TEST_P(ProtocolTriggersOnRoute, AnAttributeOfTheWrongKindRefusesTheWholeSave) {
  // One complete protocol is saved beforehand, so the counts of 1 at the end show both that it
  // survived and that the refused save added neither a protocol nor a registration row.
  SavedProtocol();
  std::unique_ptr<ui::TDataSet> protocol = NewProtocol(27);
  NeedsIdentifier(*protocol);
  // The trigger reads this attribute as a boolean; a text value is refused rather than converted
  // or ignored.
  protocol->AddAttr(qel::kAttrCalcUIN, "да");
  try {
    protocol->Post();
    ADD_FAILURE() << "no refusal";
  } catch (const core::EError& e) {
    // The reader's refusal reaches the caller as it was raised.
    EXPECT_STREQ(e.what(), "Атрибут набора данных \"64WWA3WPA\" имеет значение недопустимого вида");
  }
  // The client keeps the unsaved record in insert state, so what was entered is not lost by the
  // refusal.
  EXPECT_EQ(protocol->State(), ui::dsInsert);
  EXPECT_EQ(Count("SU_ADM"), "1");
  EXPECT_EQ(Count("ADM_REG"), "1");
}

// An attribute has three meanings for its colouring code: true makes sure that a row exists, false
// deletes the rows, and a missing attribute leaves them as they are.
TEST_F(ProtocolTriggers, ColouringRowsFollowTheirAttributes) {
  std::unique_ptr<ui::TDataSet> protocol = Protocol(SavedProtocol());
  const std::string key = protocol->FieldByName("КодАдмНар.").AsString();
  // The second condition opens the quote, and the code and the closing quote are added after it.
  auto rows = [&](const char* code) {
    return Count("ADM_OKR",
                 Is("ADM_OKR", "КодАдмНар.", "= " + key) + " AND " + Is("ADM_OKR", "Окраска", "= '") + code + "'");
  };
  // Every call passes a different punishment, because a save that changes no field is not sent and
  // the triggers would not run.
  auto save = [&](int punishment) {
    protocol->Edit();
    protocol->FieldByName("Наказание").set_Value(punishment);
    protocol->Post();
  };
  // The attribute stays on the dataset after a save, so save(2) presents the same true a second
  // time.
  protocol->AddAttr("66KM6F1ZH", true);
  save(1);
  EXPECT_EQ(rows("3101"), "1");
  EXPECT_EQ(Count("ADM_OKR"), "1") << "absent attributes insert nothing";
  save(2);
  EXPECT_EQ(rows("3101"), "1") << "a second true adds no row";

  // False removes every row of the code, and only of that code.
  Exec(qel_test::InsertSql("ADM_OKR", {{"id_ADMOKR", "9001"}, {"КодАдмНар.", key}, {"Окраска", "'3101'"}}));
  // Now there are two rows of 3101, the trigger's own and 9001, and one of 3102. The next save
  // must delete the first two and spare the third.
  Exec(qel_test::InsertSql("ADM_OKR", {{"id_ADMOKR", "9002"}, {"КодАдмНар.", key}, {"Окраска", "'3102'"}}));
  protocol->AddAttr("66KM6F1ZH", false);
  save(3);
  EXPECT_EQ(rows("3101"), "0");
  EXPECT_EQ(rows("3102"), "1");

  // Absent touches nothing.
  protocol->DeleteAttr("66KM6F1ZH");
  // The row is added after the attribute was removed. It survives the save, so the earlier false
  // has no lasting effect.
  Exec(qel_test::InsertSql("ADM_OKR", {{"id_ADMOKR", "9003"}, {"КодАдмНар.", key}, {"Окраска", "'3101'"}}));
  save(4);
  EXPECT_EQ(rows("3101"), "1");
  // The drug-use flag has its own code.
  protocol->AddAttr("54SJ1UZQ6", true);
  save(5);
  EXPECT_EQ(rows("011C"), "1");
}

// In these tests kind 12 with a destination is the transfer. Inserting one opens a movement, puts
// it into the case's group, fills in the destination's name on the ruling and copies the ruling's
// data to the protocol.
TEST_F(ProtocolTriggers, TransferRulingsOpenMovementsInOneGroupPerCase) {
  std::unique_ptr<ui::TDataSet> protocol = Protocol(SavedProtocol());
  const std::int64_t key = protocol->FieldByName("КодАдмНар.").AsInteger();
  const std::string registration = protocol->FieldByName("ПослРегист").AsString();

  Ruling(key, 12, "5202", 1001);
  const std::string ofFirst = Is("ADM_TRANS", "id_ADMDIR", "= 1001");
  ASSERT_EQ(Count("ADM_TRANS"), "1");
  // Despite being close to the protocol's key in name, this field holds the id of the registration
  // row the case is sent from.
  EXPECT_EQ(Value("ADM_TRANS", "КодАдмОт", ofFirst), registration);
  EXPECT_EQ(Value("ADM_TRANS", "КодОМОт", ofFirst), "5201");
  EXPECT_EQ(Value("ADM_TRANS", "КодОМКуда", ofFirst), "5202");
  EXPECT_EQ(Count("GR_TRANS"), "1");
  // GR_TRANS can be read without a condition because the line above has shown it to hold a single
  // row.
  EXPECT_EQ(MovementGroup(1001), Scalar("SELECT \"" + NativeField("GR_TRANS", "ГруппаДвиж") + "\" FROM \"" +
                                        NativeTable("GR_TRANS") + "\""));
  // The ruling named its destination and is mirrored into the protocol.
  EXPECT_EQ(Value("ADM_DIR", "КудаНаправ", Is("ADM_DIR", "id_ADMDIR", "= 1001")), "Отдел полиции № 2");
  const std::string ofProtocol = Is("SU_ADM", "КодАдмНар.", "= " + std::to_string(key));
  EXPECT_EQ(Value("SU_ADM", "ПослОпред", ofProtocol), "1001");
  EXPECT_EQ(Value("SU_ADM", "КудаНаправ", ofProtocol), "Отдел полиции № 2");
  EXPECT_EQ(Value("SU_ADM", "КодОМКуда", ofProtocol), "5202");
  EXPECT_EQ(Value("SU_ADM", "КодОМОпред", ofProtocol), "5201");
  EXPECT_EQ(Value("SU_ADM", "Определен.", ofProtocol), "12");

  // A second transfer joins the group; another kind and an update make no movement.
  Ruling(key, 12, "5202", 1002);
  EXPECT_EQ(Count("ADM_TRANS"), "2");
  EXPECT_EQ(MovementGroup(1002), MovementGroup(1001));
  // Same protocol and destination, only the kind differs, so it is the kind that decides whether a
  // movement is opened.
  Ruling(key, 11, "5202", 1003);
  EXPECT_EQ(Count("ADM_TRANS"), "2");
  std::unique_ptr<ui::TDataSet> first = Rows("ADM_DIR", "id_ADMDIR", std::int64_t{1001});
  first->Edit();
  first->FieldByName("Исход. N").set_Value("15/2");
  first->Post();
  EXPECT_EQ(Count("ADM_TRANS"), "2");
  EXPECT_EQ(Count("GR_TRANS"), "1");
  // The protocol shows the ruling saved last, not the one with the highest key: updating 1001 puts
  // it back although 1002 and 1003 were inserted after it.
  EXPECT_EQ(Value("SU_ADM", "ПослОпред", ofProtocol), "1001") << "the updated ruling is mirrored again";
  EXPECT_EQ(Value("SU_ADM", "Исход. N", ofProtocol), "15/2");
}

TEST_F(ProtocolTriggers, TwoGroupsOfACaseMergeIntoTheSmaller) {
  const std::int64_t key = SavedProtocol();
  // Plain SQL runs no triggers, which is how one case can come to have two groups. The older
  // ruling gets 100 and the newer 50, so the result tells the smallest group number from the first
  // one.
  for (auto [ruling, movement, group] : {std::tuple{2001, 9001, 100}, std::tuple{2002, 9002, 50}}) {
    Exec(qel_test::InsertSql(
        "ADM_DIR", {{"id_ADMDIR", std::to_string(ruling)}, {"КодАдмНар.", std::to_string(key)}, {"Определен.", "12"}}));
    Exec(qel_test::InsertSql("GR_TRANS", {{"ГруппаДвиж", std::to_string(group)}}));
    Exec(qel_test::InsertSql("ADM_TRANS", {{"id_ADMTRANS", std::to_string(movement)},
                                           {"id_ADMDIR", std::to_string(ruling)},
                                           {"ГруппаДвиж", std::to_string(group)}}));
  }
  // The transfer that triggers the merge: its own movement joins group 50, and the movement of
  // 2001 is moved there from 100.
  Ruling(key, 12, "5202", 2003);
  EXPECT_EQ(MovementGroup(2001), "50");
  EXPECT_EQ(MovementGroup(2002), "50");
  EXPECT_EQ(MovementGroup(2003), "50");
}

TEST_F(ProtocolTriggers, EditingIsRefusedWhileATransferInsideTheRegionIsOpen) {
  struct Case {
    const char* name;
    int kind;
    const char* target;
    const char* completion;  // field of the movement filled afterwards, "" none
    bool enabled;
  };
  // Inside or outside is judged against the region 520000000000 set in SetUp: 5202 lies within it,
  // 5301 does not. A movement blocks editing only while it is inside, neither accepted nor
  // returned, and its ruling is a transfer.
  const Case cases[] = {
      {"open movement inside the region", 12, "5202", "", false},
      {"accepted by the receiving department", 12, "5202", "КодАдмКуда", true},
      {"returned", 12, "5202", "ДатаВозвр", true},
      {"sent outside the region", 12, "5301", "", true},
      {"ruling of another group", 11, "5202", "", true},
  };
  std::int64_t ruling = 3000;
  std::int64_t number = 100;
  for (const Case& c : cases) {
    // Each case gets a protocol and a ruling of its own, numbered from 101 and 3001, so no
    // movement of an earlier case can influence the answer.
    const std::int64_t key = SavedProtocol(++number);
    Ruling(key, c.kind, c.target, ++ruling);
    if (c.kind == 11)  // a movement the ruling did not make: editability follows the group
      Exec(qel_test::InsertSql(
          "ADM_TRANS", {{"id_ADMTRANS", std::to_string(ruling + 5000)}, {"id_ADMDIR", std::to_string(ruling)}}));
    // Filling either column completes the movement. The return column needs a date literal, the
    // other a number, hence the choice on the column's name.
    if (*c.completion)
      Exec("UPDATE \"" + NativeTable("ADM_TRANS") + "\" SET \"" + NativeField("ADM_TRANS", c.completion) +
           "\" = " + (std::string(c.completion) == "ДатаВозвр" ? qel_test::SqlDate("2019-07-01") : std::string("77")) +
           " WHERE " + Is("ADM_TRANS", "id_ADMDIR", "= " + std::to_string(ruling)));
    // Opened only now, after the ruling's trigger and the direct update have changed the tables.
    std::unique_ptr<ui::TDataSet> protocol = Protocol(key);
    EXPECT_EQ(qel::IsProtocolEditEnabled(*protocol), c.enabled) << c.name;
    protocol->Edit();
    // The function answers whether editing may begin. Once the dataset is in edit state it returns
    // true, even for the case refused a moment ago.
    EXPECT_TRUE(qel::IsProtocolEditEnabled(*protocol)) << c.name << ": in edit state";
    protocol->Cancel();
  }
  std::unique_ptr<ui::TDataSet> noRulings = Protocol(SavedProtocol());
  EXPECT_TRUE(qel::IsProtocolEditEnabled(*noRulings));
  // The accepting department may edit whatever the movement.
  std::unique_ptr<ui::TDataSet> open = Protocol(SavedProtocol(++number));
  Ruling(open->FieldByName("КодАдмНар.").AsInteger(), 12, "5202", 3900);
  // The ruling's trigger changed the protocol row after this dataset had read it, so the row is
  // read again.
  open->Requery();
  open->AddAttr(qel::kAttrProtocolAccepting, true);
  EXPECT_TRUE(qel::IsProtocolEditEnabled(*open));
}

// The user's department (52.01) registers anew a case sent to it; a movement to another
// department, or one that does not exist, is refused and nothing of the save remains.
TEST_F(ProtocolTriggers, RegistrationAnewByTheAcceptingDepartment) {
  std::unique_ptr<ui::TDataSet> protocol = Protocol(SavedProtocol());
  const std::int64_t key = protocol->FieldByName("КодАдмНар.").AsInteger();
  // Two movements of one case: the first goes to 5202, which is not the user's department, and the
  // second to 5201, which is. Only the second may be accepted.
  Ruling(key, 12, "5202", 4001);
  const std::string elsewhere = Value("ADM_TRANS", "id_ADMTRANS", Is("ADM_TRANS", "id_ADMDIR", "= 4001"));
  Ruling(key, 12, "5201", 4002);
  const std::string movement = Value("ADM_TRANS", "id_ADMTRANS", Is("ADM_TRANS", "id_ADMDIR", "= 4002"));
  protocol->Requery();
  // Each save carries a new number: a save that changes nothing is not sent.
  std::int64_t number = 30;
  // Both attributes must be on the dataset before Post: one says that the protocol is being
  // accepted, the other names the movement to close. They remain there after the save.
  auto accept = [&](std::int64_t movementKey) {
    protocol->AddAttr(qel::kAttrProtocolAccepting, true);
    protocol->AddAttr(qel::kAttrAcceptedMovement, movementKey);
    protocol->Edit();
    protocol->FieldByName("N протокол").set_Value(core::Variant(number++));
    protocol->Post();
  };
  // The state before the attempts; every refusal is compared with it.
  const std::string registrations = Count("ADM_REG");
  const std::string lastRegistration = protocol->FieldByName("ПослРегист").AsString();
  const std::string untouched = Value("ADM_TRANS", "КодАдмКуда", Is("ADM_TRANS", "id_ADMTRANS", "= " + elsewhere));
  for (const std::int64_t refused : {std::int64_t{std::stoll(elsewhere)}, std::int64_t{987654}}) {
    SCOPED_TRACE(refused);
    try {
      accept(refused);
      ADD_FAILURE() << "no refusal";
    } catch (const core::EError& e) {
      EXPECT_STREQ(e.what(),
                   "Передача по территориальности, которую закрывает новая регистрация, не найдена или направлена "
                   "не в ваш орган.");
    }
    // The refused Post leaves the dataset in edit state. Cancel drops the changes so that the next
    // attempt can call Edit again.
    protocol->Cancel();
    EXPECT_EQ(Count("ADM_REG"), registrations);
    EXPECT_EQ(Value("ADM_TRANS", "КодАдмКуда", Is("ADM_TRANS", "id_ADMTRANS", "= " + elsewhere)), untouched);
    EXPECT_EQ(protocol->FieldByName("ПослРегист").AsString(), lastRegistration);
  }

  accept(std::stoll(movement));
  // Acceptance adds a registration row, whereas an ordinary change of department updates the
  // existing one.
  EXPECT_EQ(Count("ADM_REG"), std::to_string(std::stoll(registrations) + 1));
  const std::string registration = protocol->FieldByName("ПослРегист").AsString();
  // The movement is closed by storing the id of the new registration row in its receiving field.
  EXPECT_EQ(Value("ADM_TRANS", "КодАдмКуда", Is("ADM_TRANS", "id_ADMTRANS", "= " + movement)), registration);
  EXPECT_EQ(Value("ADM_REG", "КодОМ", Is("ADM_REG", "id_ADMREG", "= " + registration)), "5201");

  // The same movement again: completed already; nothing of the save remains.
  protocol->Edit();
  // accept is not called this time: its attributes are still on the dataset, so this save asks for
  // the movement that has just been closed.
  protocol->FieldByName("N протокол").set_Value(core::Variant(number++));
  try {
    protocol->Post();
    ADD_FAILURE() << "no refusal";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), qel::EProtocolTransferCompleted::kMessage);
  }
  protocol->Cancel();
  EXPECT_EQ(Count("ADM_REG"), std::to_string(std::stoll(registrations) + 1));
}

TEST_F(ProtocolTriggers, BadInputRollsTheWholeSaveBack) {
  // A ruling whose protocol is missing.
  try {
    Ruling(777, 12, "5202", 5001);
    ADD_FAILURE() << "no refusal";
  } catch (const std::exception& e) {
    // The text is searched for and not compared whole, so the test holds even if the message
    // reaches the client with something around it.
    EXPECT_NE(std::string(e.what()).find(qel::kRulingProtocolMissing), std::string::npos) << e.what();
  }
  // The ruling's own row is gone as well, not just the rows its trigger would have added.
  EXPECT_EQ(Count("ADM_DIR"), "0");
  EXPECT_EQ(Count("ADM_TRANS"), "0");
  EXPECT_EQ(Count("GR_TRANS"), "0");

  // The last registration row belongs to another protocol.
  std::unique_ptr<ui::TDataSet> protocol = Protocol(SavedProtocol());
  const std::int64_t other = SavedProtocol(30);
  const std::string otherRegistration =
      Value("SU_ADM", "ПослРегист", Is("SU_ADM", "КодАдмНар.", "= " + std::to_string(other)));
  // Makes the first protocol point at the other one's registration row. The condition excludes
  // only the other protocol, so it must be the only one to be left out.
  Exec("UPDATE \"" + NativeTable("SU_ADM") + "\" SET \"" + NativeField("SU_ADM", "ПослРегист") +
       "\" = " + otherRegistration + " WHERE " + Is("SU_ADM", "КодАдмНар.", "<> " + std::to_string(other)));
  protocol->Requery();
  protocol->Edit();
  protocol->FieldByName("КодОМ").set_Value(Code("5202"));
  // Changing the department would normally update the registration row pointed at; as that row
  // belongs to another protocol, the save is refused instead.
  EXPECT_THROW(protocol->Post(), core::EError);
  protocol->Cancel();
  EXPECT_EQ(Value("ADM_REG", "КодОМ", Is("ADM_REG", "id_ADMREG", "= " + otherRegistration)), "5201");
  EXPECT_EQ(Count("SU_ADM", Is("SU_ADM", "КодОМ", "= '5202'")), "0");
}

// The dictionary's unique index over a filled identifier (SU_ADM_UIN): another save may take
// it between the trigger's check and the write.
class ProtocolIdentifierIndex : public ProtocolTriggersOnRoute {
 protected:
  void SeedDatabase() override {
    // The common rows come first; protocol 900 is then added without an identifier, ready to be
    // given one by the trigger below.
    ProtocolTriggersOnRoute::SeedDatabase();
    Exec(qel_test::InsertSql("SU_ADM", {{"КодАдмНар.", "900"}}));
    // Runs last on each protocol write, just before it: gives protocol 900 the identifier
    // the record carries.
    OnApp(ui::evDBFeatureCreate, [](core::TComEvent& event) {
      // The event is raised for other features too, so anything but the application triggers'
      // connection is passed over.
      auto* feature = event.DataAs<ui::TDBFeature>();
      if (!feature || feature->Code() != qel::kFeatureApplicationTriggers) return;
      auto* registry = ui::Supports<ui::ITriggerRegistry>(&feature->Connection());
      if (!registry) return;
      registry->RegisterTableTrigger(
          "SU_ADM", core::TEventHandler([](core::TComEvent& write) {
            ui::TDataSet& record = *write.DataAs<ui::TTriggerEventData>()->DataSet;
            const std::string uin = record.FieldByName("УИН").AsString();
            // Nothing to take over when the record carries no identifier, so a write with the
            // field empty goes through undisturbed.
            if (uin.empty()) return;
            using namespace stmtree;
            // Uses the record's own connection, so the update belongs to the same server-side work
            // as the write that follows.
            std::unique_ptr<ui::ISQLCommand> command = record.GetDBConnection()->CreateSQLCommand();
            command->SetCommand(QueryUpdate("SU_ADM")
                                    ->SetR("УИН", stmtree::Value(uin))
                                    ->Where(Compare(QRName("", "КодАдмНар."), coEqual, stmtree::Value(900)))
                                    ->Build());
            command->Execute();
          }));
    });
  }
};

// A parameterised fixture needs its own instantiation; the one for ProtocolTriggersOnRoute does
// not cover classes derived from it.
INSTANTIATE_TEST_SUITE_P(Routes, ProtocolIdentifierIndex, qel_test::kBothRoutes, qel_test::RouteName);

TEST_P(ProtocolIdentifierIndex, AViolationDuringTheWriteEndsAsAClash) {
  std::unique_ptr<ui::TDataSet> protocol = NewProtocol();
  NeedsIdentifier(*protocol);
  protocol->Post();
  // The trigger's check had found the identifier free, and the index rejected it at the write. The
  // client sees the same result as for a clash found early: Null and the attribute.
  EXPECT_TRUE(protocol->FieldByName("УИН").IsNull()) << protocol->FieldByName("УИН").AsString();
  EXPECT_TRUE(protocol->HasAttr(qel::kAttrUINNotUnique));
  EXPECT_EQ(Value("SU_ADM", "УИН", Is("SU_ADM", "КодАдмНар.", "= 900")), ExpectedIdentifier());
  EXPECT_EQ(Count("SU_ADM"), "2") << "the protocol is written all the same";
  EXPECT_EQ(Count("ADM_REG"), "1");
}

TEST_F(ProtocolTriggers, TheCardsColouringBoxesReachTheRowsThroughTheSave) {
  std::unique_ptr<ui::TDataSet> protocol = Protocol(SavedProtocol());
  const std::string key = protocol->FieldByName("КодАдмНар.").AsString();
  Exec(qel_test::InsertSql("ADM_OKR", {{"id_ADMOKR", "9001"}, {"КодАдмНар.", key}, {"Окраска", "'3102'"}}));
  // The check boxes live in a memory table with one boolean field per colouring flag, and the
  // single appended row holds their state.
  memtable::TkbmMemTable boxes(&Connection());
  ui::TFieldInfoList fields;
  for (const qel::TDyeFlagInfo& flag : qel::DyeFlags()) fields.push_back({std::string(flag.Field), "BOOLEAN"});
  boxes.SetFieldDefs(fields);
  boxes.Open();
  boxes.Append();
  ui::tCommonViewEditForm card(protocol.get(), nullptr, ui::rcModify);
  // The card owns the handler; the raw pointer is valid as long as the card is.
  auto* handler = card.AddHandler(std::make_unique<qel::TVFHDyeFlags>(card, boxes));
  // Fills the boxes from the stored rows: only 3102 exists, so Переводчик is ticked and Влад_рус
  // is not.
  handler->SetVirtualFields();
  EXPECT_FALSE(boxes.FieldByName("Влад_рус").AsBoolean());
  EXPECT_TRUE(boxes.FieldByName("Переводчик").AsBoolean());

  boxes.FieldByName("Влад_рус").set_Value(true);
  boxes.FieldByName("Переводчик").set_Value(false);
  protocol->Edit();
  // The boxes are not fields of the protocol, so a real field has to change as well or nothing
  // would be sent.
  protocol->FieldByName("Наказание").set_Value(2);
  protocol->Post();
  auto rows = [&](const char* code) {
    return Count("ADM_OKR",
                 Is("ADM_OKR", "КодАдмНар.", "= " + key) + " AND " + Is("ADM_OKR", "Окраска", "= '") + code + "'");
  };
  EXPECT_EQ(rows("3101"), "1");
  EXPECT_EQ(rows("3102"), "0");
  EXPECT_EQ(Count("ADM_OKR"), "1");
  // Reads the boxes again from the database, which shows that the saved rows, and not just the
  // values typed in above, give the new state.
  handler->SetVirtualFields();
  EXPECT_TRUE(boxes.FieldByName("Влад_рус").AsBoolean());
  EXPECT_FALSE(boxes.FieldByName("Переводчик").AsBoolean());
}

}  // namespace
