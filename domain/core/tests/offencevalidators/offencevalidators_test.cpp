// The validators of the offence, court and detention cards, attached by the field-validator
// chain to controllers of the system's database (fixed clock 10.03.2026 10:00, scripted
// dialogs).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "offencevalidators/detentionvalidators.h"
#include "qel/core/articlefieldvalidator.h"
#include "qel/core/datefieldchecks.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "validation_refusal.h"
#include "validator_cards.h"

namespace {

using qel_test::InsertSql;
using qel_test::Refusal;
using qel_test::SqlInt;

// A whole day without a time. The cards keep the time of day in a separate field, so a moment is
// made of this value and one from Time below.
core::Variant OffenceDate(int year, int month, int day) {
  return core::Variant::FromDateTime(core::EncodeDate(year, month, day));
}
// Holds a time of day with no date; it means a moment only together with the date field beside it.
core::Variant Time(int hour, int minute) { return core::Variant::FromDateTime(core::EncodeTime(hour, minute, 0)); }

// This text closes the refusals of points written as letters, and the next one those of points
// written as digits. A case builds its expected text from the particular complaint followed by the
// explanation for its code.
const char* const kUKExplanation =
    "Пункт статьи УК может быть задан только русской буквой. Разделитель пунктов в списке - запятая.";
const char* const kUPKExplanation =
    "Пункт статьи УПК может быть задан только последовательностью из одной или двух цифр. Разделитель пунктов в "
    "списке - запятая.";

// The seed serves lookups that validators make outside the record being checked: an article's
// parts, a cell's kind and the offender of a protocol.
class OffenceCards : public qel_test::ValidatorCards {
 protected:
  void SeedDatabase() override {
    // Only three columns matter to the tests. Parts of 0 stand for an article without parts, and
    // article 300 is the single one with НовКодекс 0, which the article check refuses as repealed.
    auto article = [](int code, int newCode, int parts) {
      return InsertSql("S_STAT",
                       {{"КодСтатьи", SqlInt(code)}, {"НовКодекс", SqlInt(newCode)}, {"Часть", SqlInt(parts)}});
    };
    // A cell is linked to a group through its kind: cell 1 is of kind 7, which belongs to group
    // 228, and cell 2 is of kind 8, which belongs to group 100.
    for (const std::string& sql :
         {article(105, 1, 3), article(158, 1, 5), article(200, 1, 0), article(121, 1, 21), article(300, 0, 2),
          InsertSql("IVS_CHMB", {{"КодКамеры", SqlInt(1)}, {"ВидКамеры", SqlInt(7)}}),
          InsertSql("IVS_CHMB", {{"КодКамеры", SqlInt(2)}, {"ВидКамеры", SqlInt(8)}}),
          InsertSql("GR_KD_CH", {{"ГруппаЗап", SqlInt(228)}, {"ВидКамеры", SqlInt(7)}}),
          InsertSql("GR_KD_CH", {{"ГруппаЗап", SqlInt(100)}, {"ВидКамеры", SqlInt(8)}})})
      Exec(sql);
    // Protocols of an organisation (1) and of a person (2), and one of an unknown offender (3).
    for (const std::string& sql : qel_test::AccountObjectCategoryRows()) Exec(sql);
    // An offender is recognised in two steps, from the protocol to its object and from the object
    // to its category. Object 10 has category 4 and object 11 category 1. Object 99 is left out of
    // A_OBJEKT on purpose, which makes the offender of protocol 3 unknown.
    for (const std::string& sql : {InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(10)}, {"КатгОбъект", SqlInt(4)}}),
                                   InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(11)}, {"КатгОбъект", SqlInt(1)}}),
                                   InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(1)}, {"КодОбъекта", SqlInt(10)}}),
                                   InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(2)}, {"КодОбъекта", SqlInt(11)}}),
                                   InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(3)}, {"КодОбъекта", SqlInt(99)}})})
      Exec(sql);
  }
};

