// The domain's compound keys meet the posts of a logged-in client (the middleware client in
// process, on the fixture database): every link gets the catalogue in order, a key that
// cannot be built stops the catalogue with the error, and the keys refuse the duplicates
// their rules mean and nothing else.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/events.h"
#include "core/saferef.h"
#include "dataschema/codevalue.h"
#include "mwclient/connection.h"
#include "mwclient/embedded.h"
#include "qel/audit/compoundkeys.h"
#include "qel/core/openqelconnection.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/compoundkeys.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/dbobject.h"
#include "ui/field.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Two keys of the catalogue share this text, the ИНН key of persons and the ИНН key of
// organizations, so a change here must suit both.
const char* const kInnMessage = "Запись с указанным значением ИНН уже существует.";
const char* const kEventMessage =
    "Запись о событии с указанными ОП, регистрационным номером, журналом и годом даты регистрации уже существует! "
    "Дублирование записи с аналогичным набором полей запрещено.";
const char* const kPhoneMessage =
    "В картотеке телефонных номеров уже содержится запись с указаными населенным пунктом, типом, основным и "
    "дополнительным номерами!";
const char* const kWeaponMessage =
    "В картотеке оружия уже содержится запись с указанными видом, маркой, серией, номером и калибром!";
// The thing key has two texts because its colouring decides which fields count. This one names the
// note and belongs to the colouring 5; the next one, without the note, is for other colourings.
const char* const kThingWithNoteMessage =
    "В картотеке вещей уже содержится запись с указанными видом вещи, серией, номером, маркой (примечанием) и годом "
    "даты регистрации!";
const char* const kThingMessage =
    "В картотеке вещей уже содержится запись с указанными видом вещи, серией, номером и годом даты регистрации!";
const char* const kCardOnWeaponMessage = "Контрольная карточка на данное оружие уже выставлялась.";

// Colourings of the fixture: 5 has the code 16.13.00 (decimal levels), 6 the code 16.14.
constexpr int kColourWithNote = 5;
constexpr int kOtherColour = 6;
// Relation types: 10 is in SPR045, 77 is not.
constexpr int kRelationKin = 10;
// It must stay out of SPR045: the relation test uses it to show that a duplicate of an unnamed
// type is still refused, with empty quotes where the name would stand.
constexpr int kRelationUnknown = 77;

core::Variant Date(int y, int m, int d) { return core::Variant::FromDateTime(core::EncodeDate(y, m, d)); }
// Takes the code as hex text, one byte to a level, as in "0101" for the two levels 1 and 1.
core::Variant Code(const char* hex) { return dataschema::TCodeValue::FromHex(hex).AsVariant(); }

using TValues = std::vector<std::pair<std::string, core::Variant>>;

