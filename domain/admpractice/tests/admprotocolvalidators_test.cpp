// The protocol card's validators, attached by the field-validator chain to controllers of
// SU_ADM datasets (fixed clock 10.03.2026 10:00, scripted dialogs). Persons: 501 turns 16
// today, 502 tomorrow, 503 died, 504 marked dead by "ТекущПреб.", 505 a foreigner, 506 a
// citizen; organisation 601. Protocols: 701 of 506; 704 of 506 with an appeal to court;
// 705 of organisation 601 with a foreign-citizen section.
#include "qel/admpractice/admprotocolvalidators.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include "qel/admpractice/criminalrespchecks.h"
#include <string>
#include <vector>

#include "core/datetime.h"
#include "dataschema/codevalue.h"
#include "dataschema/configdefaults.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/application.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/storedrequests.h"
#include "validation_refusal.h"

namespace {

using qel_test::InsertSql;
using qel_test::Refusal;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// These two values are seeded into S_NARADM with object categories 1 and 4, which send the
// offender's code to the persons or to the organisations.
constexpr int kPersonCategory = 1;
constexpr int kOrganisationCategory = 2;
// Hex digits of the article code. The seeded limits use it through SqlCode and the tests through
// FromHex, so both sides stay equal when it changes.
const char* const kArticle = "0102";

core::Variant Date(int year, int month, int day) {
  return core::Variant::FromDateTime(core::EncodeDate(year, month, day));
}

// Builds the expected message from the library's own template and the field's display name, so it
// follows changes in either. The template must contain "%s": without it find gives npos and
// replace throws.
std::string Required(const ui::TField& field) {
  std::string text = ui::SRequiredFieldEmpty;
  text.replace(text.find("%s"), 2, ui::FieldDisplayName(field));
  return text;
}

// Each test takes a dataset with NewProtocol or EditProtocol, sets fields and calls one validator
// directly. Refusal turns the outcome into text, where an empty string means that the value was
// accepted.
class AdmProtocolValidators : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // A null birth date leaves the column out of the insert; extra columns, such as a date of
    // death or a state code, are added after the common ones.
    auto person = [](std::int64_t code, const char* birth, qel_test::TFixtureValues more = {}) {
      qel_test::TFixtureValues values = {{"КодЛица", SqlInt(code)}, {"КодОбъекта", SqlInt(code)}};
      if (birth) values.push_back({"ДатаРожден", SqlDate(birth)});
      values.insert(values.end(), more.begin(), more.end());
      return InsertSql("O_LICO", values);
    };
    // The seeded protocols are dated 1 March 2026, before the fixed clock, so their own date does
    // not trip the check against today.
    auto protocol = [](std::int64_t key, int category, std::int64_t offender) {
      return InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(key)},
                                  {"Категория", SqlInt(category)},
                                  {"КодОбъекта", SqlInt(offender)},
                                  {"ДатаСостав", SqlDate("2026-03-01")}});
    };
    // Protocol 704 has an appeal whose purpose 5 is in group 276, and 701 has none. Punishment 3
    // is in group 274, punishment 9 in group 227, and punishment 7, used later, is in neither. The
    // fine limits are 500 to 1000 for a person and from 3000 for an organisation.
    const std::vector<std::string> rows = {
        person(501, "2010-03-10"),
        person(502, "2010-03-11"),
        person(503, "1970-01-01", {{"ДатаСмерт", SqlDate("2025-05-05")}}),
        person(504, "1970-01-01", {{"ТекущПреб.", SqlInt(9)}}),
        person(505, "1980-01-01", {{"КодГос-ва", SqlInt(40)}}),
        person(506, "1980-01-01", {{"КодГос-ва", SqlInt(143)}}),
        InsertSql("O_ORGANZ", {{"КодОрганиз", SqlInt(601)}, {"КодОбъекта", SqlInt(601)}}),
        InsertSql("S_NARADM", {{"Категория", SqlInt(kPersonCategory)}, {"КатгОбъект", SqlInt(1)}}),
        InsertSql("S_NARADM", {{"Категория", SqlInt(kOrganisationCategory)}, {"КатгОбъект", SqlInt(4)}}),
        InsertSql("STR_KOAP", {{"ВидНаруш.", SqlCode(kArticle)},
                               {"Категория", SqlInt(kPersonCategory)},
                               {"Штраф от", "500"},
                               {"Штраф до", "1000"}}),
        InsertSql("STR_KOAP", {{"ВидНаруш.", SqlCode(kArticle)},
                               {"Категория", SqlInt(kOrganisationCategory)},
                               {"Штраф от", "3000"},
                               {"Штраф до", "0"}}),
        protocol(701, kPersonCategory, 506),
        protocol(704, kPersonCategory, 506),
        protocol(705, kOrganisationCategory, 601),
        InsertSql("APPEAL_SUD", {{"id_APPEAL", SqlInt(1)}, {"КодАдмНар.", SqlInt(704)}, {"КодЦелиОбрВСуд", SqlInt(5)}}),
        InsertSql("GR_CELSUD", {{"КодЦелиОбрВСуд", SqlInt(5)}, {"ГруппаЗап", SqlInt(276)}}),
        InsertSql("GRSPR043", {{"Наказание", SqlInt(3)}, {"ГруппаЗап", SqlInt(274)}}),
        InsertSql("GRSPR043", {{"Наказание", SqlInt(9)}, {"ГруппаЗап", SqlInt(227)}}),
        InsertSql("ADM_IG", {{"id_ADMIG", SqlInt(1)}, {"КодАдмНар.", SqlInt(705)}}),
    };
    for (const std::string& sql : rows) Exec(sql);
  }
  void SetUp() override {
    QelSession::SetUp();
    // The limits request comes with the protocol card; a plain stand-in until it is there.
    if (!ui::IsStoredRequestRegistered(qel::kFineLimitsRequest)) {
      using namespace stmtree;
      // The parameter names declared here, KIND and CATEGORY, have to match those used in the
      // query below, since the values are bound by name.
      ui::RegisterStoredRequest(
          qel::kFineLimitsRequest, "STR_KOAP", {{"ВидНаруш.", "CODE", "KIND"}, {"Категория", "INTEGER", "CATEGORY"}},
          [] {
            return Cursor()->SetSelect(
                QuerySelect()
                    ->ColumnsR("s", {"Штраф от", "Штраф до"})
                    ->From("STR_KOAP", "s")
                    ->Where(And({Compare(QRName("s", "ВидНаруш."), coEqual, Parameter("KIND")),
                                 Compare(QRName("s", "Категория"), coEqual, Parameter("CATEGORY"))})));
          });
      // Remembers that this fixture did the registration, so TearDown removes its own request and
      // leaves one registered elsewhere in place.
      standIn_ = true;
    }
  }
  void TearDown() override {
    if (standIn_) ui::UnregisterStoredRequest(qel::kFineLimitsRequest);
    // One test switches this setting on. Clearing it here as well keeps a failure halfway through
    // that test from changing the tests that run after it.
    dataschema::ClearConfigDefault("КонтрШтраф");
    datasets_.clear();
    QelSession::TearDown();
  }

  // Creating the record controller is the step that attaches the validators; without it there
  // would be nothing for ValidatorOf to find. The fixture keeps the dataset, so a test may hold
  // several at once.
  ui::TDataSet& Protocols() {
    datasets_.push_back(ui::CreateDataSet(Connection(), "SU_ADM"));
    datasets_.back()->Open();
    ui::CreateRecordController(*datasets_.back());
    return *datasets_.back();
  }
  // The category is set at once because it decides how the offender's code is read; tests then add
  // just the fields they are about.
  ui::TDataSet& NewProtocol(int category) {
    ui::TDataSet& data = Protocols();
    data.Insert();
    data.FieldByName("Категория").set_Value(core::Variant(category));
    return data;
  }
  // Searches from the first record and leaves the protocol in edit state, so the validators see an
  // existing record and not a new one.
  ui::TDataSet& EditProtocol(std::int64_t key) {
    ui::TDataSet& data = Protocols();
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName("КодАдмНар.").AsInteger() == key) break;
    EXPECT_FALSE(data.Eof()) << key;
    data.Edit();
    return data;
  }
  // Searches the controller's validators by class name. It returns a reference and so has no way
  // to report a miss except by throwing, which ends the test with the missing name.
  static ui::TFieldValidator& ValidatorOf(ui::TDataSet& data, const std::string& className) {
    for (const auto& validator : ui::GetRecordController(&data)->Validators())
      if (validator->ClassName() == className) return *validator;
    throw std::runtime_error("no " + className);
  }
  static ui::TFieldValidator& Fields(ui::TDataSet& data) { return ValidatorOf(data, "TAdmProtocolFieldsValidator"); }
  // Runs a single validator on a single field, so a refusal by another validator of the chain
  // cannot be mistaken for the one under test.
  static std::string FieldRefusal(ui::TDataSet& data, const char* field) {
    return Refusal([&] { Fields(data).DoValidateField(data.FieldByName(field), true, false); });
  }

  std::vector<std::unique_ptr<ui::TDataSet>> datasets_;
  bool standIn_ = false;
};