// The position of the validators is part of what is tested, so an attachment added to the chain or
// moved in it shows up here.
TEST_F(OffenceCards, TheDetentionJournalGetsTheArticleThenFiveDateValidatorsInOrder) {
  ui::TDataSet& journal = NewRecord("SU_IVS");
  const auto& validators = ui::GetRecordController(&journal)->Validators();
  // A fatal assertion is needed because the lines below index the vector up to 5; with fewer
  // validators they would read past its end.
  ASSERT_EQ(validators.size(), 6u);
  EXPECT_STREQ(validators[0]->ClassName(), "TArticleFieldValidator");
  const std::vector<std::string> dates = {"ДатаДостав", "ДатаРегист", "ДатаРегУД", "ДатаДокУб", "ДатаНаправ"};
  for (std::size_t i = 0; i < dates.size(); ++i) {
    // The list holds validators by their base type, and the field name is read from the date
    // validator's own class. The offset of 1 steps over the article validator in front, so
    // dates[0] is matched with validators[1].
    auto* date = dynamic_cast<qel::TDenyDatesGreaterThanCurrentValidator*>(validators[i + 1].get());
    ASSERT_NE(date, nullptr) << i;
    EXPECT_EQ(date->FieldName(), dates[i]);
  }
  // The journal's article is checked like court statistics': its points are letters.
  journal.FieldByName("КодСтатьи").set_Value(105);
  ui::TField& points = journal.FieldByName("Пункты");
  // An accepted list is rewritten by the check itself: "в, а" comes back in capitals, sorted and
  // without the space, although no refusal is returned.
  points.set_Value("в, а");
  EXPECT_EQ(FieldRefusal(*validators[0], points), "");
  EXPECT_EQ(points.AsString(), "А,В");
}

TEST_F(OffenceCards, PointsAreCheckedSortedAndWrittenBackByCodeType) {
  ui::TDataSet& stats = NewRecord("SUD_STAT");
  // The chain's validator is looked up by class name before a second one of the same class is
  // added, so the lookup cannot meet the added one.
  ui::TFieldValidator& uk = ValidatorOf(stats, "TArticleFieldValidator");
  // The second validator watches the same three fields under the other code type. One record can
  // thus show that the rules for points depend on the type given at creation, and not on the
  // table.
  auto& upk = ui::CreateValidator<qel::TArticleFieldValidator>(*ui::GetRecordController(&stats), "КодСтатьи", "Часть",
                                                               "Пункты", qel::ctUPK);
  ui::TField& points = stats.FieldByName("Пункты");
  // Points without an article are refused outright, so the article has to be in place before the
  // table runs.
  stats.FieldByName("КодСтатьи").set_Value(105);
  // Accepted lists are written back in capitals, sorted and without repeats, while refused ones
  // stay as typed. Ё takes its alphabetical place between Е and Ж, which plain character codes
  // would not give. Digits sort as numbers, so "10, 2, 2" becomes "2,10" and not "10,2". The
  // single "a" is a Latin letter and is refused in spite of its look, and "100" exceeds two
  // digits.
  const struct {
    bool Criminal;
    const char* Points;
    const char* Written;  // the field afterwards
    std::string Refusal;
  } cases[] = {
      {true, "б, а, а", "А,Б", ""},
      {true, " ё,Я ", "Ё,Я", ""},
      {true, "ж, ё, е", "Е,Ё,Ж", ""},
      {true, "а,аб", "а,аб", std::string("Пункт задан неверно \"АБ\". ") + kUKExplanation},
      {true, "а,1", "а,1", std::string("Недопустимый символ \"1\" в списке пунктов. ") + kUKExplanation},
      {true, "a", "a", std::string("Недопустимый символ \"A\" в списке пунктов. ") + kUKExplanation},
      {false, "5, 10, 7", "5,7,10", ""},
      {false, "10, 2, 2", "2,10", ""},
      {false, "100", "100", std::string("Пункт задан неверно \"100\". ") + kUPKExplanation},
      {false, "5,б", "5,б", std::string("Недопустимый символ \"Б\" в списке пунктов. ") + kUPKExplanation},
  };
  for (const auto& c : cases) {
    points.set_Value(c.Points);
    EXPECT_EQ(FieldRefusal(c.Criminal ? uk : upk, points), c.Refusal) << c.Points;
    EXPECT_EQ(points.AsString(), c.Written) << c.Points;
  }
  // Points need an article.
  stats.FieldByName("КодСтатьи").Clear();
  // The letter is one that article 105 accepted above, so only the missing article can be refused.
  points.set_Value("а");
  EXPECT_EQ(FieldRefusal(uk, points), "Вы не указали статью. Пункты не имеют смысла без статьи.");
}

