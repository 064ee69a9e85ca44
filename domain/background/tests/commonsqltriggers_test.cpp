// The detention-register and weapon-card triggers on the server-side connection of the
// in-process route (a WAL database file): register numbers by prefix and their retries on
// the unique index (the colliding rows written between the read of the maximum and the
// write, through the trigger's own connection that holds the write lock), the refusals of
// bad stored numbers; the weapon cards' numbering, kinds, ammunition rows, appearance text
// and event-weapon relation, all in the save's transaction.
#include "qel/background/commonsqltriggers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commonsql_session.h"
#include "core/datetime.h"
#include "core/format.h"
#include "dataschema/codevalue.h"
#include "qel/core/weaponcardnumbering.h"
#include "sqlmodel/fluent.h"
#include "ui/field.h"
#include "ui/oraerror.h"
#include "ui/triggers.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

// Year 2026 (the session's clock) and the region's traffic-police code 007.
const std::string kPrefix = "26007";

std::string Serial(int serial) {
  std::string digits = std::to_string(serial);
  return kPrefix + std::string(7 - digits.size(), '0') + digits;
}

class CommonTriggers : public qel_test::CommonSqlSession {
 protected:
  void TearDown() override {
    qel::SetNumberTakenHook(nullptr);
    qel::SetWeaponCardNumbering({});
    CommonSqlSession::TearDown();
  }
  void MoreRows() override {
    // Other prefixes: last year's and another region's.
    Exec(InsertSql("DETENREG", {{"id_DETENREG", "1"}, {"N протокол", "1"}, {"N реестра", SqlText("250070000005")}}));
    Exec(InsertSql("DETENREG", {{"id_DETENREG", "2"}, {"N протокол", "2"}, {"N реестра", SqlText("260770000009")}}));
  }

  // Saves a new register row through the client; "" or the message it was refused with.
  std::string AddDetention(std::int64_t id) {
    std::unique_ptr<ui::TDataSet> rows = Row("DETENREG", "id_DETENREG", -1);
    rows->Insert();
    rows->FieldByName("id_DETENREG").set_Value(id);
    rows->FieldByName("КодЛица").set_Value(77);
    rows->FieldByName("N протокол").set_Value(id);  // each its own protocol
    const std::string failure = Failure([&] { rows->Post(); });
    if (!failure.empty()) rows->Cancel();
    return failure;
  }
  std::string RegisterNumber(std::int64_t id) {
    return Column("DETENREG", "N реестра", "id_DETENREG", NativeField("DETENREG", "id_DETENREG") + " = " + SqlInt(id));
  }
  // Writes a statement on a connection without triggers (the bare row).
  static void Run(ui::TDravoConnection& connection, const stmtree::ISqlObjectPtr& statement) {
    std::unique_ptr<ui::ISQLCommand> command = connection.CreateSQLCommand();
    command->SetCommand(statement->Build());
    command->Execute();
  }
  static stmtree::ISqlObjectPtr InsertDetention(std::int64_t id, const std::string& number) {
    using namespace stmtree;
    return QueryInsertInto("DETENREG")
        ->FieldsR({"id_DETENREG", "N протокол", "N реестра"})
        ->Values({Value(core::Variant(id), "LARGEINT"), Value(core::Variant(id), "LARGEINT"),
                  Value(core::Variant(number), "STRING")});
  }
  // The hook takes each of the first `collisions` numbers itself, on the trigger's connection.
  void CollideTimes(int collisions, const std::function<stmtree::ISqlObjectPtr(int, const std::string&)>& row) {
    auto taken = std::make_shared<int>(0);
    qel::SetNumberTakenHook([taken, collisions, row](ui::TDravoConnection& connection, const std::string& number) {
      if (*taken >= collisions) return;
      ++*taken;
      Run(connection, row(*taken, number));
    });
  }
};

TEST_F(CommonTriggers, TheRegisterNumberIsTheNextSerialOfTheYearAndRegion) {
  EXPECT_EQ(AddDetention(10), "");
  EXPECT_EQ(RegisterNumber(10), Serial(1));
  EXPECT_EQ(AddDetention(11), "");
  EXPECT_EQ(RegisterNumber(11), Serial(2));
  // An edit keeps the number.
  std::unique_ptr<ui::TDataSet> row = Row("DETENREG", "id_DETENREG", 10);
  row->Edit();
  row->FieldByName("КодЛица").set_Value(78);
  row->Post();
  EXPECT_EQ(RegisterNumber(10), Serial(1));
  EXPECT_EQ(RegisterNumber(1), "250070000005");
}