// Fixture for the posts of a client already logged in. Records go in through the client's
// datasets, so the compound keys are checked, while Count reads the tables by SQL and shows what
// really reached them.
class CompoundKeySession : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // The code is written in hex and its levels are read in decimal: 100D is 0x10 = 16 and 0x0D =
    // 13, hence 16.13, and 100E in the next row is 16.14. The thing key tells the two colourings
    // apart, so the codes matter here and not just the numbers 5 and 6.
    Exec(InsertSql("S_OKRAS", {{"Окраска", SqlInt(kColourWithNote)}, {"КодОкраски", SqlCode("100D")},
                               {"НазвОкраск", SqlText("Марка")}}));
    Exec(InsertSql("S_OKRAS", {{"Окраска", SqlInt(kOtherColour)}, {"КодОкраски", SqlCode("100E")},
                               {"НазвОкраск", SqlText("Цвет")}}));
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(kRelationKin)}, {"НазвСвязи", SqlText("Родственник")},
                              {"Откуда", SqlInt(1)}, {"Куда", SqlInt(1)}}));
    // A number stored with trailing blanks, as older imports left them.
    Exec(InsertSql("O_TEL", {{"КодТелеф.", SqlInt(900)}, {"КодОбъекта", SqlInt(900)},
                             {"N телефона", SqlText("84951234567   ")}, {"ТипТелефон", SqlInt(1)},
                             {"КодНасПунк", SqlInt(7)}}));
  }

  void TearDown() override {
    // The observer is set by a free function and not through the session, so it would outlast the
    // test. The one installed below captures local variables by reference, and these are gone once
    // the test body ends; it has to be cleared before anything builds a catalogue again.
    qel::SetCompoundKeyBuildObserver(nullptr);
    QelSession::TearDown();
  }

  static std::string Table(const char* table) { return "\"" + NativeTable(table) + "\""; }
  static std::string Field(const char* table, const char* field) { return "\"" + NativeField(table, field) + "\""; }
  // The count comes back as text, which is why the tests compare it with "3" and not with 3.
  std::string Count(const char* table) { return Scalar("SELECT COUNT(*) FROM " + Table(table)); }

  // A new record of a table or database object on the client, in insert state.
  std::unique_ptr<ui::TDataSet> NewRecord(const std::string& name, const TValues& values) {
    // The dataset is opened without rows and a record is appended, so a test starts from an insert
    // whatever the table already holds. Fields not listed in the values are left as Append made
    // them, which the weapon test relies on for its series and calibre.
    std::unique_ptr<ui::TDataSet> ds = ui::CreateDataSet(Connection(), name);
    ds->OpenEmpty();
    ds->Append();
    for (const auto& [field, value] : values) ds->FieldByName(field).set_Value(value);
    return ds;
  }
  // "accepted", the compound-key error's message, or "other error: ..." of a post.
  static std::string Post(ui::TDataSet& ds) {
    try {
      ds.Post();
    } catch (const ui::ECompoundError& e) {
      // The message is returned bare only for a compound-key error. Any other exception gets a
      // prefix below, so an unrelated database failure can't be taken for the duplicate a test
      // expects, nor for "accepted".
      return e.what();
    } catch (const std::exception& e) {
      return std::string("other error: ") + e.what();
    }
    return "accepted";
  }
  // The record is a temporary and is destroyed when the call returns. A test that looks at the
  // record after a refusal has to keep its own from NewRecord and call the other overload.
  std::string Post(const std::string& name, const TValues& values) { return Post(*NewRecord(name, values)); }

  // The surname is built from the id, "Лицо3" for 3, so two persons never agree on the key of name
  // and birth date. A refusal can then come only from the ИНН key.
  std::string Person(int id, const core::Variant& inn) {
    return Post("OBJECT_PERSON", {{"КодЛица", id}, {"КодОбъекта", id}, {"Фамилия", "Лицо" + std::to_string(id)},
                                  {"ИНН", inn}});
  }
};

// Writes a key in the form of the catalogue's lines. The event key becomes "OBJECT_EVENT O_SOBIT:
// N регистр Журнал ДатаРегист(year) КодОМ 00 ADSH9K371": rule, table, fields in their order, the
// two options as digits, then the constraint.
std::string Describe(const std::string& rule, const ui::TCompoundKey& key) {
  std::string text = rule + " " + key.TableName() + ":";
  for (const auto& field : key.Fields()) text += " " + field.FieldName + (field.YearOnly ? "(year)" : "");
  text += std::string(" ") + (key.get_FirstOption() ? "1" : "0") + (key.get_SecondOption() ? "1" : "0");
  const core::Variant constraint = key.get_Attr(ui::kAttrCompoundKeyConstraint);
  // Only a key with a constraint name gets this last word; for the others the line ends with the
  // option digits, as most catalogue lines do.
  if (!constraint.IsEmptyOrNull()) text += " " + constraint.AsString();
  return text;
}

// Keeps the order of AllRules, and the vectors are compared element by element, so a key that is
// moved fails the test just as a missing or changed one does.
std::vector<std::string> Describe(const ui::TDictionaryCache& cache) {
  std::vector<std::string> keys;
  for (const auto& [rule, key] : cache.AllRules()) keys.push_back(Describe(rule, *key));
  return keys;
}