TEST_F(AdmProtocolValidators, TheChainAttachesTheThreeValidatorsInOrder) {
  ui::TDataSet& data = Protocols();
  std::vector<std::string> classes;
  for (const auto& validator : ui::GetRecordController(&data)->Validators()) classes.push_back(validator->ClassName());
  const std::vector<std::string> ours = {"TAdmProtocolFieldsValidator", "TFVAdmProtocolForCriminalResp",
                                         "TFVDisturberAndCriminalResp"};
  // std::search looks for an unbroken run: other validators may stand before or after the three,
  // but not between them or in another order.
  auto first = std::search(classes.begin(), classes.end(), ours.begin(), ours.end());
  EXPECT_NE(first, classes.end()) << ::testing::PrintToString(classes);
}

TEST_F(AdmProtocolValidators, ANewProtocolIsNotDrawnUpOnTheDeadOrTheUnderAge) {
  std::string underAge = qel::SAdmProtocolUnderageOffender;
  // Fills the age into the template. The last check of the test compares the result with the full
  // sentence, so a changed template is noticed too.
  underAge.replace(underAge.find("%d"), 2, "16");
  const char* kDead = "Невозможно составить адмпротокол на умершего.";
  const struct {
    int Category;
    std::int64_t Offender;
    std::string Refusal;
  } cases[] = {
      {kPersonCategory, 501, ""},        // sixteen today
      {kPersonCategory, 502, underAge},  // sixteen tomorrow
      {kPersonCategory, 503, kDead},    {kPersonCategory, 504, kDead},
      {kPersonCategory, 506, ""},       {kOrganisationCategory, 601, ""},  // no person row: nothing to check
  };
  for (const auto& c : cases) {
    // A new dataset for each case, so no value carries over from the one before.
    ui::TDataSet& data = NewProtocol(c.Category);
    data.FieldByName("КодОбъекта").set_Value(core::Variant(c.Offender));
    EXPECT_EQ(FieldRefusal(data, "КодОбъекта"), c.Refusal) << c.Offender;
  }
  // An existing protocol keeps its offender whatever the age.
  ui::TDataSet& existing = EditProtocol(701);
  // Person 502 was refused above on a new protocol; the same code passes here because the record
  // already exists.
  existing.FieldByName("КодОбъекта").set_Value(core::Variant(std::int64_t{502}));
  EXPECT_EQ(FieldRefusal(existing, "КодОбъекта"), "");
  EXPECT_EQ(underAge,
            "Согласно ст. 2.3. КоАП РФ адмпротокол не может быть составлен на лицо, не достигшее 16-летия. Составьте "
            "протокол по ст. 5.35 КоАП РФ на родителей несовершеннолетнего лица.");
}