TEST_F(CommonTriggers, ACollisionOnTheRegisterIndexIsRetriedTenTimes) {
  struct TCase {
    int Collisions;
    bool Saved;
  };
  int highest = 0;  // the prefix's highest serial so far
  std::int64_t id = 100;
  for (const TCase& c : {TCase{0, true}, TCase{3, true}, TCase{10, true}, TCase{11, false}}) {
    SCOPED_TRACE(c.Collisions);
    CollideTimes(c.Collisions, [&id](int taken, const std::string& number) {
      return InsertDetention(id * 100 + taken, number);
    });
    const std::string rowsBefore = Scalar("SELECT COUNT(*) FROM " + NativeTable("DETENREG"));
    const std::string failure = AddDetention(id);
    if (c.Saved) {
      EXPECT_EQ(failure, "");
      highest += c.Collisions + 1;
      EXPECT_EQ(RegisterNumber(id), Serial(highest));
    } else {
      EXPECT_EQ(failure, qel::kDetentionRegisterBusy);
      // The save's transaction is undone whole, the rows the hook wrote in it too.
      EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + NativeTable("DETENREG")), rowsBefore);
    }
    ++id;
  }
}

TEST_F(CommonTriggers, TheEngineNamesTheRegisterIndexInItsRefusal) {
  ASSERT_EQ(AddDetention(10), "");
  const std::string failure = Failure([&] { Run(Connection(), InsertDetention(20, Serial(1))); });
  int code = 0;
  std::string constraint;
  EXPECT_TRUE(ui::TryGetOraErrorCode(failure, code, constraint)) << failure;
  EXPECT_EQ(code, 1);
  EXPECT_EQ(constraint, qel::kDetentionRegisterIndex);
}

TEST_F(CommonTriggers, AStoredNumberOfThePrefixThatIsNoSerialRefusesTheSave) {
  Exec(InsertSql("DETENREG", {{"id_DETENREG", "3"}, {"N протокол", "3"}, {"N реестра", SqlText(kPrefix + "00001a")}}));
  EXPECT_EQ(AddDetention(10), "Номер реестра задержанных \"" + kPrefix + "00001a\" не оканчивается семью цифрами.");
  EXPECT_EQ(RegisterNumber(10), "");
}

class CommonTriggersWithoutRegionCode : public CommonTriggers {
 protected:
  void MoreRows() override {
    CommonTriggers::MoreRows();
    Exec("UPDATE " + NativeTable("SLOVO3") + " SET " + NativeField("SLOVO3", "КодГИБДД") + " = 0");
  }
};

TEST_F(CommonTriggersWithoutRegionCode, NoRegisterNumberIsMadeAndTheSaveIsRefused) {
  EXPECT_EQ(AddDetention(10), "Не задан код ГИБДД региона: номер реестра задержанных не может быть сформирован.");
  EXPECT_EQ(RegisterNumber(10), "");
}

class CommonTriggersOffTheServer : public CommonTriggers {
 protected:
  bool WithTriggers() const override { return false; }
};

TEST_F(CommonTriggersOffTheServer, AConnectionWithoutTheTriggerFeatureGetsNoRegisterNumber) {
  EXPECT_EQ(AddDetention(10), "");
  EXPECT_EQ(RegisterNumber(10), " ");
}

// ---- weapon control cards

struct TCard {
  std::int64_t Key;
  int Kind;
  std::vector<core::Variant> Details;  // empty: none sent
  std::string Text;                   // empty: none sent
};