// The catalogue, in order: rule name, key table, fields with their year-only flags, the two
// options (a dash of the catalogue is the framework's default, off) and the constraint name.
const std::vector<std::string> kCatalogue = {
    "OBJECT_PERSON O_LICO: Фамилия Имя Отчество ДатаРожден 01",
    "OBJECT_PERSON O_LICO: ИНН 01",
    "OBJECT_EVENT O_SOBIT: N регистр Журнал ДатаРегист(year) КодОМ 00 ADSH9K371",
    "OBJECT_ORGANIZATION O_ORGANZ: НазвОрганз ОКПО ОГРН ДатаРегист 01",
    "OBJECT_ORGANIZATION O_ORGANZ: ИНН 01",
    "OBJECT_ADDRESS O_ADRESS: КодОбласти КодНасПунк ПунктВ_Гор КодУлицы N дома Корп. Квартира ЛитераДома Литера 01",
    "OBJECT_PHONE O_TEL: N телефона Доп N ТипТелефон КодНасПунк 00",
    "OBJECT_TRANSPORT O_AVTO: КодМодели ГосНомер N двигат. N кузова N шасси N идентиф. 00",
    "OBJECT_WEAPON O_ORUJ: ВидОружия Марка Серия НомерОруж Калибр 01",
    "OBJECT_DOCUMENT O_DOC: N докум Серия ТипДокум 01",
    "OBJECT_THING O_VESCH: Окраска НомерВещи Серия ДатаРегист(year) 00",
    "OBJECT_HANDSET O_TRUBKA: IMEI 00",
    "OBJECT_IP O_IP: IP_адрес 01",
    "OBJECT_EMAIL O_EMAIL: E-mail 01",
    "OBJECT_URL O_URL: URL 01",
    "SB_RESH SB_RESH: КодСобытия ПринялРеш. КодРешения N решения ДатаРешен Исход. N КодСтатьи Часть Пункты N уг дела "
    "Статья_УПК Часть_УПК Пункт_УПК АдмСтатья N_УФсекртр 00",
    "SB_RESH SB_RESH: ЕдНомУД 00 FSIOL800V",
    "DETENREG DETENREG: N протокол ДатаСостав(year) КодОМ 10",
    "DETENREG DETENREG: КодДоставл 10",
    "SU_DOST SU_DOST: N регистр КодОМ ДатаДостав(year) 10",
    "A_RELAT A_RELAT: ТипСвязи Связь от Связь к 00",
    "OBJECT_SEARCH_PERSON OB_P_ROZ: {part_LC_P_ROZ}.КодЛица КодОМ N докум 00",
    "ADM_KBK ADM_KBK: ВидНаруш. КодБюджУр 10",
    "SB_VERIF SB_VERIF: КодСобытия Поручено ПорученоВ 00",
    "LC_RODST LC_RODST: Родство к Родство от 00",
    "DSCP_REC DSCP_REC: id_IVS_MOV 10",
    "SNILS SNILS: СНИЛС 10",
    "KART_OR KART_OR: N карточки 00 AGZ36VT0F",
    "KART_OR KART_OR: КодСобытия КодОружия 00",
    "REK_OVDR REK_OVDR: ЮК_КодОМ 10",
    "ADM_FAN ADM_FAN: КодАдмНар. 10",
    "REK_REG REK_REG: КодОМ 10",
};

// Login is left to the test body, because these tests must set the server's features, a feature
// handler or a build observer at a chosen moment before a connection opens.
class CompoundKeyRegistration : public CompoundKeySession {
 protected:
  bool LoginInSetUp() const override { return false; }
};

