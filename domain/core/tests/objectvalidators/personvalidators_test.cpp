// The person, organisation and phone cards' validators and those of records hung on a
// person, attached by the field-validator chain to controllers of the system's database
// (fixed clock 10.03.2026 10:00, scripted dialogs).
#include "objectvalidators/personvalidators.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "dataschema/configdefaults.h"
#include "objectvalidators/personrecordvalidators.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/application.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "validation_refusal.h"
#include "validator_cards.h"
#include "validators/phonenumbervalidator.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Builds a Variant holding a whole day. The clock stands at 10:00 on 10.03.2026, so Date(2026, 3,
// 10) still counts as today and Date(2026, 3, 11) is the first future day; the boundary rows in
// the tests below rest on this pair.
core::Variant Date(int year, int month, int day) {
  return core::Variant::FromDateTime(core::EncodeDate(year, month, day));
}

using qel_test::Refusal;

// The tests refer to the seeded rows by bare codes (person 101, registration 2, settlement 5), so
// a code or value changed in SeedDatabase changes what the case tables below mean.
class PersonCards : public qel_test::ValidatorCards {
 protected:
  // Rows are tied together by codes alone. A_RELAT leads from a person to an address, the address
  // names its site, LC_D_PRF names the person by КодЛица, and NZ_FORML names the registration by
  // id_PRF. Several refusals are reached only by following such a chain.
  void SeedDatabase() override {
    // The six settlements differ in one respect each. 1 is a regional centre and 2 a district
    // centre; 3 has district 10, whose genitive is filled; 4 has no district; 5 has district 11
    // without a genitive. 6 has no district either, but its abbreviation 7 belongs to group 64,
    // while abbreviation 5 of the others belongs to group 63.
    const std::vector<std::string> rows = {
        InsertSql("S_REGBRN", {{"КодРегиона", SqlInt(50)}, {"ОблЦентр", SqlInt(0)}}),
        InsertSql("S_REGBRN", {{"КодРегиона", SqlInt(77)}, {"ОблЦентр", SqlInt(1)}}),
        InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(1)}, {"ОблЦентр", SqlInt(1)}, {"КодСокращ", SqlInt(5)}}),
        InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(2)}, {"РайЦентр", SqlInt(1)}, {"КодСокращ", SqlInt(5)}}),
        InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(3)}, {"КодСокращ", SqlInt(5)}, {"КодРайона", SqlInt(10)}}),
        InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(4)}, {"КодСокращ", SqlInt(5)}}),
        InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(5)}, {"КодСокращ", SqlInt(5)}, {"КодРайона", SqlInt(11)}}),
        InsertSql("SO_NASPN", {{"КодНасПунк", SqlInt(6)}, {"КодСокращ", SqlInt(7)}}),
        InsertSql("GR_SOKR", {{"КодСокращ", SqlInt(7)}, {"ГрСокращ", SqlInt(64)}}),
        InsertSql("GR_SOKR", {{"КодСокращ", SqlInt(5)}, {"ГрСокращ", SqlInt(63)}}),
        InsertSql("SLOVO1", {{"КодРайона", SqlInt(10)}, {"РодПадеж", SqlText("Ленинского")}}),
        InsertSql("SLOVO1", {{"КодРайона", SqlInt(11)}}),
        InsertSql("O_LICO", {{"КодЛица", SqlInt(101)}, {"КодОбъекта", SqlInt(101)}}),
        InsertSql("O_LICO",
                  {{"КодЛица", SqlInt(105)}, {"КодОбъекта", SqlInt(105)}, {"ДатаРожден", SqlDate("2015-01-01")}}),
        InsertSql("O_TEL", {{"КодТелеф.", SqlInt(201)}, {"КодОбъекта", SqlInt(201)}, {"N телефона", SqlText("1")}}),
        InsertSql("O_TEL",
                  {{"КодТелеф.", SqlInt(202)}, {"КодОбъекта", SqlInt(202)}, {"N телефона", SqlText("+7 912 000")}}),
        InsertSql("SPR045", {{"ТипСвязи", SqlInt(501)}, {"НазвСвязи", SqlText("проживает")}}),
        InsertSql("SPR045", {{"ТипСвязи", SqlInt(502)}, {"НазвСвязи", SqlText("зарегистрирован")}}),
        InsertSql("SO_ADM", {{"АдмУчасток", SqlInt(7)}, {"Название", SqlText("Участок 7")}}),
        InsertSql("O_ADRESS", {{"КодАдреса", SqlInt(301)}, {"КодОбъекта", SqlInt(301)}, {"АдмУчасток", SqlInt(7)}}),
        InsertSql("O_ADRESS", {{"КодАдреса", SqlInt(302)}, {"КодОбъекта", SqlInt(302)}, {"АдмУчасток", SqlInt(8)}}),
        InsertSql(
            "A_RELAT",
            {{"id_RELAT", SqlInt(1)}, {"ТипСвязи", SqlInt(501)}, {"Связь от", SqlInt(101)}, {"Связь к", SqlInt(301)}}),
        InsertSql(
            "A_RELAT",
            {{"id_RELAT", SqlInt(2)}, {"ТипСвязи", SqlInt(1)}, {"Связь от", SqlInt(105)}, {"Связь к", SqlInt(301)}}),
        InsertSql(
            "A_RELAT",
            {{"id_RELAT", SqlInt(3)}, {"ТипСвязи", SqlInt(502)}, {"Связь от", SqlInt(105)}, {"Связь к", SqlInt(302)}}),
        InsertSql("LC_D_PRF", {{"id_PRF", SqlInt(1)}, {"КодЛица", SqlInt(101)}, {"КодОМ", SqlCode("0101")}}),
        InsertSql("LC_D_PRF", {{"id_PRF", SqlInt(2)}, {"КодЛица", SqlInt(105)}, {"КодОМ", SqlCode("0101")}}),
        InsertSql("LC_D_PRF", {{"id_PRF", SqlInt(3)}, {"КодЛица", SqlInt(101)}}),
        InsertSql("NZ_FORML", {{"id_NZ_FORML", SqlInt(1)}, {"id_PRF", SqlInt(1)}, {"КодОМ", SqlCode("0101")}}),
        InsertSql("NZ_FORML", {{"id_NZ_FORML", SqlInt(2)}, {"id_PRF", SqlInt(1)}, {"КодОМ", SqlCode("0102")}}),
        InsertSql("NZ_FORML", {{"id_NZ_FORML", SqlInt(3)}, {"id_PRF", SqlInt(3)}}),
        InsertSql("NZ_FORML", {{"id_NZ_FORML", SqlInt(4)}, {"id_PRF", SqlInt(1)}}),
    };
    for (const std::string& sql : rows) Exec(sql);
  }
  // The birth place test changes this default through a free function, outside the fixture's own
  // state. Clearing it here, after every test and also after a failed one, keeps the setting from
  // reaching the next test.
  void TearDown() override {
    dataschema::ClearConfigDefault("КонтРегРож");
    QelSession::TearDown();
  }
};