class WeaponCards : public CommonTriggers {
 protected:
  void SetUp() override {
    CommonTriggers::SetUp();
    // The numbering the staff-and-weapons area gives: the highest card number + 1, and the
    // department's prefix before the quittance number.
    // It reads on the trigger's connection, inside the save's transaction.
    numbering_.GetMaxCardNo = [this](ui::TDravoConnection& connection, const dataschema::TFieldValue&,
                                     const core::Variant&) {
      ++numberReads_;
      using namespace stmtree;
      std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
      rows->SetRequest(Cursor()->SetSelect(
          QuerySelect()->Column(Expression("MAX(??)", TListArgs{QRName("k", "N карточки")}), "M")->From("KART_OR", "k")));
      rows->Open();
      return rows->Fields(0).IsNull() ? std::int64_t{0} : rows->Fields(0).AsInteger();
    };
    numbering_.FormQuittanceNumber = [](ui::TDravoConnection&, std::int64_t number, const dataschema::TFieldValue&) {
      return "77/" + std::to_string(number);
    };
    qel::SetWeaponCardNumbering(numbering_);
  }
  void MoreRows() override {
    CommonTriggers::MoreRows();
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", "201"}, {"КатгОбъект", "2"}}));
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", "201"}, {"КодОбъекта", "201"}, {"КодОМ", SqlCode("0101")}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", "301"}, {"КатгОбъект", SqlInt(qel_test::kWeaponCategory)}}));
    Exec(InsertSql("O_ORUJ", {{"КодОружия", "301"}, {"КодОбъекта", "301"}}));
    Exec(InsertSql("SPR045", {{"ТипСвязи", "60"}, {"НазвСвязи", SqlText("Изъято по событию")}, {"Откуда", "2"},
                              {"Куда", SqlInt(qel_test::kWeaponCategory)}}));
    Exec(InsertSql("S_REL065", {{"id_S_REL065", "1"}, {"КатгУчВещи", "5"}, {"ТипСвязи", "60"}}));
  }

  std::unique_ptr<ui::TDataSet> Card(std::int64_t key) { return Row("KART_OR", "КодКарточ.", key); }
  // Weapon 301 on a card of the event and the item category.
  static std::function<void(ui::TDataSet&)> SeizedBy(int event, int itemCategory) {
    return [event, itemCategory](ui::TDataSet& card) {
      card.FieldByName("КодОружия").set_Value(301);
      card.FieldByName("КодСобытия").set_Value(event);
      card.FieldByName("КатгУчВещи").set_Value(itemCategory);
    };
  }
  static void Describe(ui::TDataSet& card, const TCard& c) {
    card.FieldByName("КодТипаУч").set_Value(c.Kind);
    if (!c.Details.empty()) card.AddAttr(qel::kAttrAmmunitionDetails, core::Variant(c.Details));
    if (!c.Text.empty()) card.AddAttr(qel::kAttrAppearanceText, core::Variant(c.Text));
  }
  // Saves a new card; "" or the message it was refused with. card receives the dataset.
  std::string AddCard(const TCard& c, const std::function<void(ui::TDataSet&)>& more = {},
                      std::unique_ptr<ui::TDataSet>* saved = nullptr) {
    std::unique_ptr<ui::TDataSet> card = Card(-1);
    card->Insert();
    card->FieldByName("КодКарточ.").set_Value(c.Key);
    card->FieldByName("КодОМ").set_Value(dataschema::TCodeValue::FromHex("0101").AsVariant());
    card->FieldByName("ДатаРегист").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 10)));
    Describe(*card, c);
    if (more) more(*card);
    const std::string failure = Failure([&] { card->Post(); });
    if (!failure.empty()) card->Cancel();
    if (saved) *saved = std::move(card);
    return failure;
  }
  std::string EditCard(const TCard& c, const std::function<void(ui::TDataSet&)>& more = {}) {
    std::unique_ptr<ui::TDataSet> card = Card(c.Key);
    card->Edit();
    Describe(*card, c);
    if (more) more(*card);
    const std::string failure = Failure([&] { card->Post(); });
    if (!failure.empty()) card->Cancel();
    return failure;
  }
  std::string CardField(std::int64_t key, const std::string& field) {
    return Column("KART_OR", field, "КодКарточ.", NativeField("KART_OR", "КодКарточ.") + " = " + SqlInt(key));
  }
  std::string Ammunition(std::int64_t key) {
    return Scalar("SELECT COALESCE(GROUP_CONCAT(" + NativeField("SU_AMMUN", "Маркировка") + " || '|' || " +
                  NativeField("SU_AMMUN", "Кол-во") + " || '|' || " + NativeField("SU_AMMUN", "ВидВещ-ва") + " || '|' || " +
                  NativeField("SU_AMMUN", "Вес (г.)") + " || '|' || " + NativeField("SU_AMMUN", "КодСостОрж") +
                  ", ' '), '') FROM " + NativeTable("SU_AMMUN") + " WHERE " + NativeField("SU_AMMUN", "КодКарточ.") +
                  " = " + SqlInt(key));
  }
  std::string Appearance(std::int64_t key) {
    return Column("AMM_TXT", "ВнешнийВид", "КодБоеприп", NativeField("AMM_TXT", "КодБоеприп") + " = " + SqlInt(key));
  }
  std::string Count(const std::string& table) { return Scalar("SELECT COUNT(*) FROM " + NativeTable(table)); }
  static stmtree::ISqlObjectPtr InsertCard(std::int64_t key, std::int64_t number) {
    using namespace stmtree;
    return QueryInsertInto("KART_OR")
        // Names with a dot are quoted, or they would read as alias and field.
        ->FieldsR({"\"КодКарточ.\"", "КодТипаУч", "КодОружия", "КодОМ", "ДатаРегист", "\"Контр.РегN\"", "N карточки"})
        ->Values({Value(core::Variant(key), "LARGEINT"), Value(core::Variant(1), "INTEGER"),
                  Value(core::Variant(key), "LARGEINT"),
                  Value(dataschema::TCodeValue::FromHex("0101")),
                  Value(core::Variant::FromDateTime(core::EncodeDate(2026, 1, 5)), "DATE"),
                  Value(core::Variant(true), "BOOLEAN"), Value(core::Variant(number), "INTEGER")});
  }

  qel::TWeaponCardNumbering numbering_;
  int numberReads_ = 0;
};

