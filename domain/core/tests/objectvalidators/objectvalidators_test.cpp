// The validators of accounting-object cards and address directories, attached by the
// field-validator chain to controllers of the system's database.
#include "objectvalidators/objectvalidators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objectvalidators/objectdirectoryvalidators.h"
#include "qel/core/housenumbermodifierlist.h"
#include "qel_fixture.h"
#include "ui/application.h"
#include "ui/interaction.h"
#include "validator_cards.h"

namespace {

using qel_test::DateValue;
using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// The codes decide which number rules apply: type 75 takes six digits with leading zeros allowed,
// type 1 also has to stay within a fixed range.
constexpr int kPassport = 75;
// Type 1 has no name row in the seeded directory; it appears there only as the type that
// subdivision 5 issues.
constexpr int kOldPassport = 1;

// Drives cards of things, documents, weapons, handsets, vehicles, sites and places through their
// validators and compares the resulting refusal with the expected text, where empty means
// accepted. SeedDatabase fills the directories that the rules look up and one stored handset; the
// other cards are new records that live only within their test. Many tests run a table of values
// over one shared record, so a row must set or clear whatever the rule reads. Questions and
// warnings are answered through port_, scripted before the call that raises them.
class ObjectCards : public qel_test::ValidatorCards {
 protected:
  // The codes below are repeated as plain numbers in the tests. Some numbers there, such as
  // subdivision 99, district 77 and object 503, must stay without a row, because they stand for
  // the unknown code.
  void SeedDatabase() override {
    // Rules here depend on links between rows. Subdivision 5 issues type 1 and subdivision 6 type
    // 75; district 3 belongs to city-1 and district 4 to city-2; object 501 reaches OB_P_VN
    // through category 20 and table 900, while object 502 ends at O_LICO.
    const std::vector<std::string> rows = {
        InsertSql("S_TPDOC", {{"ТипДокум", SqlInt(kPassport)}, {"Название", SqlText("Паспорт гражданина РФ")}}),
        // Passports need an issuing subdivision; type 2 may lack its issue date.
        InsertSql("GR_DOC", {{"ТипДокум", SqlInt(kPassport)}, {"КодГрупДок", SqlInt(46)}}),
        InsertSql("GR_DOC", {{"ТипДокум", SqlInt(2)}, {"КодГрупДок", SqlInt(283)}}),
        InsertSql("SO_PVS", {{"КодПодрПВС", SqlInt(5)}, {"ТипДокум", SqlInt(1)}, {"Печать", SqlText("ОВД-5")}}),
        InsertSql("SO_PVS", {{"КодПодрПВС", SqlInt(6)}, {"ТипДокум", SqlInt(kPassport)}, {"Печать", SqlText("ОВД-6")}}),
        InsertSql("S_MAR_TL", {{"КодМаркТел", SqlInt(1)}, {"Название", SqlText("Nokia")}}),
        InsertSql("O_TRUBKA", {{"КодТрубки", SqlInt(401)},
                               {"КодОбъекта", SqlInt(401)},
                               {"КодМаркТел", SqlInt(1)},
                               {"Модель", SqlText("3310")}}),
        InsertSql("SPR057", {{"КодМодели", SqlInt(7)}, {"Название", SqlText("ВАЗ")}}),
        InsertSql("S_DISTR", {{"КодГрРайон", SqlInt(3)}, {"AOID", SqlText("city-1")}}),
        InsertSql("S_DISTR", {{"КодГрРайон", SqlInt(4)}, {"AOID", SqlText("city-2")}}),
        // Object 501 is of a category whose tables include OB_P_VN, 502 of one without.
        InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(501)}, {"КатгОбъект", SqlInt(20)}}),
        InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(502)}, {"КатгОбъект", SqlInt(21)}}),
        InsertSql("KT_OB_TAB", {{"КатгОбъект", SqlInt(20)}, {"КодТаблицы", SqlInt(900)}}),
        InsertSql("KT_OB_TAB", {{"КатгОбъект", SqlInt(21)}, {"КодТаблицы", SqlInt(901)}}),
        InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(900)}, {"Таблица", SqlText("OB_P_VN")}}),
        InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(901)}, {"Таблица", SqlText("O_LICO")}}),
    };
    for (const std::string& sql : rows) Exec(sql);
  }
};