TEST_F(CompoundKeyRegistration, EveryLinkGetsTheCatalogueInOrder) {
  ui::TDravoConnection* server = nullptr;
  // The feature and its handler must be in place before Login. The handler is the test's only way
  // to the server's own connection, and if it did not run, the pointer would stay null and stop
  // the test at the assertion below.
  serverFeatures_ = qel::kFeatureApplicationTriggers;
  qel::SetQelFeatureHandler(qel::kFeatureApplicationTriggers,
                            [&](ui::TDBFeature& feature) { server = &feature.Connection(); });
  Login();
  // Compares the list above with the count the code declares; a key added on one side only stops
  // the test here, before the indexes used below could point at the wrong key.
  ASSERT_EQ(kCatalogue.size(), qel::kCompoundKeyCount);
  ui::TDictionaryCache* client = ui::TryGetDictionaryCache(Connection());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(Describe(*client), kCatalogue);
  ASSERT_NE(server, nullptr);
  ASSERT_NE(ui::TryGetDictionaryCache(*server), nullptr);
  EXPECT_EQ(Describe(*ui::TryGetDictionaryCache(*server)), kCatalogue);

  // The messages the catalogue sets, builds or leaves to the framework or to the check.
  const auto all = client->AllRules();
  // The indexes are positions in the catalogue, counted from 0: 1 is the ИНН key of persons, 4
  // that of organizations. Inserting a key in the middle shifts every number used after it.
  EXPECT_EQ(all[1].second->get_Message(), kInnMessage);
  EXPECT_EQ(all[4].second->get_Message(), kInnMessage);
  // Built from the key's field names, joined by commas and closed with a full stop. The last name,
  // "N идентиф.", has a full stop of its own, hence the two at the end.
  EXPECT_EQ(all[7].second->get_Message(),
            "Такая запись уже есть в картотеке ТС! Повторяются значения полей: КодМодели, ГосНомер, N двигат., "
            "N кузова, N шасси, N идентиф..");
  // Position 10 is the thing key. Its text stays empty here because the check picks one of two
  // messages by the colouring.
  EXPECT_EQ(all[10].second->get_Message(), "");
  for (std::size_t frameworkDefault : {11, 12, 13, 14, 26}) EXPECT_EQ(all[frameworkDefault].second->get_Message(), "");
  EXPECT_EQ(all[31].second->get_Message(), "Уже есть регион с указанным КодОМ");
  EXPECT_NE(all[29].second->get_Message(), "");

  // A second connection open at the same time has a catalogue of its own.
  auto second = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
  // The schema and the login have to be set before Connect, since the catalogue is expected to be
  // there as soon as Connect returns.
  second->set_Param("Schema", "NAX");
  second->GetAuthorization()->SetLoginAndPassword(qel_test::kQelLogin, qel_test::kQelPassword);
  second->Connect();
  ui::TDictionaryCache* own = ui::TryGetDictionaryCache(*second);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, client);
  EXPECT_EQ(Describe(*own), kCatalogue);
  // Equal descriptions would not reveal a shared key, so the pointers are compared as well: each
  // connection must hold key objects of its own.
  EXPECT_NE(own->AllRules()[0].second, all[0].second);
}

// A key that cannot be built is freed and its error reaches the caller; the keys before it
// stay registered. Raised while a connection opens, the error makes the open fail.
TEST_F(CompoundKeyRegistration, AKeyThatCannotBeBuiltStopsTheCatalogueAfterTheKeysBeforeIt) {
  Login();
  // The reference is expected to turn null when the key is destroyed, so the test can ask about
  // the key's end without touching freed memory.
  core::TSafeRef<ui::TCompoundKey> failed;
  qel::SetCompoundKeyBuildObserver([&](std::size_t number, ui::TCompoundKey& key) {
    // Keys are numbered from 1 here, unlike the positions of the catalogue: number 10 is the
    // document key at position 9.
    if (number != 10) return;
    failed = &key;
    throw core::EError("сообщение ключа не задано");
  });
  // A link made by hand gets the keys by a direct call, so the error can be caught at
  // AddCompoundKeys itself and the link's partly filled catalogue can still be read afterwards.
  ui::TDBLink link(Connection());
  try {
    qel::AddCompoundKeys(link);
    ADD_FAILURE() << "the failure was swallowed";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "сообщение ключа не задано");
  }
  EXPECT_EQ(failed.Get(), nullptr) << "the failed key was not freed";
  ASSERT_NE(ui::TryGetDictionaryCache(link), nullptr);
  // Nine keys precede number 10, so the expected list is the catalogue's positions 0 to 8 and ends
  // with the weapon key.
  EXPECT_EQ(Describe(*ui::TryGetDictionaryCache(link)), std::vector<std::string>(kCatalogue.begin(), kCatalogue.begin() + 9));

  // The observer is still installed, so opening a connection reaches key 10 again, and this time
  // the error has to come out of the login.
  EXPECT_THROW(Login(), std::exception);
}