// The allowed range comes from the article's record in S_STAT, so the same part may be right for
// one article and wrong for another.
TEST_F(OffenceCards, ThePartLiesWithinTheArticlesParts) {
  ui::TDataSet& stats = NewRecord("SUD_STAT");
  ui::TFieldValidator& validator = ValidatorOf(stats, "TArticleFieldValidator");
  ui::TField& article = stats.FieldByName("КодСтатьи");
  ui::TField& part = stats.FieldByName("Часть");
  const std::string range = "Значение поля часть должно быть от 1 до ";
  // The part counts also exercise the Russian plural in the message: 3 части, 5 частей, 21 часть.
  // For an article with parts the field is required, so empty is refused like 0 or 4 for article
  // 105. Article 200 has none and demands an empty field. Without an article only an empty part
  // passes.
  const struct {
    core::Variant Article, Part;
    std::string Refusal;
  } cases[] = {
      {105, 2, ""},
      {105, 3, ""},
      {105, 4, "Указанная Вами статья содержит 3 части. " + range + "3."},
      {105, 0, "Указанная Вами статья содержит 3 части. " + range + "3."},
      {105, core::Variant::Null(), "Указанная Вами статья содержит 3 части. " + range + "3."},
      {158, 6, "Указанная Вами статья содержит 5 частей. " + range + "5."},
      {121, 22, "Указанная Вами статья содержит 21 часть. " + range + "21."},
      {200, core::Variant::Null(), ""},
      {200, 1, "Указанная Вами статья не содержит частей. Значение поля часть должно быть пустым."},
      {core::Variant::Null(), 1, "Вы не указали статью. Часть не имеет смысла без статьи."},
      {core::Variant::Null(), core::Variant::Null(), ""},
  };
  for (const auto& c : cases) {
    article.set_Value(c.Article);
    part.set_Value(c.Part);
    EXPECT_EQ(FieldRefusal(validator, part), c.Refusal) << c.Article.AsString() << " " << c.Part.AsString();
  }
  // An article S_STAT does not hold is a data problem, not the person's input.
  article.set_Value(999);
  part.set_Value(1);
  // The handlers are tried from top to bottom. The one for a refusal stands first, so a refusal is
  // reported as a failure and cannot slip into the more general handler below.
  try {
    // The validator is called directly because the kind of exception matters here, not only its
    // text. Without the failure on the next line, a call that threw nothing would pass unnoticed.
    validator.DoValidateField(part, true, false);
    ADD_FAILURE() << "no exception";
  } catch (const ui::EAbortValidation& e) {
    ADD_FAILURE() << "a refusal: " << e.what();
  } catch (const core::EWException& e) {
    EXPECT_STREQ(e.what(), "Не удалось найти запись статьи. Код статьи: 999.");
  }
}