// Compares the complete ordered list of attached classes for a table, so an empty list is a real
// expectation: O_ORUJ must get no validator from the chain although OBJECT_WEAPON gets one.
TEST_F(ObjectCards, TheChainAttachesTheObjectValidators) {
  const struct {
    const char* Table;
    std::vector<std::string> Classes;
  } cases[] = {
      {"O_VESCH", {"TThingFieldsValidator"}},
      {"OBJECT_DOCUMENT", {"TDocumentFieldsValidator"}},
      {"OBJECT_WEAPON", {"TWeaponFieldsValidator"}},
      // Weapons only by the object name.
      {"O_ORUJ", {}},
      {"O_TRUBKA", {"THandsetFieldsValidator"}},
      {"OBJECT_TRANSPORT", {"TAvtoFieldsValidator"}},
      {"RIFLING", {"TAdmSiteCuttingFieldsValidator"}},
      {"LOC_CRDN", {"TLocationCoordinateValidator"}},
      {"KART_OR", {"TWeaponControlCardFieldsValidator"}},
      {"BUILDPAS", {"THousePassportFieldsValidator"}},
      {"OB_P_VN", {"TAppearanceObjectCodeValidator"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassesOf(Open(c.Table)), c.Classes) << c.Table;
}

// The type chooses the rule for the number and the series. For type 1 the length is judged before
// the range: 60000 is told that it needs six digits and not that it is too small. Both ends of the
// range, 500001 and 750000, are accepted.
TEST_F(ObjectCards, DocumentNumbersAndSeries) {
  ui::TDataSet& document = NewRecord("O_DOC");
  const std::string sixDigits = "Номер документа должен состоять из 6 цифр.";
  const std::string range = "Номер документа должен быть не меньше 500 001 и не больше 750 000.";
  const struct {
    int Type;
    const char* Field;
    const char* Value;
    std::string Refusal;
  } cases[] = {
      {kOldPassport, "N докум", "500000", range},
      {kOldPassport, "N докум", "500001", ""},
      {kOldPassport, "N докум", "750000", ""},
      {kOldPassport, "N докум", "750001", range},
      {kOldPassport, "N докум", "60000", sixDigits},
      {kOldPassport, "N докум", "60000a", sixDigits},
      {kPassport, "N докум", "000100", ""},
      {kPassport, "N докум", "1234567", sixDigits},
      {3, "N докум", "12 3", "Номер документа должен состоять только из цифр."},
      {3, "N докум", "0123", ""},
      {kPassport, "Серия", "4598", ""},
      {kPassport, "Серия", "45 98", "Серия документа должена состоять из 4 цифр."},
      {kPassport, "Серия", "45А8", "Серия документа должена состоять из 4 цифр."},
      // Other types keep any number and series.
      {2, "N докум", "АБ-1", ""},
      {2, "Серия", "XX", ""},
  };
  // Type 3 takes digits of any length, so 0123 passes and the space in 12 3 is refused, whereas
  // type 2 accepts letters. For the passport series, 45 98 fails on its five characters and 45А8
  // on its letter.
  for (const auto& c : cases) {
    // The type goes in before the field is asked, because the same text can be right for one type
    // and wrong for another.
    document.FieldByName("ТипДокум").set_Value(c.Type);
    ui::TField& field = document.FieldByName(c.Field);
    field.set_Value(c.Value);
    EXPECT_EQ(FieldRefusal(field), c.Refusal) << c.Type << " " << c.Field << " " << c.Value;
  }
}

// An empty issue date is refused only when the state is 1 and the type is not in group 283. A
// document without a type gets no such exception and needs the date as well.
TEST_F(ObjectCards, DocumentIssueDate) {
  ui::TDataSet& document = NewRecord("O_DOC");
  ui::TField& issued = document.FieldByName("ДатаВыдачи");
  const std::string required = "Дата выдачи должна быть заполнена.";
  const struct {
    core::Variant Type, State, Issued;
    std::string Refusal;
  } cases[] = {
      {kPassport, 1, core::Variant::Null(), required},
      {core::Variant::Null(), 1, core::Variant::Null(), required},
      // A type of group 283, or a document in another state, may lack it.
      {2, 1, core::Variant::Null(), ""},
      {kPassport, 2, core::Variant::Null(), ""},
      {kPassport, 1, DateValue(2026, 3, 11), "Дата выдачи (11.03.2026) не должна быть больше текущей (10.03.2026)."},
      {kPassport, 1, DateValue(1916, 12, 31), "Год даты выдачи не может быть раньше 1917г."},
      {kPassport, 1, DateValue(1917, 1, 1), ""},
  };
  // A filled date is judged by its value: 31.12.1916 is the last day refused as too early,
  // 01.01.1917 the first accepted, and 11.03.2026 is one day past the current date.
  for (const auto& c : cases) {
    document.FieldByName("ТипДокум").set_Value(c.Type);
    document.FieldByName("КодСостоян").set_Value(c.State);
    issued.set_Value(c.Issued);
    EXPECT_EQ(FieldRefusal(issued), c.Refusal) << issued.AsString();
  }
}

// Three checks of the whole record meet here: series against number, issue against end of
// validity, and subdivision against type. The values for the other checks are kept valid while one
// is tried, so that the refusal can be traced to it.
TEST_F(ObjectCards, DocumentRecordChecks) {
  ui::TDataSet& document = NewRecord("O_DOC");
  document.FieldByName("ТипДокум").set_Value(kPassport);
  // Subdivision 6 issues type 75, so the subdivision check stays quiet during the first two parts.
  document.FieldByName("КодПодрПВС").set_Value(6);
  // The blank of a series printed in 1998 cannot carry a number up to 101.
  const std::string mismatch =
      "Несоответствие года выпуска и выдачи паспорта! Дата получения бланка не соответствует году выпуска!";
  const struct {
    const char* Series;
    const char* Number;
    std::string Refusal;
  } passports[] = {
      {"4598", "000100", mismatch},
      {"4598", "000101", mismatch},
      {"4598", "000102", ""},
      {"4597", "000001", ""},
      {"4599", "000050", mismatch},
      // A series whose year is no number cannot be told to fit.
      {"45ХХ", "000500", mismatch},
  };
  // The last two digits of the series are read as a year. With 98 the numbers 000100 and 000101
  // are refused and 000102 passes; with 97 even 000001 passes; with 99 the number 000050 is
  // refused. The series 45ХХ is refused although 500 is above the limit, since no year can be read
  // from it.
  for (const auto& c : passports) {
    document.FieldByName("Серия").set_Value(c.Series);
    document.FieldByName("N докум").set_Value(c.Number);
    EXPECT_EQ(RecordRefusal(document), c.Refusal) << c.Series << " " << c.Number;
  }

  // The loop ended on the unreadable series, so an accepted pair is restored before the dates are
  // tried.
  document.FieldByName("Серия").set_Value("4598");
  document.FieldByName("N докум").set_Value("000102");
  // The end of validity after the issue, equal dates allowed.
  document.FieldByName("ДатаВыдачи").set_Value(DateValue(2020, 5, 2));
  document.FieldByName("ДатаОконч.").set_Value(DateValue(2020, 5, 1));
  EXPECT_EQ(RecordRefusal(document),
            "Дата выдачи (02.05.2020) не может быть больше даты окончания действия (01.05.2020).");
  document.FieldByName("ДатаОконч.").set_Value(DateValue(2020, 5, 2));
  EXPECT_EQ(RecordRefusal(document), "");

  // The issuing subdivision must issue this type; an unknown one is not checked.
  document.FieldByName("КодПодрПВС").set_Value(5);
  EXPECT_EQ(RecordRefusal(document), "Указанное подразделение ОВД-5 не может выдать документ Паспорт гражданина РФ.");
  document.FieldByName("КодПодрПВС").set_Value(99);
  EXPECT_EQ(RecordRefusal(document), "");
  // A type that needs no subdivision.
  document.FieldByName("КодПодрПВС").set_Value(5);
  document.FieldByName("ТипДокум").set_Value(2);
  EXPECT_EQ(RecordRefusal(document), "");
}

// The calibre rule speaks only while no model is given; with model 12 a third calibre on two
// barrels passes. The refusals expected concern the calibre directly after the number of barrels:
// the second for one barrel, the third for two, the fourth for three. A fourth calibre on two
// barrels is expected to pass.
TEST_F(ObjectCards, WeaponCalibresAndYear) {
  ui::TDataSet& weapon = NewRecord("OBJECT_WEAPON");
  const struct {
    core::Variant Model, Barrels;
    const char* Filled;
    std::string Refusal;
  } cases[] = {
      {core::Variant::Null(), 2, "ТретийКал", "Поле 3-го калибра не должно быть заполнено."},
      {core::Variant::Null(), 2, "ЧетвертКал", ""},
      {core::Variant::Null(), 1, "ВторойКал", "Поле 2-го калибра не должно быть заполнено."},
      {core::Variant::Null(), 3, "ЧетвертКал", "Поле 4-го калибра не должно быть заполнено."},
      {core::Variant::Null(), 4, "ЧетвертКал", ""},
      {12, 2, "ТретийКал", ""},
  };
  for (const auto& c : cases) {
    // All four calibres are emptied before a row fills its own. Otherwise the third calibre of the
    // first row would still be there in the second, which also has two barrels, and would be
    // refused again.
    for (const char* calibre : {"Калибр", "ВторойКал", "ТретийКал", "ЧетвертКал"})
      weapon.FieldByName(calibre).set_Value(core::Variant::Null());
    weapon.FieldByName("КодМоделОр").set_Value(c.Model);
    weapon.FieldByName("КолСтволов").set_Value(c.Barrels);
    weapon.FieldByName(c.Filled).set_Value("7.62");
    EXPECT_EQ(RecordRefusal(weapon), c.Refusal) << c.Barrels.AsString() << " " << c.Filled;
  }

  ui::TField& year = weapon.FieldByName("ГодВыпуска");
  const std::string notLater = "Год выпуска оружия должен быть не больше текущего года.";
  const struct {
    const char* Year;
    std::string Refusal;
  } years[] = {{"2026", ""},
               {"1990", ""},
               {"2027", notLater},
               {"199", "Год выпуска оружия должен содержать четыре символа."},
               {"19900", "Год выпуска оружия должен содержать четыре символа."},
               {"19г0", notLater}};
  // The year is a text, and its length is judged first, so 199 and 19900 get the message about
  // four characters. 19г0 has four characters but is no number and falls under the message about
  // the current year, as 2027 does; 2026 itself is accepted.
  for (const auto& c : years) {
    year.set_Value(c.Year);
    EXPECT_EQ(FieldRefusal(year), c.Refusal) << c.Year;
  }
}

// The lack of a number is a question to the user and not a refusal, so the outcome is whether the
// validator throws. The validator is taken by its class name and called directly, which lets
// EAbort reach the assertion.
TEST_F(ObjectCards, AThingWithoutANumberIsStoredOnlyWhenConfirmed) {
  ui::TDataSet& thing = NewRecord("O_VESCH");
  ui::TFieldValidator& validator = ValidatorOf(thing, "TThingFieldsValidator");
  const std::string question =
      "Внимание!\rДанная вещь не является номерной или у неё не заполнено поле \"Номер\". Вещи без номера хранить в "
      "картотеках бессмысленно.\rВы действительно желаете ввести в базу этот объект?";
  port_->Expect(ui::TPromptKind::MessageBox, question, ui::TScriptedAnswer::Button(ui::mrNo));
  EXPECT_THROW(validator.DoValidateRecord(thing), ui::EAbort);
  port_->Expect(ui::TPromptKind::MessageBox, question, ui::TScriptedAnswer::Button(ui::mrYes));
  EXPECT_NO_THROW(validator.DoValidateRecord(thing));
  // With a number on the card nothing is asked, so no answer is scripted for this last call.
  thing.FieldByName("НомерВещи").set_Value("А-1");
  EXPECT_NO_THROW(validator.DoValidateRecord(thing));
  EXPECT_EQ(port_->Problems(), "");
}

// Works on the stored handset 401 and not on a new record, because the brand rule needs a brand
// and a model that were already there before editing.
TEST_F(ObjectCards, HandsetNumberAndModel) {
  ui::TDataSet& handsets = Open("O_TRUBKA");
  SyncTo(handsets, "КодТрубки", 401);
  handsets.Edit();
  ui::TField& imei = handsets.FieldByName("IMEI");
  const struct {
    const char* Imei;
    std::string Refusal;
  } cases[] = {
      {"356938035643809", ""},
      {"35693803564380Ж",
       "Поле содержит недопустимый символ -\"Ж\". Поле N устр-ва (IMEI) должно содержать только цифры. "},
      {"35693803564380", "Поле N устр-ва (IMEI) должно состоять из 15 цифр."},
  };
  // The second value has fifteen characters, so its length is right and only the letter is wrong,
  // which the message quotes. The third has fourteen digits and fails on length alone.
  for (const auto& c : cases) {
    imei.set_Value(c.Imei);
    EXPECT_EQ(FieldRefusal(imei), c.Refusal) << c.Imei;
  }
  // The brand kept: leaving the field changes nothing, the final check puts the brand's
  // name in front of the model.
  ui::TField& brand = handsets.FieldByName("КодМаркТел");
  // Leaving the field has to be tried first: the final check rewrites the model to Nokia 3310,
  // after which an unchanged 3310 could no longer be observed.
  EXPECT_EQ(FieldRefusal(brand, true), "");
  EXPECT_EQ(handsets.FieldByName("Модель").AsString(), "3310");
  EXPECT_EQ(FieldRefusal(brand), "");
  EXPECT_EQ(handsets.FieldByName("Модель").AsString(), "Nokia 3310");
  // A model not beginning with the brand is only warned about.
  handsets.FieldByName("Модель").set_Value("Nokiax 1");
  port_->Expect(ui::TPromptKind::MessageBox,
                "Название модели телефона \"Nokiax 1\" не соответствует его марке \"Nokia\".",
                ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_EQ(RecordRefusal(handsets), "");
  // The brand name alone satisfies the rule, so no further box is scripted.
  handsets.FieldByName("Модель").set_Value("Nokia");
  EXPECT_EQ(RecordRefusal(handsets), "");
  EXPECT_EQ(port_->Problems(), "");
  // Gives up the edit, so the changed number and model are not stored in the handset row.
  handsets.Cancel();
}

// The vehicle's own number is checked on the field, while the agreement of model text and make
// needs two fields and is checked on the record.
TEST_F(ObjectCards, VehicleIdentificationAndModel) {
  ui::TDataSet& vehicle = NewRecord("O_AVTO");
  ui::TField& vin = vehicle.FieldByName("N идентиф.");
  const std::string wrong = "Идентификационный номер указан неверно.";
  const struct {
    const char* Vin;
    std::string Refusal;
  } cases[] = {{"XTA21099", ""}, {"wvwZZZ", ""}, {"1G1-ЖЖ", ""}, {"ЖTA21099", wrong}, {"X-A", wrong}, {"X1", ""}};
  // The expected results depend on the first three characters, which may be Latin letters in
  // either case or digits. 1G1-ЖЖ passes because its odd characters come later, ЖTA21099 and X-A
  // have one among the first three, and X1 passes although it is shorter than three.
  for (const auto& c : cases) {
    vin.set_Value(c.Vin);
    EXPECT_EQ(FieldRefusal(vin), c.Refusal) << c.Vin;
  }
  // Code 7 is named ВАЗ in the directory, and the model text has to mention that name. Лада 2107
  // does not; the next text does, and its leading space does no harm.
  vehicle.FieldByName("КодМодели").set_Value(7);
  vehicle.FieldByName("Марка").set_Value("Лада 2107");
  EXPECT_EQ(RecordRefusal(vehicle), "Поле \"Модель\" не содержит сведений о марке автомобиля!");
  vehicle.FieldByName("Марка").set_Value(" ВАЗ 2107");
  EXPECT_EQ(RecordRefusal(vehicle), "");
}

// House modifiers change what the two numbers may be. Without them an empty pair or a rising range
// is fine; with them the numbers must be given and, when both are present, be equal. One number
// alone is enough, as 7 with an empty end shows.
TEST_F(ObjectCards, HouseRangesOfASite) {
  ui::TDataSet& cutting = NewRecord("RIFLING");
  ui::TField& from = cutting.FieldByName("N дома с");
  ui::TField& to = cutting.FieldByName("N дома по");
  const std::string backwards = "Начальный номер дома не может быть больше конечного/";
  const std::string bothEmpty = "Если заполнены модификаторы дома, должны быть заполнены и номера (номер) дома.";
  const std::string notEqual =
      "Если заполнены модификаторы дома, то \"Номер дома с\" должен быть равен \"Номер дома по\".";
  const struct {
    bool Modifiers;
    core::Variant From, To;
    std::string Refusal;
  } cases[] = {
      {false, 10, 5, backwards},
      {false, 5, 10, ""},
      {false, core::Variant::Null(), core::Variant::Null(), ""},
      {true, 5, 7, notEqual},
      {true, 5, 5, ""},
      {true, core::Variant::Null(), core::Variant::Null(), bothEmpty},
      {true, 7, core::Variant::Null(), ""},
      {true, 10, 5, backwards},
  };
  // The order of the numbers is judged before the modifiers: 10 to 5 with modifiers gets the
  // message about the range running backwards, although the two numbers are also unequal.
  for (const auto& c : cases) {
    // The modifiers are not a column but an attribute of the data set. It is set again for each
    // row, and an empty Variant removes the list left by the row before.
    cutting.set_Attr("H7ORHYIIK", c.Modifiers ? qel::HouseNumberModifierArrayToVariant({{1, "2"}}) : core::Variant());
    from.set_Value(c.From);
    to.set_Value(c.To);
    EXPECT_EQ(RecordRefusal(cutting), c.Refusal) << from.AsString() << "-" << to.AsString() << " " << c.Modifiers;
  }
  // The same range is now asked of the field, which must give the same text as the record check
  // did.
  from.set_Value(10);
  to.set_Value(5);
  EXPECT_EQ(FieldRefusal(to), backwards);
  // The end still holds 5, so an empty start is refused: a last house needs a first one.
  from.set_Value(core::Variant::Null());
  EXPECT_EQ(FieldRefusal(from), "Если указан номер дома по, должен быть указан и номер дома с");
}

// The settlement is handed over as an attribute of the data set and matched with the AOID in the
// district's S_DISTR row. District 4 belongs to city-2 and is refused for city-1; district 77 has
// no row and is let through.
TEST_F(ObjectCards, TheCityDistrictBelongsToTheSettlement) {
  ui::TDataSet& cutting = NewRecord("RIFLING");
  ui::TField& district = cutting.FieldByName("КодГрРайон");
  const struct {
    core::Variant Settlement, District;
    bool Refused;
    std::string Refusal;
  } cases[] = {
      // No settlement on the card: nothing is checked.
      {core::Variant(), 4, false, ""},
      {"city-1", 3, false, ""},
      {"city-1", 4, true, "Внутригородской округ не соответствует указанному населённому пункту"},
      {"city-1", 77, false, ""},
      // A settlement with districts needs one; one without does not.
      {"city-1", core::Variant::Null(), true, ""},
      {"village", core::Variant::Null(), false, ""},
  };
  // An empty district is refused for city-1, since S_DISTR has a district of that settlement, and
  // accepted for village, which has none.
  for (const auto& c : cases) {
    cutting.set_Attr(qel::kAttrCuttingSettlementAOID, c.Settlement);
    district.set_Value(c.District);
    const std::string refusal = FieldRefusal(district);
    // The presence of a refusal is compared apart from its text, because one row expects a refusal
    // without fixing the wording; the text is compared only where a row gives it.
    EXPECT_EQ(!refusal.empty(), c.Refused) << c.Settlement.AsString() << " " << district.AsString() << refusal;
    if (!c.Refusal.empty()) { EXPECT_EQ(refusal, c.Refusal); }
  }
}

TEST_F(ObjectCards, CoordinatesStayInsideTheirBounds) {
  ui::TDataSet& place = NewRecord("LOC_CRDN");
  const struct {
    const char* Field;
    double Value;
    std::string Refusal;
  } cases[] = {
      {"Широта", 90, ""},
      {"Широта", -90, ""},
      {"Широта", 90.5, "Значение поля \"Широта\" должно быть не больше значения 90."},
      {"Широта", -90.5, "Значение поля \"Широта\" должно быть не меньше значения -90."},
      {"Долгота", -180, ""},
      {"Долгота", 180.01, "Значение поля \"Долгота\" должно быть не больше значения 180."},
  };
  for (const auto& c : cases) {
    ui::TField& field = place.FieldByName(c.Field);
    field.set_Value(c.Value);
    EXPECT_EQ(FieldRefusal(field), c.Refusal) << c.Field << " " << c.Value;
  }
  // An empty coordinate is outside no bound, so it is accepted and the field is not made required
  // by this rule.
  place.FieldByName("Широта").set_Value(core::Variant::Null());
  EXPECT_EQ(FieldRefusal(place.FieldByName("Широта")), "");
}

TEST_F(ObjectCards, SmallObjectCards) {
  ui::TDataSet& card = NewRecord("KART_OR");
  ui::TField& weapon = card.FieldByName("КодОружия");
  // The weapon is still empty here. Type 2 accepts that and type 1 does not, so the same empty
  // field is asked twice with only the type changed.
  card.FieldByName("КодТипаУч").set_Value(2);
  EXPECT_EQ(FieldRefusal(weapon), "");
  card.FieldByName("КодТипаУч").set_Value(1);
  EXPECT_NE(FieldRefusal(weapon), "");
  weapon.set_Value(9);
  EXPECT_EQ(FieldRefusal(weapon), "");

  ui::TDataSet& passport = NewRecord("BUILDPAS");
  EXPECT_EQ(RecordRefusal(passport), "Необходимо указать адрес жилого дома.");
  // The settlement code alone is enough for the card to count as having an address.
  passport.FieldByName("КодНасПунк").set_Value(12);
  EXPECT_EQ(RecordRefusal(passport), "");

  ui::TDataSet& appearance = NewRecord("OB_P_VN");
  ui::TField& object = appearance.FieldByName("КодОбъекта");
  const std::string notDescribed =
      "Указанный объект не относится ни к одной категории объектов учёта, где допускается описание внешности.";
  const struct {
    core::Variant Object;
    std::string Refusal;
  } objects[] = {{501, ""}, {502, notDescribed}, {503, notDescribed}};
  // Object 501 passes through its category to the table OB_P_VN. Object 502 has a category whose
  // table is O_LICO, and object 503 does not exist in the register; both get the same refusal.
  for (const auto& c : objects) {
    object.set_Value(c.Object);
    EXPECT_EQ(FieldRefusal(object), c.Refusal) << c.Object.AsString();
  }
}

}  // namespace