TEST_F(AdmProtocolValidators, AnyDecisionFieldMakesTheFourDecisionFieldsRequired) {
  const char* const decision[] = {"ДатаРешен", "КодОргРеш.", "КемНаказан", "Наказание"};
  // With no decision field filled, none of the four is required, so a protocol without a decision
  // can be saved.
  ui::TDataSet& empty = NewProtocol(kPersonCategory);
  for (const char* field : decision) EXPECT_EQ(FieldRefusal(empty, field), "") << field;

  ui::TDataSet& additional = NewProtocol(kPersonCategory);
  // The additional punishment is not one of the four, yet filling it alone is enough to make them
  // required.
  additional.FieldByName("ДопНаказан").set_Value(core::Variant(5));
  for (const char* field : decision)
    EXPECT_EQ(FieldRefusal(additional, field), Required(additional.FieldByName(field))) << field;

  additional.FieldByName("ДатаРешен").set_Value(Date(2026, 3, 9));
  additional.FieldByName("КодОргРеш.").set_Value(core::Variant(3));
  additional.FieldByName("КемНаказан").set_Value(core::Variant("Петров И.И."));
  additional.FieldByName("Наказание").set_Value(core::Variant(7));
  // Once the four are filled, the additional punishment leaves nothing more to ask for.
  for (const char* field : decision) EXPECT_EQ(FieldRefusal(additional, field), "") << field;
}