// The same complaint has two strengths, depending on when the check runs: at the final check it is
// returned as a refusal, and on leaving the field it is shown in a dialog and the value is let
// through.
TEST_F(OffenceCards, ARepealedArticleIsRefusedAtTheFinalCheckAndOnlyWarnedOnLeave) {
  ui::TDataSet& stats = NewRecord("SUD_STAT");
  ui::TFieldValidator& validator = ValidatorOf(stats, "TArticleFieldValidator");
  ui::TField& article = stats.FieldByName("КодСтатьи");
  const char* repealed = "Указанная Вами Статья УК/УПК утратила силу.";
  article.set_Value(105);
  EXPECT_EQ(FieldRefusal(validator, article), "");
  article.set_Value(300);
  EXPECT_EQ(FieldRefusal(validator, article), repealed);
  // The third argument of FieldRefusal below selects the check on leaving the field, and its empty
  // result shows that the dialog was all that happened.
  port_->Expect(ui::TPromptKind::MessageBox, repealed, ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_EQ(FieldRefusal(validator, article, true), "");
  EXPECT_EQ(port_->Problems(), "");
  // An article unknown to S_STAT is not repealed.
  article.set_Value(999);
  // The part check above raises an error for the same missing article 999. This check lets it
  // pass, so the two must not be expected to treat an unknown code alike.
  EXPECT_EQ(FieldRefusal(validator, article), "");
}

// Each date is measured against the one before it: the penalty against the discovery, and the
// execution against the penalty.
TEST_F(OffenceCards, APenaltyComesWithinTenDaysOfTheBreachAndIsExecutedWithinAMonth) {
  ui::TDataSet& record = NewRecord("DSCP_REC");
  ui::TFieldValidator& validator = ValidatorOf(record, "TDSCP_RECFieldsValidator");
  ui::TField& discovery = record.FieldByName("ДатаОбнНар");
  ui::TField& penalty = record.FieldByName("ДатаВзыск.");
  ui::TField& execution = record.FieldByName("ДатаИспВзс");
  const char* late = "Взыскание может быть наложено не позднее десяти суток со дня обнаружения нарушения";
  discovery.set_Value(OffenceDate(2026, 3, 1));
  // Ten days are added to the day of discovery, so after 01.03 the last accepted day is 11.03 and
  // 12.03 is late. The same day is allowed and an earlier one has its own message. 11.03 passes
  // although the clock says 10.03, so this check does not look at today.
  const struct {
    core::Variant Penalty;
    std::string Refusal;
  } penalties[] = {
      {OffenceDate(2026, 3, 1), ""},
      {OffenceDate(2026, 3, 11), ""},
      {OffenceDate(2026, 3, 12), late},
      {OffenceDate(2026, 2, 28), "Дата наложения взыскания должна быть больше или равна дате обнар. нарушения"},
  };
  for (const auto& c : penalties) {
    penalty.set_Value(c.Penalty);
    EXPECT_EQ(FieldRefusal(validator, penalty), c.Refusal) << c.Penalty.AsString();
  }
  // Leaving the field only tells.
  penalty.set_Value(OffenceDate(2026, 3, 12));
  // The late date that was refused in the table is only reported here, since the check runs on
  // leaving the field.
  port_->Expect(ui::TPromptKind::MessageBox, late, ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_EQ(FieldRefusal(validator, penalty, true), "");
  EXPECT_EQ(port_->Problems(), "");

  const std::string beforePenalty = "Дата исполнения взыскания должна быть больше или равна дате наложения взыскания";
  const std::string afterMonth = "Взыскание может быть исполнено не позднее месяца со дня его наложения";
  // The limit is a calendar month, not a number of days: 05.03 to 05.04 is 31 days and passes.
  // From 31.01 the month ends on 28.02, the last day of February, so 01.03 is already late. The
  // December case crosses into the next year.
  const struct {
    core::Variant Penalty, Execution;
    std::string Refusal;
  } executions[] = {
      {OffenceDate(2026, 3, 5), OffenceDate(2026, 4, 5), ""},
      {OffenceDate(2026, 3, 5), OffenceDate(2026, 4, 6), afterMonth},
      {OffenceDate(2026, 3, 5), OffenceDate(2026, 3, 4), beforePenalty},
      {OffenceDate(2026, 1, 31), OffenceDate(2026, 2, 28), ""},
      {OffenceDate(2026, 1, 31), OffenceDate(2026, 3, 1), afterMonth},
      {OffenceDate(2025, 12, 15), OffenceDate(2026, 1, 15), ""},
  };
  // The table moves the penalty back to January 2026 and December 2025, before the discovery of
  // 01.03.2026. Clearing the discovery leaves only the penalty and the execution to be compared.
  discovery.Clear();
  for (const auto& c : executions) {
    penalty.set_Value(c.Penalty);
    execution.set_Value(c.Execution);
    EXPECT_EQ(FieldRefusal(validator, execution), c.Refusal) << c.Execution.AsString();
  }
}

// The refusal is given on the field that is missing, so each check asks about the empty field
// after another one has been filled.
TEST_F(OffenceCards, APenaltyDateAndTimeAreRequiredByEachOther) {
  ui::TDataSet& record = NewRecord("DSCP_REC");
  ui::TFieldValidator& validator = ValidatorOf(record, "TDSCP_RECFieldsValidator");
  ui::TField& penalty = record.FieldByName("ДатаВзыск.");
  ui::TField& time = record.FieldByName("ВремяВзыск");
  // The field's name in the message is taken from the same display name that the person sees, so a
  // changed caption does not break the test.
  const std::string penaltyRequired = "Поле \"" + ui::FieldDisplayName(penalty) + "\" должно быть заполнено.";
  // With the date, the time and the execution all empty there is nothing that needs a penalty
  // date.
  EXPECT_EQ(FieldRefusal(validator, penalty), "");
  time.set_Value(Time(9, 0));
  EXPECT_EQ(FieldRefusal(validator, penalty), penaltyRequired);
  // The time is emptied again so that the execution date alone is shown to require the penalty
  // date.
  time.Clear();
  record.FieldByName("ДатаИспВзс").set_Value(OffenceDate(2026, 3, 1));
  EXPECT_EQ(FieldRefusal(validator, penalty), penaltyRequired);
  // The dependence also runs the other way: the date is now filled and the time, cleared above,
  // becomes the missing one.
  penalty.set_Value(OffenceDate(2026, 3, 1));
  EXPECT_EQ(FieldRefusal(validator, time), "Поле \"" + ui::FieldDisplayName(time) + "\" должно быть заполнено.");
}

// Dates and times are kept in separate fields and joined for the comparison. Most cases use equal
// days, where only the time, or the lack of one, can decide.
TEST_F(OffenceCards, DetentionsAndBringingsInKeepTheirMomentsInOrder) {
  ui::TDataSet& detention = NewRecord("DETENREG");
  ui::TFieldValidator& register_ = ValidatorOf(detention, "TDetenRegFieldsValidator");
  detention.FieldByName("ДатаЗадерж").set_Value(OffenceDate(2026, 3, 9));
  detention.FieldByName("ВремЗадерж").set_Value(Time(10, 0));
  detention.FieldByName("ДатаСостав").set_Value(OffenceDate(2026, 3, 9));
  detention.FieldByName("ВремяСост").set_Value(Time(9, 0));
  // Both events fall on 09.03, the detention at 10:00 and the protocol at 09:00. Compared by date
  // alone they would pass.
  const std::string early = RecordRefusal(register_, detention);
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message. The wording after the minutes is left open, and the second moment is looked
  // for separately.
  EXPECT_EQ(early.rfind("Дата-время задержания (09.03.2026 10:00", 0), 0u) << early;
  EXPECT_NE(early.find("не могут быть больше даты-времени составления протокола (09.03.2026 09:00"), std::string::npos)
      << early;
  // With the protocol moved to 10:00 the two moments are equal, which is allowed.
  detention.FieldByName("ВремяСост").set_Value(Time(10, 0));
  EXPECT_EQ(RecordRefusal(register_, detention), "");
  // The register date is compared by day with both.
  detention.FieldByName("ДатаРегист").set_Value(OffenceDate(2026, 3, 8));
  // 08.03 is earlier than the detention and the protocol alike, both on 09.03; the refusal
  // returned is the one about the detention.
  EXPECT_EQ(RecordRefusal(register_, detention),
            "Дата задержания (09.03.2026) не может быть больше даты занесения в реестр (08.03.2026).");
  // A detention later than now.
  detention.FieldByName("ДатаЗадерж").set_Value(OffenceDate(2026, 3, 10));
  // The day is today's and therefore fine by itself. Joined with 10:30 the moment lies half an
  // hour after the clock's 10:00, and the refusal is given on the time field.
  detention.FieldByName("ВремЗадерж").set_Value(Time(10, 30));
  EXPECT_EQ(FieldRefusal(register_, detention.FieldByName("ВремЗадерж")),
            "Дата-время задержания не должны быть больше текущих.");

  ui::TDataSet& bringing = NewRecord("SU_DOST");
  ui::TFieldValidator& bringingIn = ValidatorOf(bringing, "TSuDostFieldsValidator");
  bringing.FieldByName("ДатаДостав").set_Value(OffenceDate(2026, 3, 9));
  bringing.FieldByName("ДатаНаправ").set_Value(OffenceDate(2026, 3, 9));
  // No times are filled on this card, so the end of the sending falls before its start by the
  // dates alone.
  bringing.FieldByName("Направл До").set_Value(OffenceDate(2026, 3, 8));
  const std::string sent = RecordRefusal(bringingIn, bringing);
  EXPECT_EQ(sent.rfind("Дата-время направления с (09.03.2026", 0), 0u) << sent;
  EXPECT_NE(sent.find("даты-времени направления до (08.03.2026"), std::string::npos) << sent;
  // The period is put right first, which leaves the decision, one day before the bringing in, as
  // the only wrong date. Its refusal is recognised by the names of the two events.
  bringing.FieldByName("Направл До").set_Value(OffenceDate(2026, 3, 9));
  bringing.FieldByName("ДатаРешен").set_Value(OffenceDate(2026, 3, 8));
  const std::string decided = RecordRefusal(bringingIn, bringing);
  EXPECT_NE(decided.find("доставления"), std::string::npos) << decided;
  EXPECT_NE(decided.find("принятия решения"), std::string::npos) << decided;
  // Equal days with empty times are accepted.
  bringing.FieldByName("ДатаРешен").set_Value(OffenceDate(2026, 3, 9));
  EXPECT_EQ(RecordRefusal(bringingIn, bringing), "");
  bringing.FieldByName("ДатаРешен").set_Value(OffenceDate(2026, 3, 10));
  // A decision at 11:00 on the clock's own day is an hour ahead of now, so here too the time
  // decides.
  bringing.FieldByName("ВремяРеш").set_Value(Time(11, 0));
  EXPECT_EQ(FieldRefusal(bringingIn, bringing.FieldByName("ВремяРеш")),
            "Дата-время принятия решения не должны быть больше текущих.");
}

// Three cards follow the same pattern of two ordered dates, so one table holds their fields and
// validators; the cases show where they differ.
TEST_F(OffenceCards, CourtPeriodsKeepTheirDatesInOrder) {
  // Equal days separate the validators: OGR_SUDA and FAN_LST accept 01.03 for both dates, while
  // LC_P_SUD refuses it and needs the second date to be later, as 02.03 is.
  const struct {
    const char* Table;
    const char* Validator;
    const char* First;
    const char* Second;
    core::Variant FirstDate, SecondDate;
    std::string Refusal;
  } cases[] = {
      {"OGR_SUDA", "TOgrSudaFieldsValidator", "НачалДата", "КонечДата", OffenceDate(2026, 3, 1), OffenceDate(2026, 3, 1), ""},
      {"OGR_SUDA", "TOgrSudaFieldsValidator", "НачалДата", "КонечДата", OffenceDate(2026, 3, 2), OffenceDate(2026, 3, 1),
       "Дата начала периода (02.03.2026) не может быть больше даты окончания периода (01.03.2026)."},
      {"LC_P_SUD", "TLcPSudFieldsValidator", "ДатаРешен", "ДатаПогаш.", OffenceDate(2026, 3, 1), OffenceDate(2026, 3, 1),
       "Дата решения (01.03.2026) не может быть равна дате погашения (01.03.2026)."},
      {"LC_P_SUD", "TLcPSudFieldsValidator", "ДатаРешен", "ДатаПогаш.", OffenceDate(2026, 3, 1), OffenceDate(2026, 3, 2), ""},
      {"FAN_LST", "TFVFan", "ДатаСостав", "ДатаПрекр.", OffenceDate(2026, 3, 1), OffenceDate(2026, 3, 1), ""},
      {"FAN_LST", "TFVFan", "ДатаСостав", "ДатаПрекр.", OffenceDate(2026, 3, 2), OffenceDate(2026, 3, 1),
       "Дата составления карточки (02.03.2026) не может быть больше даты окончания срока административного запрета "
       "(01.03.2026)."},
  };
  for (const auto& c : cases) {
    // Every case starts from a new record, so no date is carried over, and the validator is looked
    // up again because it belongs to that record's controller.
    ui::TDataSet& record = NewRecord(c.Table);
    record.FieldByName(c.First).set_Value(c.FirstDate);
    record.FieldByName(c.Second).set_Value(c.SecondDate);
    EXPECT_EQ(RecordRefusal(ValidatorOf(record, c.Validator), record), c.Refusal) << c.Table;
  }
}

// The basis is required only while its field is enabled, so the state of the controller takes part
// in the check as well as the value.
TEST_F(OffenceCards, SupervisionNeedsItsBasisAndEndsAfterItStarts) {
  ui::TDataSet& supervision = NewRecord("NADZORLC");
  ui::TFieldValidator& validator = ValidatorOf(supervision, "TAdmSupervisionFieldsValidator");
  ui::TField& basis = supervision.FieldByName("КодОснНадз");
  EXPECT_EQ(FieldRefusal(validator, basis), "Необходимо указать основание надзора.");
  ui::GetRecordController(&supervision)->SetFieldEnabled(nullptr, "test", "КодОснНадз", false);
  EXPECT_EQ(FieldRefusal(validator, basis), "");
  // The value is set before the field is enabled again, so the last check passes because the basis
  // is filled and not because the field is switched off.
  basis.set_Value(3);
  ui::GetRecordController(&supervision)->SetFieldEnabled(nullptr, "test", "КодОснНадз", true);
  EXPECT_EQ(FieldRefusal(validator, basis), "");

  ui::TField& end = supervision.FieldByName("ДатаПрекр.");
  const std::string early = "Дата прекращения адмнадзора должна быть больше даты его заведения.";
  // An end on 28.02 before a start on 01.03 is refused, and the same day for both passes. If
  // either date is empty there is nothing to compare.
  const struct {
    core::Variant Start, End;
    std::string Refusal;
  } cases[] = {
      {OffenceDate(2026, 3, 1), OffenceDate(2026, 2, 28), early},
      {OffenceDate(2026, 3, 1), OffenceDate(2026, 3, 1), ""},
      {OffenceDate(2026, 3, 1), core::Variant::Null(), ""},
      {core::Variant::Null(), OffenceDate(2026, 3, 1), ""},
  };
  for (const auto& c : cases) {
    supervision.FieldByName("ДатаРегист").set_Value(c.Start);
    end.set_Value(c.End);
    EXPECT_EQ(FieldRefusal(validator, end), c.Refusal) << c.End.AsString();
  }
}

// Whether the reason is required depends on the chosen cell, and the answer is found through the
// cell's kind and the group that kind belongs to.
TEST_F(OffenceCards, ASingleCellNeedsTheReasonOfThePlacement) {
  ui::TDataSet& placement = NewRecord("IVS_MOV");
  ui::TFieldValidator& validator = ValidatorOf(placement, "TIVS_MOVEFieldsValidator");
  // The chain adds the placement date's check after it.
  EXPECT_STREQ(ui::GetRecordController(&placement)->Validators().back()->ClassName(),
               "TDenyDatesGreaterThanCurrentValidator");
  ui::TField& reason = placement.FieldByName("Text");
  const std::string required = "Поле \"Основание помещения в одиночную камеру\" должно быть заполнено.";
  // Cell 1 leads to kind 7 and group 228, and the reason becomes required; any of the other
  // outcomes leaves it optional. Cell 2 leads to group 100, cell 3 is not in IVS_CHMB, and the
  // last case has no cell at all.
  const struct {
    core::Variant Cell, Reason;
    std::string Refusal;
  } cases[] = {
      {1, core::Variant::Null(), required},
      {1, "буйное поведение", ""},
      {2, core::Variant::Null(), ""},
      {3, core::Variant::Null(), ""},
      {core::Variant::Null(), core::Variant::Null(), ""},
  };
  for (const auto& c : cases) {
    placement.FieldByName("КодКамеры").set_Value(c.Cell);
    reason.set_Value(c.Reason);
    EXPECT_EQ(FieldRefusal(validator, reason), c.Refusal) << c.Cell.AsString();
  }
}

// The offender is first looked up in the database through the protocol's number. When a protocol
// card is open, the card takes precedence over that lookup.
TEST_F(OffenceCards, AnOrganisationsProtocolHoldsNoForeignCitizenData) {
  ui::TDataSet& foreigner = NewRecord("ADM_IG");
  ui::TFieldValidator& validator = ValidatorOf(foreigner, "TForeignerAdmProtocolFieldsValidator");
  const std::string refused =
      "Данные ИГ в адмпротоколе не должны быть заполнены в случае, если нарушитель - юридическое лицо.";
  // Only protocol 1, whose object has category 4, is refused. Protocol 2 leads to category 1,
  // protocol 3 to an object that is not stored, and protocol 4 does not exist; an offender who
  // cannot be determined is not held against the record.
  const struct {
    int Protocol;
    std::string Refusal;
  } cases[] = {{1, refused}, {2, ""}, {3, ""}, {4, ""}};
  for (const auto& c : cases) {
    foreigner.FieldByName("КодАдмНар.").set_Value(c.Protocol);
    EXPECT_EQ(RecordRefusal(validator, foreigner), c.Refusal) << c.Protocol;
  }
  // Edited from an open protocol card, the card's offender counts.
  std::unique_ptr<ui::TDataSet> protocols = ui::CreateDataSet(Connection(), "SU_ADM");
  protocols->Open();
  // The loop stops with the dataset standing on protocol 1, and that position matters, because the
  // card is then created from the dataset.
  for (protocols->First(); !protocols->Eof(); protocols->Next())
    if (protocols->FieldByName("КодАдмНар.").AsInteger() == 1) break;
  // The card has to stay alive until the last check, since the validator finds it while it is
  // open. Being declared after the dataset it is built on, it is also destroyed before it.
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateForm(*protocols, ui::rcView);
  ASSERT_NE(card, nullptr);
  // The record now names protocol 2, which passed in the table above. The refusal can therefore
  // come only from the open card of protocol 1.
  foreigner.FieldByName("КодАдмНар.").set_Value(2);
  EXPECT_EQ(RecordRefusal(validator, foreigner), refused);
}

// Pure date arithmetic, tested without the fixture and its database. The results agree with the
// limits that the execution dates of a penalty are held to above.
TEST(OneMonthLater, KeepsTheDayOrTakesTheMonthsLastDay) {
  // The day is kept where the next month has it and cut to that month's last day otherwise: 31.01
  // gives 28.02 in 2026 and 29.02 in the leap year 2024, and 31.05 gives 30.06. December moves on
  // to January of the next year.
  const struct {
    int Y, M, D, Y2, M2, D2;
  } cases[] = {{2026, 3, 5, 2026, 4, 5},
               {2026, 1, 31, 2026, 2, 28},
               {2024, 1, 31, 2024, 2, 29},
               {2025, 12, 31, 2026, 1, 31},
               {2026, 5, 31, 2026, 6, 30}};
  for (const auto& c : cases)
    EXPECT_EQ(qel::AddOneMonth(core::EncodeDate(c.Y, c.M, c.D)), core::EncodeDate(c.Y2, c.M2, c.D2)) << c.M << c.D;
}

}  // namespace