// An empty ИНН equals no other empty one: persons 1 and 2 both go in. Person 4 repeats the value
// of person 3 and is refused, then accepted once the value is corrected in the same record.
TEST_F(CompoundKeySession, PersonsWithoutInnRepeatAndOneInnIsRefused) {
  EXPECT_EQ(Person(1, core::Variant::Null()), "accepted");
  EXPECT_EQ(Person(2, core::Variant::Null()), "accepted");
  EXPECT_EQ(Person(3, "165000000001"), "accepted");
  // The refused post writes nothing and keeps its record for a correction.
  std::unique_ptr<ui::TDataSet> again =
      NewRecord("OBJECT_PERSON", {{"КодЛица", 4}, {"КодОбъекта", 4}, {"Фамилия", "Лицо4"}, {"ИНН", "165000000001"}});
  EXPECT_EQ(Post(*again), kInnMessage);
  // The record must stay in insert state with its values; otherwise the correction below would
  // need a new record and the user's input would be lost.
  EXPECT_EQ(again->State(), ui::dsInsert);
  EXPECT_EQ(again->FieldByName("КодЛица").AsInteger(), 4);
  EXPECT_EQ(Count("O_LICO"), "3");
  // A person is stored in two tables. Three rows in each show that the refusal came before either
  // was written; a half-done post would leave a fourth row in A_OBJEKT.
  EXPECT_EQ(Count("A_OBJEKT"), "3");
  again->FieldByName("ИНН").set_Value("165000000002");
  EXPECT_EQ(Post(*again), "accepted");
  EXPECT_EQ(Count("O_LICO"), "4");
}

TEST_F(CompoundKeySession, AnEventNumberRepeatsOnlyInAnotherYear) {
  // Number, journal and code are the same for every call, so only the year of the date can tell
  // two events apart.
  auto event = [&](int id, const core::Variant& registered) {
    return Post("OBJECT_EVENT", {{"КодСобытия", id}, {"КодОбъекта", id}, {"N регистр", 15}, {"Журнал", 2},
                                 {"КодОМ", Code("0101")}, {"ДатаРегист", registered}});
  };
  // The first two dates are one day apart but in different years, so both pass. The third is 364
  // days after the second, yet in the same year 2026, and is refused. Comparing whole dates would
  // let it through.
  EXPECT_EQ(event(1, Date(2025, 12, 31)), "accepted");
  EXPECT_EQ(event(2, Date(2026, 1, 1)), "accepted");
  EXPECT_EQ(event(3, Date(2026, 12, 31)), kEventMessage);
  EXPECT_EQ(Count("O_SOBIT"), "2");
}