const std::vector<core::Variant> kCartridges = {"7,62х39", 30, "порох", 12.5, 2};

TEST_F(WeaponCards, NewCardsAreNumberedAndKeepTheirAmmunitionByKind) {
  std::unique_ptr<ui::TDataSet> saved;
  EXPECT_EQ(AddCard({1, 1, {}, ""},
                    [](ui::TDataSet& card) {
                      card.FieldByName("КодОружия").set_Value(301);
                      card.FieldByName("Ведомств.").set_Value(true);
                      card.FieldByName("КодАдреса").set_Value(5);
                      card.FieldByName("КодОрганиз").set_Value(6);
                    },
                    &saved),
            "");
  EXPECT_EQ(CardField(1, "N карточки"), "1");
  EXPECT_EQ(CardField(1, "Номер квитанции"), "77/1");
  EXPECT_EQ(CardField(1, "Контр.РегN"), "1");
  EXPECT_EQ(CardField(1, "КодОружия"), "301");
  EXPECT_EQ(CardField(1, "КодАдреса"), "0") << "a departmental card keeps its organisation, not an address";
  EXPECT_EQ(CardField(1, "КодОрганиз"), "6");
  EXPECT_TRUE(saved->HasAttr(qel::kAttrCardNumberIssued));
  EXPECT_EQ(Count("SU_AMMUN"), "0");

  EXPECT_EQ(AddCard({2, 2, kCartridges, "латунная гильза"},
                    [](ui::TDataSet& card) {
                      card.FieldByName("КодОружия").set_Value(301);
                      card.FieldByName("КодАдреса").set_Value(5);
                      card.FieldByName("КодОрганиз").set_Value(6);
                    }),
            "");
  EXPECT_EQ(CardField(2, "N карточки"), "2");
  EXPECT_EQ(CardField(2, "КодОружия"), "0") << "only a weapon's card names the weapon";
  EXPECT_EQ(CardField(2, "КодАдреса"), "5");
  EXPECT_EQ(CardField(2, "КодОрганиз"), "0");
  EXPECT_EQ(Ammunition(2), "7,62х39|30| |0.0|2");
  EXPECT_EQ(Appearance(2), "латунная гильза");

  EXPECT_EQ(AddCard({3, 3, kCartridges, ""}), "");
  EXPECT_EQ(Ammunition(3), " |0|порох|12.5|2");

  // A number the user gave is kept.
  EXPECT_EQ(AddCard({4, 1, {}, ""},
                    [](ui::TDataSet& card) {
                      card.FieldByName("КодОружия").set_Value(302);
                      card.FieldByName("N карточки").set_Value(40);
                    }),
            "");
  EXPECT_EQ(CardField(4, "N карточки"), "40");
}

TEST_F(WeaponCards, AnEditKeepsOrDropsTheAmmunitionByTheKindBeforeAndAfter) {
  ASSERT_EQ(AddCard({2, 2, kCartridges, "серый"}), "");
  // Kind 2 again without details sent: the row stays as it was; new details replace it.
  EXPECT_EQ(EditCard({2, 2, {}, ""}), "");
  EXPECT_EQ(Ammunition(2), "7,62х39|30| |0.0|2");
  EXPECT_EQ(EditCard({2, 4, {"", 0, "тротил", 200.0, 1}, "жёлтый"}), "");
  EXPECT_EQ(Ammunition(2), " |0|тротил|200.0|1");
  EXPECT_EQ(Appearance(2), "жёлтый");
  // To a weapon's card: the ammunition row goes in the same save.
  EXPECT_EQ(EditCard({2, 1, {}, ""}), "");
  EXPECT_EQ(Ammunition(2), "");
  EXPECT_EQ(CardField(2, "КодТипаУч"), "1");
}