TEST_F(AdmProtocolValidators, DatesOfTheProtocol) {
  ui::TDataSet& data = NewProtocol(kPersonCategory);
  data.FieldByName("ДатаСостав").set_Value(core::Variant::Null());  // a new protocol is preset with today
  EXPECT_EQ(FieldRefusal(data, "ДатаСостав"), "Необходимо заполнить дату составления протокола.");
  // One day after the fixed clock; both dates appear in the message in day.month.year form.
  data.FieldByName("ДатаСостав").set_Value(Date(2026, 3, 11));
  EXPECT_EQ(FieldRefusal(data, "ДатаСостав"),
            "Дата составления адмпротокола (11.03.2026) не должна быть больше текущей (10.03.2026).");
  data.FieldByName("ДатаСостав").set_Value(Date(2026, 3, 5));
  data.FieldByName("ДатаРегист").set_Value(Date(2026, 3, 4));
  // The registration date is the one that is too early, but the check is also made from the
  // drawing-up date, so changing either field can bring up the conflict.
  EXPECT_EQ(FieldRefusal(data, "ДатаСостав"),
            "Дата регистрации адмпротокола (04.03.2026) не должна быть меньше даты составления адмпротокола "
            "(05.03.2026).");
  // Registration on the day the protocol was drawn up is allowed: the comparison is strict.
  data.FieldByName("ДатаРегист").set_Value(Date(2026, 3, 5));
  EXPECT_EQ(FieldRefusal(data, "ДатаРегист"), "");

  // February 2026 has 28 days, so 20 February plus 10 days is 2 March. That day still passes and 3
  // March is refused.
  data.FieldByName("ДатаВручен").set_Value(Date(2026, 2, 20));
  data.FieldByName("ДатаОбжал.").set_Value(Date(2026, 3, 2));
  EXPECT_EQ(FieldRefusal(data, "ДатаОбжал."), "");
  data.FieldByName("ДатаОбжал.").set_Value(Date(2026, 3, 3));
  EXPECT_EQ(FieldRefusal(data, "ДатаОбжал."), "Дата обжалования не может быть больше, чем дата вручения + 10 дней.");
}

TEST_F(AdmProtocolValidators, AnExecutedResolutionNeedsTheWholeFineCollected) {
  const char* kRefusal = "Если постановление отмечено как исполненное, наложенный штраф должен быть взыскан полностью.";
  const struct {
    bool Executed;
    // An empty optional leaves the field unset, which is not the same as collecting zero; the -1
    // in the failure message below marks that case.
    std::optional<double> Collected;
    const char* Refusal;
  } cases[] = {
      {false, std::nullopt, ""}, {true, std::nullopt, kRefusal}, {true, 999.99, kRefusal}, {true, 1000.0, ""},
      {true, 1500.0, ""},
  };
  for (const auto& c : cases) {
    ui::TDataSet& data = NewProtocol(kPersonCategory);
    data.FieldByName("СуммаШтраф").set_Value(core::Variant(1000.0));
    if (c.Executed) data.FieldByName("ДатаИсполн").set_Value(Date(2026, 3, 9));
    if (c.Collected) data.FieldByName("ШтрафВзыск").set_Value(core::Variant(*c.Collected));
    EXPECT_EQ(FieldRefusal(data, "ШтрафВзыск"), c.Refusal) << c.Executed << " " << c.Collected.value_or(-1);
  }
}