// Numbers of ten characters or more are compared by their last ten, shorter ones whole. Type and
// locality stay the same in the helper, so the number alone decides each case of the table.
TEST_F(CompoundKeySession, PhonesMatchByTheirLastTenCharactersLiterally) {
  auto phone = [&](int id, const std::string& number) {
    return Post("OBJECT_PHONE", {{"КодТелеф.", id}, {"КодОбъекта", id}, {"N телефона", number},
                                 {"ТипТелефон", 1}, {"КодНасПунк", 7}});
  };
  // These two and the seeded 84951234567 are what the cases are compared with: one long number,
  // one of seven digits, and one stored with trailing blanks.
  ASSERT_EQ(phone(1, "89161234567"), "accepted");
  ASSERT_EQ(phone(2, "1234567"), "accepted");
  struct Case {
    const char* What;
    std::string Number;
    std::string Result;
  };
  // 79161234567 and 89161234567 both end in 9161234567 and clash. The seeded number clashes only
  // if its blanks are cut first: with them its last ten characters would be "1234567" and three
  // blanks. The cases with signs would match a stored number if the sign worked as a pattern:
  // "9%61234567" would cover 9161234567, and the last ten of "1_161234567" would too. They must be
  // accepted as plain characters.
  const Case cases[] = {
      {"differs in the first digit", "79161234567", kPhoneMessage},
      {"the last ten alone", "9161234567", kPhoneMessage},
      {"a stored number with trailing blanks", "74951234567", kPhoneMessage},
      {"a short number compared whole", "1234567", kPhoneMessage},
      {"a short number that is the end of a stored one", "234567", "accepted"},
      {"a short number ending like a stored one", "81234567", "accepted"},
      {"another number", "89161234568", "accepted"},
      {"percent", "9%61234567", "accepted"},
      {"underscore", "1_161234567", "accepted"},
      {"backslash", "\\161234567", "accepted"},
      {"anchors", "^$61234567", "accepted"},
      {"a percent in a short number", "%1234567", "accepted"},
  };
  int id = 10;
  // The id grows before each post, from 11 to 22, so a case can't fail on a taken key. Accepted
  // numbers stay in the table, and the later cases are checked against them too.
  for (const Case& c : cases) EXPECT_EQ(phone(++id, c.Number), c.Result) << c.What;
  // Another locality is another number.
  EXPECT_EQ(Post("OBJECT_PHONE", {{"КодТелеф.", 50}, {"КодОбъекта", 50}, {"N телефона", "89161234567"},
                                  {"ТипТелефон", 1}, {"КодНасПунк", 8}}),
            "accepted");
}

// The kind is 3 in every call, and series and calibre are never set. Number or mark alone is
// enough to start the search; with neither, weapons may repeat.
TEST_F(CompoundKeySession, AWeaponWithoutNumberAndMarkIsNeverADuplicate) {
  auto weapon = [&](int id, const core::Variant& number, const core::Variant& mark) {
    return Post("OBJECT_WEAPON", {{"КодОружия", id}, {"КодОбъекта", id}, {"ВидОружия", 3}, {"НомерОруж", number},
                                  {"Марка", mark}});
  };
  const core::Variant none = core::Variant::Null();
  EXPECT_EQ(weapon(1, none, none), "accepted");
  EXPECT_EQ(weapon(2, none, none), "accepted");
  EXPECT_EQ(weapon(3, none, "ПМ"), "accepted");
  // Weapons 3 and 4 agree on kind and mark while number, series and calibre are empty in both.
  // Once the search is made, two empty fields count as equal, unlike two empty ИНН values.
  EXPECT_EQ(weapon(4, none, "ПМ"), kWeaponMessage);
  EXPECT_EQ(weapon(5, "АБ123", none), "accepted");
  EXPECT_EQ(weapon(6, "АБ123", none), kWeaponMessage);
}