TEST_F(WeaponCards, BadKindsAndMissingDetailsRefuseTheWholeSave) {
  struct TCase {
    TCard Card;
    std::string Message;
  };
  for (const TCase& c : {TCase{{5, 7, {}, ""}, "Неверное значение поля \"КодТипаУч\" - 7."},
                         TCase{{5, 0, {}, ""}, "Неверное значение поля \"КодТипаУч\" - 0."},
                         TCase{{5, 2, {}, "серый"}, qel::kAmmunitionDetailsMissing},
                         TCase{{5, 3, {"только", "два"}, ""}, "Данные о боеприпасе карточки переданы в неверном виде."}}) {
    SCOPED_TRACE(c.Message);
    EXPECT_EQ(AddCard(c.Card), c.Message);
    EXPECT_EQ(Count("KART_OR"), "0");
    EXPECT_EQ(Count("SU_AMMUN"), "0");
  }
}

TEST_F(WeaponCards, WithoutTheNumberingANewCardIsRefused) {
  qel::SetWeaponCardNumbering({});
  EXPECT_EQ(AddCard({1, 1, {}, ""}), qel::kWeaponCardNumberingMissing);
  EXPECT_EQ(Count("KART_OR"), "0");
}

TEST_F(WeaponCards, ATakenCardNumberIsRetriedTenTimesThenNamed) {
  std::int64_t key = 1000;
  auto collide = [&](int times) {
    CollideTimes(times, [&key](int taken, const std::string& number) {
      return InsertCard(key * 100 + taken, std::stoll(number));
    });
  };
  collide(2);
  auto ownWeapon = [&key](ui::TDataSet& card) { card.FieldByName("КодОружия").set_Value(key); };
  EXPECT_EQ(AddCard({key, 1, {}, ""}, ownWeapon), "");
  EXPECT_EQ(numberReads_, 3) << "a number for the first write and one after each collision";
  EXPECT_EQ(CardField(key, "N карточки"), "3");
  EXPECT_EQ(CardField(key, "Номер квитанции"), "77/3");
  ++key;
  collide(11);
  EXPECT_EQ(AddCard({key, 1, {}, ""}, ownWeapon), core::Format(qel::kCardNumberTaken, {4}));
  EXPECT_EQ(Count("KART_OR"), "3");
}

TEST_F(WeaponCards, TheEventAndTheWeaponAreRelatedByTheItemsCategory) {
  EXPECT_EQ(AddCard({1, 1, {}, ""}, SeizedBy(201, 5)), "");
  EXPECT_EQ(Scalar("SELECT " + NativeField("A_RELAT", "Связь от") + " || '>' || " + NativeField("A_RELAT", "Связь к") +
                   " || ':' || " + NativeField("A_RELAT", "ТипСвязи") + " FROM " + NativeTable("A_RELAT")),
            "201>301:60");
  // Another category has no relation type: no relation.
  EXPECT_EQ(AddCard({2, 1, {}, ""}, SeizedBy(202, 9)), "");
  EXPECT_EQ(Count("A_RELAT"), "1");
}

// A relation the server refuses undoes the card's whole save: its ammunition rows stay.
class WeaponCardsWithRefusedRelation : public WeaponCards {
 protected:
  void SetUp() override {
    OnApp(ui::evDBFeatureCreate, [](core::TComEvent& event) {
      core::PassEvent(event);
      auto* feature = event.DataAs<ui::TDBFeature>();
      if (!feature || feature->Code() != qel::kFeatureApplicationTriggers) return;
      if (auto* registry = ui::Supports<ui::ITriggerRegistry>(&feature->Connection()))
        registry->RegisterTableTrigger("A_RELAT", core::TEventHandler([](core::TComEvent&) {
                                         throw core::EWException("Связь не записана");
                                       }));
    });
    WeaponCards::SetUp();
  }
};

TEST_F(WeaponCardsWithRefusedRelation, TheCardsSaveIsUndoneWhole) {
  ASSERT_EQ(AddCard({2, 2, kCartridges, ""}), "");
  EXPECT_EQ(EditCard({2, 1, {}, ""}, SeizedBy(201, 5)), "Связь не записана");
  EXPECT_EQ(CardField(2, "КодТипаУч"), "2");
  EXPECT_EQ(Ammunition(2), "7,62х39|30| |0.0|2");
  EXPECT_EQ(Count("A_RELAT"), "0");
}

}  // namespace