// One validator serves the surname, the first name and the patronymic, and its refusals name all
// three whichever field was asked about.
TEST_F(PersonCards, NamesTakeTheLettersOfOneAlphabet) {
  ui::TDataSet& person = NewRecord("OBJECT_PERSON");
  ui::TFieldValidator& validator = ValidatorOf(person, "TPersonFieldsValidator");
  const char* kDigits = "В фамилии, имени, отчестве  не должно быть цифр.";
  const char* kPunctuation = "В фамилии, имени, отчестве  не должно быть знаков препинания.";
  const char* kMixed = "В фамилии, имени, отчестве  недопустимо смешение русского и латинского алфавитов.";
  // An empty Refusal means the value is accepted. A hyphen, an apostrophe, outer spaces and the
  // letter Ё pass, while a full stop or a comma counts as punctuation. Either alphabet is accepted
  // alone; "Ivanовich" is refused because it starts in Latin letters and goes on in Cyrillic.
  const struct {
    const char* Field;
    const char* Value;
    const char* Refusal;
  } cases[] = {
      {"Фамилия", "Римский-Корсаков", ""},
      {"Фамилия", "Д'Артаньян", ""},
      {"Имя", " Ёжик ", ""},
      {"Имя", "John", ""},
      {"Отчество", "Ivanовich", kMixed},
      {"Имя", "Иван2", kDigits},
      {"Имя", "Иван.", kPunctuation},
      {"Фамилия", "Ива,нов", kPunctuation},
  };
  // The cases share one record and earlier values stay in it, which shows that a field is judged
  // by its own text. "John" passes beside a Cyrillic surname, and "Иван2" is refused for its digit
  // while the patronymic still holds the mixed "Ivanовich".
  for (const auto& c : cases) {
    ui::TField& field = person.FieldByName(c.Field);
    field.set_Value(c.Value);
    EXPECT_EQ(FieldRefusal(validator, field), c.Refusal) << c.Value;
  }
}