// The note is not among the key's catalogue fields. For the colouring 5 it is compared in
// addition, so another note makes another thing; for the colouring 6 the same difference changes
// nothing.
TEST_F(CompoundKeySession, AThingOfTheNotedColouringIsToldApartByItsNote) {
  auto thing = [&](int id, int colour, const core::Variant& number, const std::string& note) {
    return Post("OBJECT_THING", {{"КодВещи", id}, {"КодОбъекта", id}, {"Окраска", colour}, {"НомерВещи", number},
                                 {"Серия", "АА"}, {"ДатаРегист", Date(2026, 3, 1)}, {"Примечание", note}});
  };
  ASSERT_EQ(thing(1, kColourWithNote, "100", "Синий"), "accepted");
  ASSERT_EQ(thing(2, kOtherColour, "100", "Синий"), "accepted");
  EXPECT_EQ(thing(3, kColourWithNote, "100", "Красный"), "accepted");
  // Thing 4 repeats thing 1 with its note and gets the text that mentions the note. Thing 5
  // differs from thing 2 in the note only and is refused with the other text.
  EXPECT_EQ(thing(4, kColourWithNote, "100", "Синий"), kThingWithNoteMessage);
  EXPECT_EQ(thing(5, kOtherColour, "100", "Красный"), kThingMessage);
  // Without a number no search is made.
  EXPECT_EQ(thing(6, kOtherColour, core::Variant::Null(), "Зелёный"), "accepted");
  EXPECT_EQ(thing(7, kOtherColour, core::Variant::Null(), "Зелёный"), "accepted");
  // Things 1, 2, 3, 6 and 7 were accepted, 4 and 5 refused.
  EXPECT_EQ(Count("O_VESCH"), "5");
}

TEST_F(CompoundKeySession, OnlyAControlCardOfKindOneIsUniquePerEventAndWeapon) {
  // The card number is the id, so the table's other key, on the card number, never matches and the
  // result depends on kind, event and weapon only.
  auto card = [&](int id, int kind) {
    return Post("KART_OR", {{"КодКарточ.", id}, {"КодТипаУч", kind}, {"КодСобытия", 201}, {"КодОружия", 601},
                            {"N карточки", id}});
  };
  EXPECT_EQ(card(1, 1), "accepted");
  EXPECT_EQ(card(2, 1), kCardOnWeaponMessage);
  // Cards of other kinds are not searched, so they repeat the first one's event and weapon.
  EXPECT_EQ(card(3, 2), "accepted");
  EXPECT_EQ(card(4, 2), "accepted");
  EXPECT_EQ(card(5, 3), "accepted");
  EXPECT_EQ(Count("KART_OR"), "4");
}

TEST_F(CompoundKeySession, ADuplicateRelationNamesItsType) {
  auto relation = [&](int id, int type) {
    return Post("A_RELAT", {{"id_RELAT", id}, {"ТипСвязи", type}, {"Связь от", 101}, {"Связь к", 102}});
  };
  ASSERT_EQ(relation(1, kRelationKin), "accepted");
  // The quoted name is looked up in SPR045 by the relation's type, so the text is made for the
  // record at hand and is not a constant of the key.
  EXPECT_EQ(relation(2, kRelationKin),
            "Связь \"Родственник\" не будет внесена в базу данных, поскольку такая связь уже существует!");
  // A type without a name is no obstacle to the post. Only the repeat is refused, and the failed
  // lookup must give an empty name and not an error of its own.
  ASSERT_EQ(relation(3, kRelationUnknown), "accepted");
  EXPECT_EQ(relation(4, kRelationUnknown),
            "Связь \"\" не будет внесена в базу данных, поскольку такая связь уже существует!");
  EXPECT_EQ(Count("A_RELAT"), "2");
}

// The wanted person is a field of the object's person part: the search finds the cases of
// that person through their person rows.
TEST_F(CompoundKeySession, AWantedPersonIsSearchedThroughThePersonPart) {
  // The person is set through the part's field name in braces, the same name the key has in the
  // catalogue; the code is fixed, so person and document number make the difference.
  auto wanted = [&](int id, int person, const char* document) {
    return Post("OBJECT_SEARCH_PERSON", {{"КодРозДела", id}, {"{part_LC_P_ROZ}.КодЛица", person},
                                         {"КодОМ", Code("0101")}, {"N докум", document}});
  };
  EXPECT_EQ(wanted(1, 101, "15/26"), "accepted");
  EXPECT_EQ(wanted(2, 102, "15/26"), "accepted");
  EXPECT_EQ(wanted(3, 101, "16/26"), "accepted");
  // Case 2 differs from case 1 in the person and case 3 in the document number; case 4 repeats
  // both and is refused. Ignoring the person would already have refused case 2.
  EXPECT_EQ(wanted(4, 101, "15/26"),
            "В картотеке розыска уже содержится запись с указанными значениями номера документа и кода ОМ!");
  EXPECT_EQ(Count("OB_P_ROZ"), "3");
  // Each accepted post writes one row to the object's table and one to its person part; the
  // refused one leaves neither behind.
  EXPECT_EQ(Count("LC_P_ROZ"), "3");
}