TEST_F(AdmProtocolValidators, TheRecordCheckKeepsTheDecisionBeforeItsEntryIntoForce) {
  ui::TDataSet& data = NewProtocol(kPersonCategory);
  data.FieldByName("ДатаСостав").set_Value(Date(2026, 3, 1));
  data.FieldByName("ДатаРешен").set_Value(Date(2026, 3, 5));
  data.FieldByName("ДатаВступл").set_Value(Date(2026, 3, 5));
  // Taking effect on the day of the decision is allowed; one day earlier, as in the next step, is
  // refused.
  EXPECT_EQ(Refusal([&] { Fields(data).DoValidateRecord(data); }), "");
  data.FieldByName("ДатаВступл").set_Value(Date(2026, 3, 4));
  EXPECT_EQ(Refusal([&] { Fields(data).DoValidateRecord(data); }),
            "Дата принятия постановления (05.03.2026) не может быть больше даты вступления постановления в силу "
            "(04.03.2026).");
}

TEST_F(AdmProtocolValidators, TheForeignCitizenSectionFollowsTheOffender) {
  ui::TDataSet& foreigner = NewProtocol(kPersonCategory);
  // Person 505 has state code 40 and the new protocol has no ADM_IG row, so the section is missed.
  // Person 506, with code 143, passes without it.
  foreigner.FieldByName("КодОбъекта").set_Value(core::Variant(std::int64_t{505}));
  EXPECT_EQ(Refusal([&] { Fields(foreigner).DoValidateRecord(foreigner); }),
            "Для иностранного гражданина должен быть заполнен раздел \"Данные ИГ\".");
  ui::TDataSet& citizen = NewProtocol(kPersonCategory);
  citizen.FieldByName("КодОбъекта").set_Value(core::Variant(std::int64_t{506}));
  EXPECT_EQ(Refusal([&] { Fields(citizen).DoValidateRecord(citizen); }), "");
  // Protocol 705 has an ADM_IG row, and its offender is an organisation, so the rule applies the
  // other way round: the section must be absent.
  ui::TDataSet& organisation = EditProtocol(705);
  EXPECT_EQ(Refusal([&] { Fields(organisation).DoValidateRecord(organisation); }),
            "Раздел \"Данные ИГ\" не должен быть заполнен в случае, если нарушитель - юридическое лицо.");
}

TEST_F(AdmProtocolValidators, AFineOutsideTheArticleLimitsIsAskedAbout) {
  dataschema::SetConfigDefault("КонтрШтраф", core::Variant(true));
  // Amounts are given with two decimals, as the question shows them, and the two sentences are
  // parted by \r\n. The text has to match in full for the scripted answer to be used.
  auto message = [](const char* amount, const char* relation, const char* limit) {
    return std::string("Сумма штрафа ") + amount + " " + relation + " штрафа (" + limit +
           " рублей) по данному нарушению.\r\nВы уверены, что верно указали сумму штрафа?";
  };
  const std::string below = message("499.99", "меньше минимального размера", "500.00");
  const std::string above = message("1000.01", "превышает максимальный размер", "1000.00");
  const struct {
    int Category;
    double Amount;
    std::string Question;
    int Answer;
    bool Aborted;
  } cases[] = {
      {kPersonCategory, 499.99, below, ui::mrNo, true},
      {kPersonCategory, 499.99, below, ui::mrYes, false},
      {kPersonCategory, 500.0, "", 0, false},
      {kPersonCategory, 1000.0, "", 0, false},
      {kPersonCategory, 1000.01, above, ui::mrNo, true},
      {kOrganisationCategory, 1e6, "", 0, false},  // no upper limit
  };
  for (const auto& c : cases) {
    ui::TDataSet& data = NewProtocol(c.Category);
    data.FieldByName("ВидНаруш.").set_Value(dataschema::TCodeValue::FromHex(kArticle).AsVariant());
    data.FieldByName("СуммаШтраф").set_Value(core::Variant(c.Amount));
    if (!c.Question.empty())
      port_->Expect(ui::TPromptKind::MessageBox, c.Question, ui::TScriptedAnswer::Button(c.Answer));
    bool aborted = false;
    try {
      Fields(data).DoValidateRecord(data);
    } catch (const ui::EAbort&) {
      aborted = true;
    }
    EXPECT_EQ(aborted, c.Aborted) << c.Amount;
    EXPECT_EQ(port_->Problems(), "") << c.Amount;
  }
  // Without the setting no limit is checked.
  dataschema::ClearConfigDefault("КонтрШтраф");
  // An amount of 1 is far below the minimum of 500 and would bring up the question if the setting
  // were still on. No answer is queued for it.
  ui::TDataSet& data = NewProtocol(kPersonCategory);
  data.FieldByName("ВидНаруш.").set_Value(dataschema::TCodeValue::FromHex(kArticle).AsVariant());
  data.FieldByName("СуммаШтраф").set_Value(core::Variant(1.0));
  EXPECT_NO_THROW(Fields(data).DoValidateRecord(data));
}