// The field checks compare each date with today and the death with the birth. The record check
// adds a question about equal dates, so the two kinds of check are exercised separately.
TEST_F(PersonCards, BirthAndDeathDates) {
  ui::TDataSet& person = NewRecord("OBJECT_PERSON");
  ui::TFieldValidator& validator = ValidatorOf(person, "TPersonFieldsValidator");
  ui::TField& birth = person.FieldByName("ДатаРожден");
  ui::TField& death = person.FieldByName("ДатаСмерт");
  // One day past the clock is enough for a refusal, and the text quotes both days.
  birth.set_Value(Date(2026, 3, 11));
  EXPECT_EQ(FieldRefusal(validator, birth), "Дата рождения (11.03.2026) не должна быть больше текущей (10.03.2026).");
  const std::string deathRefused =
      "Проверьте заполнение даты смерти лица. Необходимо, чтобы она была не меньше даты рождения и не больше текущей "
      "даты.";
  // The death is compared with whatever birth date the record holds at that moment, so a valid one
  // has to replace the future date first.
  birth.set_Value(Date(1990, 5, 1));
  // Both ends of the allowed range are included. With a birth on 01.05.1990, 30.04.1990 is refused
  // and 01.05.1990 passes; at the other end 10.03.2026 passes and 11.03.2026 is refused. An empty
  // death date is not checked.
  const struct {
    core::Variant Death;
    bool Refused;
  } cases[] = {{core::Variant::Null(), false},
               {Date(1990, 4, 30), true},
               {Date(1990, 5, 1), false},
               {Date(2026, 3, 10), false},
               {Date(2026, 3, 11), true}};
  for (const auto& c : cases) {
    death.set_Value(c.Death);
    EXPECT_EQ(FieldRefusal(validator, death), c.Refused ? deathRefused : "") << FieldRefusal(validator, death);
  }
  // An empty birth date counts as the earliest.
  birth.set_Value(core::Variant::Null());
  death.set_Value(Date(1900, 1, 1));
  EXPECT_EQ(FieldRefusal(validator, death), "");

  // A death on the birth day must be confirmed; No refuses.
  birth.set_Value(Date(1990, 5, 1));
  death.set_Value(Date(1990, 5, 1));
  // These equal dates passed the field check in the table above without a prompt; the question
  // belongs to the record check alone.
  const char* question = "Вы уверены, что у лица дата смерти равна дате рождения?";
  // The answer has to be queued before the check that asks for it. No turns the question into a
  // refusal that tells the person to correct the date, while Yes accepts the same two values
  // unchanged.
  port_->Expect(ui::TPromptKind::MessageBox, question, ui::TScriptedAnswer::Button(ui::mrNo));
  EXPECT_EQ(RecordRefusal(validator, person), "Откорректируйте дату смерти.");
  port_->Expect(ui::TPromptKind::MessageBox, question, ui::TScriptedAnswer::Button(ui::mrYes));
  EXPECT_EQ(RecordRefusal(validator, person), "");
  EXPECT_EQ(port_->Problems(), "");
}