// A clash the client's check cannot see (another station wrote the same value between the
// check and the write) comes back from the server as its unique constraint: the post
// raises the key's own compound-key error.
TEST_F(CompoundKeySession, TheServersConstraintOfAKeyIsThatKeysDuplicate) {
  struct Case {
    const char* Rule;
    // Position among the keys of this rule, not in the whole catalogue: SB_RESH has two keys, and
    // its constraint belongs to the second, number 1.
    std::size_t KeyOfRule;
    TValues First, Second;
    const char* Message;
  };
  // These are the three catalogue keys that carry a constraint name. The records of a pair agree
  // on that key's fields and have different ids; the two event dates differ in the month but share
  // the year 2026, which is all the key compares.
  const Case cases[] = {
      {"OBJECT_EVENT", 0,
       {{"КодСобытия", 1}, {"КодОбъекта", 1}, {"N регистр", 7}, {"Журнал", 1}, {"КодОМ", Code("0101")},
        {"ДатаРегист", Date(2026, 2, 1)}},
       {{"КодСобытия", 2}, {"КодОбъекта", 2}, {"N регистр", 7}, {"Журнал", 1}, {"КодОМ", Code("0101")},
        {"ДатаРегист", Date(2026, 3, 1)}},
       kEventMessage},
      {"SB_RESH", 1,
       {{"id_SB_RESH", 1}, {"КодСобытия", 201}, {"КодРешения", 1}, {"ЕдНомУД", "12601000000000001"}},
       {{"id_SB_RESH", 2}, {"КодСобытия", 201}, {"КодРешения", 2}, {"ЕдНомУД", "12601000000000001"}},
       "Сформированное значение единого номера уже существует. Обратитесь к администратору."},
      {"KART_OR", 0,
       {{"КодКарточ.", 1}, {"КодТипаУч", 2}, {"Контр.РегN", true}, {"N карточки", 44}},
       {{"КодКарточ.", 2}, {"КодТипаУч", 2}, {"Контр.РегN", true}, {"N карточки", 44}},
       "Контрольная карточка с таким номером уже существует."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rule);
    ASSERT_EQ(Post(c.Rule, c.First), "accepted");
    ui::TCompoundKey* key = ui::TryGetDictionaryCache(Connection())->Rules(c.Rule).at(c.KeyOfRule);
    // Marks the check as handled without reporting a duplicate, so the client lets the post go on
    // to the server, as if the clashing row had been written just after the check.
    core::TEventHandler missed([](core::TComEvent& event) { event.Handled = true; });
    core::InstallEventHandler(key, ui::evCompoundKeyCheck, missed);
    std::unique_ptr<ui::TDataSet> second = NewRecord(c.Rule, c.Second);
    EXPECT_EQ(Post(*second), c.Message);
    EXPECT_EQ(second->State(), ui::dsInsert);
    // The key belongs to the connection's catalogue and outlives this pass, so the handler must be
    // taken off again. The checks between installing and removing are EXPECT, which continue after
    // a failure; an ASSERT there would leave the handler on the key.
    core::RemoveEventHandler(key, ui::evCompoundKeyCheck, missed);
  }
  // The first record of each pair is the only one stored: the write the server refused left no
  // row.
  EXPECT_EQ(Count("O_SOBIT"), "1");
  EXPECT_EQ(Count("SB_RESH"), "1");
  EXPECT_EQ(Count("KART_OR"), "1");
}

}  // namespace