TEST_F(AdmProtocolValidators, TheOffenderOfAProtocolAppealedToCourtCannotChange) {
  const std::string kRefusal =
      "Административный протокол использован как основание для обращения в суд. Изменение нарушителя запрещено.";
  for (const auto& [key, refusal] :
       {std::pair{std::int64_t{704}, kRefusal}, std::pair{std::int64_t{701}, std::string()}}) {
    ui::TDataSet& data = EditProtocol(key);
    ui::TFieldValidator& validator = ValidatorOf(data, "TFVDisturberAndCriminalResp");
    // Before any change the check passes for 704 as well: the appeal forbids changing the
    // offender, not editing the protocol.
    EXPECT_EQ(Refusal([&] { validator.DoValidateField(data.FieldByName("КодОбъекта"), false, false); }), "") << key;
    data.FieldByName("КодОбъекта").set_Value(core::Variant(std::int64_t{505}));
    // The same new offender is refused on 704, which has an appeal, and accepted on 701, which has
    // none.
    EXPECT_EQ(Refusal([&] { validator.DoValidateField(data.FieldByName("КодОбъекта"), false, false); }), refusal)
        << key;
  }
}

TEST_F(AdmProtocolValidators, APunishmentOfAProtocolUsedForCriminalResponsibilityIsConfirmed) {
  const std::string opening =
      "Данный протокол использован в качестве основания для обращения в суд с целью привлечения поднадзорного к "
      "уголовной ответственности. ";
  ui::TDataSet& used = EditProtocol(704);
  // This validator asks when its last argument is true, which here stands for leaving the field;
  // with false it stays silent even for a punishment that needs confirming.
  ui::TFieldValidator& guard = ValidatorOf(used, "TFVAdmProtocolForCriminalResp");
  ui::TField& punishment = used.FieldByName("Наказание");

  punishment.set_Value(core::Variant(9));                            // group 227: the deed is a crime
  EXPECT_NO_THROW(guard.DoValidateField(punishment, false, false));  // asked only when leaving the field
  const std::string crime = opening + qel::SPunishmentMeansCrime + "\rПродолжить сохранение записи?";
  port_->Expect(ui::TPromptKind::MessageBox, crime, ui::TScriptedAnswer::Button(ui::mrNo));
  // No raises EAbortValidation, and Yes, in the next step, lets the same value through. The
  // question returns on every such call, so each one needs its own queued answer.
  EXPECT_THROW(guard.DoValidateField(punishment, false, true), ui::EAbortValidation);
  port_->Expect(ui::TPromptKind::MessageBox, crime, ui::TScriptedAnswer::Button(ui::mrYes));
  EXPECT_NO_THROW(guard.DoValidateField(punishment, false, true));

  // Punishment 7 is in neither seeded group, so the question has the same opening but a different
  // reason from the one for group 227.
  punishment.set_Value(core::Variant(7));  // a punishment already imposed
  port_->Expect(ui::TPromptKind::MessageBox,
                opening + qel::SPunishmentAlreadyImposed + "\rПродолжить сохранение записи?",
                ui::TScriptedAnswer::Button(ui::mrNo));
  EXPECT_THROW(guard.DoValidateField(punishment, false, true), ui::EAbortValidation);

  // No answer is queued here: group 274 lets the punishment pass although protocol 704 has the
  // appeal.
  punishment.set_Value(core::Variant(3));  // group 274 allows it
  EXPECT_NO_THROW(guard.DoValidateField(punishment, false, true));

  ui::TDataSet& other = EditProtocol(701);  // no appeal to court
  // The same punishment 9 that asked on protocol 704. Without an appeal there is no case that it
  // could affect, so nothing is asked.
  other.FieldByName("Наказание").set_Value(core::Variant(9));
  EXPECT_NO_THROW(
      ValidatorOf(other, "TFVAdmProtocolForCriminalResp").DoValidateField(other.FieldByName("Наказание"), false, true));
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