// The setting КонтРегРож decides whether an empty region or settlement is refused. A settlement
// that is given is looked at even with the setting off: 4 and 5 are refused in rows where
// Controlled is false.
TEST_F(PersonCards, BirthPlaceIsCheckedOnlyWhenControlled) {
  ui::TDataSet& person = NewRecord("OBJECT_PERSON");
  ui::TFieldValidator& validator = ValidatorOf(person, "TPersonFieldsValidator");
  ui::TField& region = person.FieldByName("КодРегиона");
  ui::TField& place = person.FieldByName("КодНасПунк");
  const std::string placeRequired = "Необходимо указать населённый пункт рождения.";
  const std::string districtRequired =
      "Необходимо указать район, т. к. населённый пункт не является районным центром или городом.";
  const std::string genitiveRequired = "Необходимо указать родительный падеж названия района.";
  // Region 50 is seeded with ОблЦентр 0 and region 77 with 1, hence 77 alone passes without a
  // settlement under control. Settlements 4 and 6 both lack a district, but 6 passes through its
  // abbreviation group. Settlement 5 gets past the district rule and fails on the missing
  // genitive, which 3 has.
  const struct {
    bool Controlled;
    core::Variant Region, Place;
    std::string RegionRefusal, PlaceRefusal;
  } cases[] = {
      {false, core::Variant::Null(), core::Variant::Null(), "", ""},
      {true, core::Variant::Null(), core::Variant::Null(), "Необходимо указать регион рождения.", placeRequired},
      {true, 50, core::Variant::Null(), "", placeRequired},
      // A regional centre as the region needs no settlement.
      {true, 77, core::Variant::Null(), "", ""},
      // Settlements: regional and district centres, a district with its genitive, a town.
      {false, 50, 1, "", ""},
      {false, 50, 2, "", ""},
      {false, 50, 3, "", ""},
      {false, 50, 6, "", ""},
      {false, 50, 4, "", districtRequired},
      {false, 50, 5, "", genitiveRequired},
      // A settlement not in the dictionary is not checked.
      {false, 50, 99, "", ""},
  };
  // Region and settlement are both set before either is checked, because the answer for the
  // settlement depends on the region: an empty one is refused with 50 and accepted with 77.
  for (const auto& c : cases) {
    // The validator was created before the loop and is not rebuilt, so these cases also require it
    // to read the setting at the time of each check and not once at creation.
    dataschema::SetConfigDefault("КонтРегРож", c.Controlled);
    region.set_Value(c.Region);
    place.set_Value(c.Place);
    const std::string shown = region.AsString() + "/" + place.AsString();
    EXPECT_EQ(FieldRefusal(validator, region), c.RegionRefusal) << shown;
    EXPECT_EQ(FieldRefusal(validator, place), c.PlaceRefusal) << shown;
  }
  // A settlement given with a regional centre as the region.
  region.set_Value(77);
  // Settlement 3 is valid by itself, as the table showed with region 50. Only its combination with
  // 77 is wrong, and that is reported by the record check. The last case left the setting off, so
  // this rule holds without control.
  place.set_Value(3);
  EXPECT_EQ(RecordRefusal(validator, person),
            "В качестве региона рождения указан региональный центр. В этом случае не должен быть указан населённый "
            "пункт рождения.");
  // Changing the region alone removes the conflict; settlement 3 stays in the record.
  region.set_Value(50);
  EXPECT_EQ(RecordRefusal(validator, person), "");
}

// Persons and organisations share the field name ИНН but have different validators, one expecting
// 12 digits and the other 10.
TEST_F(PersonCards, TaxpayerNumbersOfPersonsAndOrganisations) {
  ui::TDataSet& person = NewRecord("OBJECT_PERSON");
  ui::TFieldValidator& personValidator = ValidatorOf(person, "TPersonFieldsValidator");
  ui::TDataSet& organisation = NewRecord("O_ORGANZ");
  ui::TFieldValidator& organisationValidator = ValidatorOf(organisation, "TOrganizationFieldsValidator");
  // Each kind is also given the other's valid number, which is refused for its length. In
  // 500100732259 the last digit is a control digit: the weighted sum of the eleven before it is
  // 141, and 141 mod 11 is 9, so the same number ending in 8 fails. "77070838-3" has ten
  // characters but only nine digits, so counting characters would not be enough.
  const struct {
    bool Person;
    core::Variant Number;
    std::string Refusal;
  } cases[] = {
      {true, core::Variant::Null(), ""},
      {true, "500100732259", ""},
      {true, "500100732258", "Неверное значение контрольной суммы ИНН."},
      {true, "7707083893", "ИНН должен состоять из 12 цифр."},
      {false, "7707083893", ""},
      {false, "500100732259", "ИНН должен состоять из 10 цифр."},
      {false, "77070838-3", "ИНН должен состоять из 10 цифр."},
  };
  for (const auto& c : cases) {
    // The record and the validator must be picked by the same flag, or a number would be measured
    // against the wrong length.
    ui::TDataSet& data = c.Person ? person : organisation;
    ui::TField& field = data.FieldByName("ИНН");
    field.set_Value(c.Number);
    EXPECT_EQ(FieldRefusal(c.Person ? personValidator : organisationValidator, field), c.Refusal) << field.AsString();
  }
}

TEST_F(PersonCards, OrganisationDates) {
  ui::TDataSet& organisation = NewRecord("O_ORGANZ");
  ui::TFieldValidator& validator = ValidatorOf(organisation, "TOrganizationFieldsValidator");
  ui::TField& registered = organisation.FieldByName("ДатаРегист");
  ui::TField& excluded = organisation.FieldByName("ДатаДейст");
  registered.set_Value(Date(2026, 3, 12));
  EXPECT_EQ(FieldRefusal(validator, registered),
            "Дата регистрации (12.03.2026) не должна быть больше текущей (10.03.2026).");
  // The registration is still 12.03.2026 here, later than this exclusion date, yet the exclusion
  // field's refusal speaks only of today. The order of the two dates is reported on the
  // registration field, as the next steps show.
  excluded.set_Value(Date(2026, 3, 11));
  EXPECT_EQ(FieldRefusal(validator, excluded),
            "Дата исключения из ЕГРЮЛ (11.03.2026) не должна быть больше текущей (10.03.2026).");
  // Both dates now lie in the past, which leaves their order as the only possible complaint. A
  // registration one day after the exclusion is refused; the same day for both is accepted.
  registered.set_Value(Date(2020, 1, 2));
  excluded.set_Value(Date(2020, 1, 1));
  EXPECT_EQ(FieldRefusal(validator, registered), "Дата регистрации должна быть не более даты исключения из ЕГРЮЛ.");
  excluded.set_Value(Date(2020, 1, 2));
  EXPECT_EQ(FieldRefusal(validator, registered), "");
}

TEST_F(PersonCards, APhoneNumberIsCorrectedAndThePostRefusedWithWhatWasDone) {
  // A stored phone is edited here, so that the correction can be followed through the controller's
  // Post and not only through the validator.
  ui::TDataSet& phones = Open("O_TEL");
  SyncTo(phones, "КодТелеф.", 201);
  phones.Edit();
  phones.FieldByName("N телефона").set_Value("8 (912) 345-67-89");
  // The correction has two steps. Dropping everything but digits turns "8 (912) 345-67-89" into
  // the eleven digits 89123456789, and removing the leading 8 then leaves 9123456789. The message
  // quotes the result of the first step; the final ten digits appear only in the field.
  const std::string told =
      "Из номера телефона удалены лишние символы: номер телефона равный \"8 (912) 345-67-89\" исправлен на "
      "\"89123456789\".\rПри вводе телефона не нужно указывать +7 или 8 в начале номера. Данный символ исключён из "
      "введённого значения.";
  // Leaving the field only informs: nothing is refused or changed there.
  ui::TFieldValidator& validator = ValidatorOf(phones, "TPhoneNumberFieldValidator");
  EXPECT_EQ(FieldRefusal(validator, phones.FieldByName("N телефона"), true), "");
  EXPECT_EQ(phones.FieldByName("N телефона").AsString(), "8 (912) 345-67-89");
  port_->Expect(ui::TPromptKind::MessageBox, told, ui::TScriptedAnswer::Button(ui::mrOk));
  // The first Post fails although the value has already been corrected, which gives the person a
  // chance to look at the new number. The second Post finds ten plain digits, has nothing to
  // change and succeeds without another dialog.
  EXPECT_FALSE(ui::GetRecordController(&phones)->Post());
  EXPECT_EQ(phones.FieldByName("N телефона").AsString(), "9123456789");
  EXPECT_TRUE(ui::GetRecordController(&phones)->Post());
  EXPECT_EQ(port_->Problems(), "");

  // The extra number alone: the digits line.
  phones.Edit();
  // The phone number is already corrected at this point, so the text holds a single line, about
  // the extra number. The note on +7 or 8 is absent, as no such prefix was removed.
  phones.FieldByName("Доп N").set_Value("12-3");
  EXPECT_EQ(FieldRefusal(validator, phones.FieldByName("Доп N")),
            "Из доп. номера удалены лишние символы: доп. номер равный \"12-3\" исправлен на \"123\".");
  // The edit is dropped, so the extra number set for this check is not written.
  phones.Cancel();
}

// Here the validator's record check is called directly and returns no refusal even when it
// corrects a value. In the test above, Post on a similar number returned false after the
// correction.
TEST_F(PersonCards, ThePhoneRecordCheckOnlyWarns) {
  ui::TDataSet& phones = Open("O_TEL");
  ui::TFieldValidator& validator = ValidatorOf(phones, "TPhoneNumberFieldValidator");
  // A stored value, not being edited: told, not changed.
  SyncTo(phones, "КодТелеф.", 202);
  // The stored "+7 912 000" contains a plus sign and spaces. Since the row is not in edit mode,
  // the check can only warn that non-digits are present, and the value must read the same
  // afterwards.
  port_->Expect(ui::TPromptKind::MessageBox,
                "Поле номер телефона содержит не-цифры. Возможно, номер телефона некорректен.",
                ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_EQ(RecordRefusal(validator, phones), "");
  EXPECT_EQ(phones.FieldByName("N телефона").AsString(), "+7 912 000");
  // Being edited: corrected, and the post goes on.
  phones.Edit();
  phones.FieldByName("N телефона").set_Value("8 912 345-67-89");
  phones.FieldByName("Доп N").set_Value("(5)");
  // Everything is told in one dialog, its lines joined by a carriage return: first the phone
  // number, then the extra number, and the note on the prefix last. The text must match as a
  // whole, so this order matters.
  port_->Expect(ui::TPromptKind::MessageBox,
                "Из номера телефона удалены лишние символы: номер телефона равный \"8 912 345-67-89\" исправлен на "
                "\"89123456789\".\rИз доп. номера удалены лишние символы: доп. номер равный \"(5)\" исправлен на "
                "\"5\".\rПри вводе телефона не нужно указывать +7 или 8 в начале номера. Данный символ исключён из "
                "введённого значения.",
                ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_EQ(RecordRefusal(validator, phones), "");
  EXPECT_EQ(phones.FieldByName("N телефона").AsString(), "9123456789");
  EXPECT_EQ(phones.FieldByName("Доп N").AsString(), "5");
  phones.Cancel();
  EXPECT_EQ(port_->Problems(), "");
}

// The age limits count back from the fixed clock: 25 years give 10.03.2001 for the registration
// and 20 years give 10.03.2006 for its end.
TEST_F(PersonCards, PreventiveRegistrationDates) {
  ui::TDataSet& registration = NewRecord("LC_D_PRF");
  ui::TFieldValidator& validator = ValidatorOf(registration, "TProfAccFieldsValidator");
  ui::TField& registered = registration.FieldByName("ДатаРегист");
  ui::TField& ended = registration.FieldByName("ДатаПрекр.");
  // Each limit is approached from both sides, one day before it and one day after it; the limit
  // day itself has no case. An empty end date is accepted, since a registration may still be in
  // force.
  const struct {
    ui::TField* Field;
    core::Variant Value;
    std::string Refusal;
  } cases[] = {
      {&registered, Date(2001, 3, 9), "Дата постановки на учёт не может быть давностью более 25 лет назад."},
      {&registered, Date(2001, 3, 11), ""},
      {&registered, Date(2026, 3, 11),
       "Дата постановки на учёт (11.03.2026) не должна быть больше текущей (10.03.2026)."},
      {&ended, Date(2006, 3, 9), "Дата прекращения не может быть давностью более 20 лет назад."},
      {&ended, Date(2006, 3, 11), ""},
      {&ended, core::Variant::Null(), ""},
  };
  // The registration keeps its last value, 11.03.2026, while the end dates of 2006 are checked,
  // and 11.03.2006 still passes. The field check therefore does not compare the two dates; that is
  // left to the record check below.
  for (const auto& c : cases) {
    c.Field->set_Value(c.Value);
    EXPECT_EQ(FieldRefusal(validator, *c.Field), c.Refusal) << c.Field->FieldName() << " " << c.Field->AsString();
  }
  // Both dates are within their age limits, so only their order can be refused. An end on the day
  // of registration is allowed.
  registered.set_Value(Date(2020, 5, 2));
  ended.set_Value(Date(2020, 5, 1));
  EXPECT_EQ(RecordRefusal(validator, registration),
            "Дата постановки на учёт (02.05.2020) не может быть больше даты прекращения (01.05.2020).");
  ended.set_Value(Date(2020, 5, 2));
  EXPECT_EQ(RecordRefusal(validator, registration), "");
}

// The validator looks for a relation that meets two conditions at once: its type is named
// "проживает" or "зарегистрирован" in SPR045, and its address belongs to the registration's site.
TEST_F(PersonCards, ARegistrationOnASiteWithoutResidenceThereAsks) {
  ui::TDataSet& registration = NewRecord("LC_D_PRF");
  ui::TFieldValidator& validator = ValidatorOf(registration, "TVAProfAcc_PersonLivesInAdmite");
  registration.FieldByName("АдмУчасток").set_Value(7);
  // Person 101 lives at address 301 of site 7.
  registration.FieldByName("КодЛица").set_Value(101);
  // Relation 1 is of type 501, "проживает", and leads to address 301 of site 7. Both conditions
  // hold, so no dialog is scripted for this call.
  EXPECT_NO_THROW(validator.DoValidateRecord(registration));
  // Person 105 is related to 301 by another relation type and registered on another site.
  registration.FieldByName("КодЛица").set_Value(105);
  // Person 105 meets each condition, but never in the same relation. Relation 2 reaches address
  // 301 of site 7 with type 1, while relation 3 has type 502 but leads to address 302 of site 8. A
  // check that joined the two halves would wrongly stay silent.
  const std::string question =
      "У лица, состоящего на профучёте, нет связи типа \"проживает\" или \"зарегистрирован\" с адресом адмучастка "
      "\"Участок 7\". Вы уверены в правильности введенных данных?";
  port_->Expect(ui::TPromptKind::MessageBox, question, ui::TScriptedAnswer::Button(ui::mrNo));
  // No stops the record through ui::EAbort, whereas Yes lets the same values through.
  EXPECT_THROW(validator.DoValidateRecord(registration), ui::EAbort);
  port_->Expect(ui::TPromptKind::MessageBox, question, ui::TScriptedAnswer::Button(ui::mrYes));
  EXPECT_NO_THROW(validator.DoValidateRecord(registration));
  EXPECT_EQ(port_->Problems(), "");
  // No site: nothing to ask.
  registration.FieldByName("АдмУчасток").set_Value(core::Variant::Null());
  // Person 105 is still in the record, so the silence comes from the empty site alone.
  EXPECT_NO_THROW(validator.DoValidateRecord(registration));
}

// The age rule is tested on a newly inserted mark and the department rule on stored ones, which is
// why the insert is cancelled halfway.
TEST_F(PersonCards, SupervisionMarks) {
  ui::TDataSet& marks = Open("NZ_FORML");
  ui::TFieldValidator& validator = ValidatorOf(marks, "TFFUASFieldsValidator");
  marks.Insert();
  ui::TField& registration = marks.FieldByName("id_PRF");
  // Registration 2 is of a person born in 2015.
  registration.set_Value(2);
  // The age is found through two links: registration 2 names person 105, and that person was born
  // on 01.01.2015, which makes him eleven on the fixed clock. Registration 1 belongs to person
  // 101, who has no birth date in the seed, and passes.
  EXPECT_EQ(FieldRefusal(validator, registration),
            "Административный надзор не может быть установлен в отношении несовершеннолетнего лица.");
  registration.set_Value(1);
  EXPECT_EQ(FieldRefusal(validator, registration), "");
  marks.Cancel();
  // The mark's department against the registration's: the same, another, both empty, one empty.
  const std::string otherDepartment =
      "Отметка о ФППАН должна быть сделана в отделении полиции, поставившем лицо на профучёт.";
  // An empty department is compared like a value and not skipped. Mark 3 and its registration are
  // both empty and agree, while mark 4 is empty against 0101 and is refused, just as 0102 is for
  // mark 2.
  const struct {
    std::int64_t Mark;
    std::string Refusal;
  } cases[] = {{1, ""}, {2, otherDepartment}, {3, ""}, {4, otherDepartment}};
  for (const auto& c : cases) {
    SyncTo(marks, "id_NZ_FORML", c.Mark);
    EXPECT_EQ(RecordRefusal(validator, marks), c.Refusal) << c.Mark;
  }
}

TEST_F(PersonCards, ASnilsCardChecksTheNumber) {
  ui::TDataSet& numbers = NewRecord("SNILS");
  ui::TFieldValidator& validator = ValidatorOf(numbers, "TSNILSValidator");
  ui::TField& number = numbers.FieldByName("СНИЛС");
  const std::string format = "СНИЛС должен иметь формат XXX-XXX-XXX ХХ, где Х - число от 0 до 9.";
  // The control number is the sum of the nine digits weighted 9 down to 1: for 112-233-445 it is
  // 9+8+14+12+15+12+12+8+5 = 95, so 94 is wrong. The layout is required as well: the right digits
  // with spaces for hyphens, or without the space, get the format refusal, and so does an empty
  // value.
  const struct {
    core::Variant Value;
    std::string Refusal;
  } cases[] = {
      {"112-233-445 95", ""},          {"112-233-445 94", "СНИЛС введён неверно."},
      {"112 233 445 95", format},      {"112-233-44595", format},
      {core::Variant::Null(), format},
  };
  for (const auto& c : cases) {
    number.set_Value(c.Value);
    EXPECT_EQ(FieldRefusal(validator, number), c.Refusal) << number.AsString();
  }
  // The final check of the new record: an empty number is refused, a valid one written.
  numbers.FieldByName("КодЛица").set_Value(101);
  number.set_Value(core::Variant::Null());
  // Through Post the refusal appears as a dialog and a false result, so it is scripted here,
  // unlike in the FieldRefusal calls above.
  port_->Expect(ui::TPromptKind::MessageBox, format, ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_FALSE(ui::GetRecordController(&numbers)->Post());
  // The refused record is still open for input, so the same record can be corrected and posted
  // again.
  number.set_Value("112-233-445 95");
  EXPECT_TRUE(ui::GetRecordController(&numbers)->Post());
  // Counting in the table itself shows that the refused Post left nothing behind: one row exists
  // after two attempts.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("SNILS") + "\""), "1");
  EXPECT_EQ(port_->Problems(), "");
}

// The validator reports on the end date only. With the start on 05.03 and the end on 01.03, asking
// about the start gives no refusal although the pair is in the wrong order.
TEST_F(PersonCards, ARelationEndsAfterItsStartAndNotLaterThanToday) {
  ui::TDataSet& relation = NewRecord("A_RELAT");
  ui::TFieldValidator& validator = ValidatorOf(relation, "TRelationStopDateFieldsValidator");
  ui::TField& start = relation.FieldByName("ДатаУстан.");
  ui::TField& stop = relation.FieldByName("ДатаПрекр.");
  start.set_Value(Date(2026, 3, 5));
  stop.set_Value(Date(2026, 3, 1));
  EXPECT_EQ(FieldRefusal(validator, stop),
            "Дата установления связи (05.03.2026) не может быть больше даты прекращения связи (01.03.2026).");
  EXPECT_EQ(FieldRefusal(validator, start), "");
  // This end is later than the start, so the order is right and the limit of today is what remains
  // to be refused. An end on the day of the start passes both rules.
  stop.set_Value(Date(2026, 3, 11));
  EXPECT_EQ(FieldRefusal(validator, stop),
            "Дата прекращения связи (11.03.2026) не должна быть больше текущей (10.03.2026).");
  stop.set_Value(Date(2026, 3, 5));
  EXPECT_EQ(FieldRefusal(validator, stop), "");
}

}  // namespace
