// The unified criminal case number: its parts, the middle part by year and ГАС ПС code,
// the material types of decision kinds, and the parts kept in step with a decision being
// entered, through the middleware client on the in-process route.
#include <gtest/gtest.h>

#include "core/advice.h"
#include "core/datetime.h"
#include "dataschema/codevalue.h"
#include "dataschema/configdefaults.h"
#include "decision_session.h"
#include "qel/incidents/materialtypes.h"
#include "qel/incidents/unifiedcasenumber.h"
#include "test_main_env.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/fieldvalidator.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace {

using incidents_test::TKindRow;
using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

using ui_test::MessageOf;
// Checks the unified number from its text form up to the checks on a decision being entered. The
// first tests call the split, join and middle-part functions directly. The fixture then seeds
// decision kinds, material types and articles, and Enter builds a decision, a memory dataset with
// the three parts and a handler that links them. After that a test writes a field on either
// dataset and looks at what the handler changed on the other, or runs a validator or the article
// check over both.
constexpr const char* kNothingRaised = "<no exception>";

// The number is cut by position: 1 digit of type, 10 of the middle part and 6 of the number, 17 in
// all. Missing parts stay empty in both directions, so "3" splits into a type alone and joins back
// to "3" without padding.
TEST(UnifiedNumberParts, SplitAndJoin) {
  const struct {
    std::string number, type, middle, tail;
  } cases[] = {
      {"10900004512000123", "1", "0900004512", "000123"},
      {"", "", "", ""},
      {"3", "3", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const qel::TUnifiedNumberParts parts = qel::SplitUnifiedNumber(c.number);
    EXPECT_EQ(parts.MaterialType, c.type);
    EXPECT_EQ(parts.Middle, c.middle);
    EXPECT_EQ(parts.Number, c.tail);
    EXPECT_EQ(qel::JoinUnifiedNumber(parts), c.number);
  }
  // The number typed short is padded to six.
  EXPECT_EQ(qel::JoinUnifiedNumber({"1", "0900004512", "123"}), "10900004512000123");
}

// The middle part is the last two digits of the year and the code padded with zeros to eight: 2009
// and "4512" give "09" + "00004512". A code of eight digits fits exactly; an empty one or one of
// nine is refused, and the message names the department passed as the last argument.
TEST(UnifiedNumberParts, TheMiddlePartTakesTheYearAndTheCodeOrRefusesNamingTheDepartment) {
  EXPECT_EQ(qel::FormUnifiedNumberMiddlePart(2009, "4512", "ОП"), "0900004512");
  EXPECT_EQ(qel::FormUnifiedNumberMiddlePart(2026, "12345678", "ОП"), "2612345678");
  const std::string empty = MessageOf<qel::EGetGAS_PSCodeError>([] { qel::FormUnifiedNumberMiddlePart(2009, "", "ОП № 7"); });
  EXPECT_NE(empty.find("не указан Код подразделения в ГАС ПС для \"ОП № 7\""), std::string::npos) << empty;
  EXPECT_NE(empty.find(core::stCallToAdm), std::string::npos);
  const std::string longer =
      MessageOf<qel::EGetGAS_PSCodeError>([] { qel::FormUnifiedNumberMiddlePart(2009, "123456789", "ОП № 7"); });
  EXPECT_NE(longer.find("для \"ОП № 7\" в таблице \"Реквизиты ОВД (настройки взаимодействия))\" превышает 8 символов"),
            std::string::npos)
      << longer;
}

// The kinds differ in their groups and also in their RESH_PAR rows: kind 1 has material types 1, 2
// and 3, kind 2 has type 2 alone, and kind 3 has none.
constexpr int kCriminalKind = 1;  // group 253
constexpr int kRefusalKind = 2;   // group 254
constexpr int kBothKind = 3;      // groups 253 and 254

class UnifiedNumber : public incidents_test::DecisionSession {
 protected:
  // The default is set before the session's SetUp, so that it is in place while the session starts
  // and seeds. TearDown clears it after the session is gone, which keeps it from reaching the next
  // test.
  void SetUp() override {
    // The region's requisites are those of its territorial organ.
    dataschema::SetConfigDefault("РегТерОрган", dataschema::TCodeValue::FromHex("01").AsVariant());
    DecisionSession::SetUp();
  }
  void TearDown() override {
    DecisionSession::TearDown();
    dataschema::ClearConfigDefault("РегТерОрган");
  }
  std::vector<TKindRow> Kinds() const override {
    return {{kCriminalKind, true, false, false, {62, 65}}, {kRefusalKind, false, true, false, {62}}, {kBothKind, false, false, false, {62}}};
  }
  void SeedDecisions() override {
    // The start date 2009-06-01 is the boundary the date tests step over. Department "0101" gets a
    // usable code, and "01" gets one of nine digits so that moving a decision to it raises the
    // error.
    Exec(qel_test::UpdateSql("REK_REG", {{"НачЕдинНом", qel_test::SqlDate("2009-06-01")}}, "КодОМ", SqlCode("01")));
    Exec(InsertSql("REK_OVDR", {{"КодОМ", SqlCode("0101")}, {"КодГАС_ПС", SqlText("4512")}}));
    Exec(InsertSql("REK_OVDR", {{"КодОМ", SqlCode("01")}, {"КодГАС_ПС", SqlText("123456789")}}));
    for (const auto& [kind, group] : {std::pair{kCriminalKind, 253}, {kRefusalKind, 254}, {kBothKind, 253}, {kBothKind, 254}})
      Exec(InsertSql("GR_RESH", {{"КодРешения", SqlInt(kind)}, {"ГруппаЗап", SqlInt(group)}}));
    for (const auto& [type, name] : {std::pair{1, "Уголовное дело"}, {2, "Отказной материал"}, {3, "Иной материал"}})
      Exec(InsertSql("S_TYPMAT", {{"КодТипМат", SqlInt(type)}, {"Название", SqlText(name)}}));
    // Row 10 is article 105 part 2 with points а and б, row 11 is article 158 part 1 without
    // points. RESH_PAR refers to these keys, and 0 there means that the type needs no article.
    Exec(InsertSql("S_STPAR", {{"id_Часть_П", SqlInt(10)}, {"КодСтатьи", SqlInt(105)}, {"Часть", SqlInt(2)}, {"Пункты", SqlText("а,б")}}));
    Exec(InsertSql("S_STPAR", {{"id_Часть_П", SqlInt(11)}, {"КодСтатьи", SqlInt(158)}, {"Часть", SqlInt(1)}}));
    // Kind 1: article 105.2 for types 1 and 2, article 158.1 for type 1 only, type 3 without an article.
    for (const auto& [type, article] : {std::pair{1, 10}, {2, 10}, {1, 11}, {3, 0}})
      Exec(InsertSql("RESH_PAR", {{"КодРешения", SqlInt(kCriminalKind)}, {"КодТипМат", SqlInt(type)}, {"id_Часть_П", SqlInt(article)}}));
    for (const auto& [code, text] : {std::pair{105, "105"}, {158, "158"}})
      Exec(InsertSql("S_STAT", {{"КодСтатьи", SqlInt(code)}, {"Статья", SqlText(text)}}));
    // Algorithm 63 is added to kind 1 here, while kind 3 gets neither 63 nor 64; the popup test
    // depends on that.
    AddAlgorithm(kCriminalKind, 63);
    Exec(InsertSql("RESH_PAR", {{"КодРешения", SqlInt(kRefusalKind)}, {"КодТипМат", SqlInt(2)}, {"id_Часть_П", SqlInt(0)}}));
  }

  // A new decision of the kind on the event, its part fields and the handler keeping them.
  void Enter(int kind) {
    // The decision gets its date before the handler is created, so the handler starts on a date
    // when the unified number already applies. The year 2009 is what puts "09" into the expected
    // middle part.
    NewDecision(kind);
    decision_->FieldByName("ДатаРешен").set_Value(core::EncodeDate(2009, 12, 31));
    ui::TFieldInfoList infos;
    // The sizes 1, 10 and 6 are the lengths of the parts in the joined number and must stay in
    // step with SplitUnifiedNumber.
    for (const auto& [name, size] : {std::pair{"ЕдНомУД1", 1}, {"ЕдНомУД2", 10}, {"ЕдНомУД3", 6}}) {
      ui::TFieldInfo info;
      info.Name = name;
      info.TypeId = "STRING";
      info.Size = size;
      infos.push_back(info);
    }
    parts_ = ui::MakeMemoryDataSet(infos);
    parts_->SetDBConnection(&Connection());
    parts_->Open();
    parts_->Append();
    // Created last, when the decision has its date and the parts dataset has the record whose
    // fields the handler reads and writes.
    handler_ = new qel::TFHUnifiedCriminalCaseNumber(*decision_, *event_, *parts_);
  }
  ui::TField& Part(const char* name) { return parts_->FieldByName(name); }
  // Called again for each question, so the expectations rely on getting the controller the handler
  // has set up for this dataset and not a fresh one.
  ui::TDataSetRecordController& PartsController() { return ui::CreateRecordController(*parts_); }

  std::unique_ptr<ui::TDataSet> parts_;
  qel::TFHUnifiedCriminalCaseNumber* handler_ = nullptr;  // frees itself with the datasets
};

// Kind 1 gives six records: article 105.2 has two points under each of types 1 and 2, which makes
// four, then one for 158.1 and one for type 3 without an article.
TEST_F(UnifiedNumber, TheMaterialTypeTableAnswersByKindAndArticle) {
  auto& types = qel::TMaterialTypeByDecisionAndArticle::Of(Connection());
  // The table is one object per connection, shared through Of; building a second one directly is
  // refused.
  EXPECT_EQ(&types, &qel::TMaterialTypeByDecisionAndArticle::Of(Connection()));
  EXPECT_ANY_THROW(qel::TMaterialTypeByDecisionAndArticle second(Connection()));
  const core::Variant kind(std::int64_t{kCriminalKind});
  // One record per point of Пункты, one for 158.1 and one without an article.
  EXPECT_EQ(types.GetMatTypes(kind).size(), 6u);
  EXPECT_TRUE(types.HasMatType(kind, 3));
  EXPECT_FALSE(types.HasMatType(kind, 9));
  int type = 0;
  bool unique = true;
  // Point б of 105.2 is listed under types 1 and 2, so a type is found but is not unique, and its
  // value is not checked here. Article 158.1 is listed under type 1 alone, so there the value
  // counts.
  EXPECT_TRUE(types.TryGetMatTypeByArticle(kind, {105, 2, "б"}, type, unique));
  EXPECT_FALSE(unique);
  EXPECT_TRUE(types.TryGetMatTypeByArticle(kind, {158, 1, ""}, type, unique));
  EXPECT_TRUE(unique);
  EXPECT_EQ(type, 1);
  // Point в is not among "а,б", so the article and part alone are not enough for a match.
  EXPECT_FALSE(types.TryGetMatTypeByArticle(kind, {105, 2, "в"}, type, unique));
  // Type 1 has articles in its rows and requires one. Type 3 has a row without an article, and
  // type 9 has no row, so neither does.
  EXPECT_TRUE(types.IsArticleRequiredForMatType(kind, 1));
  EXPECT_FALSE(types.IsArticleRequiredForMatType(kind, 3));
  EXPECT_FALSE(types.IsArticleRequiredForMatType(kind, 9));
  // Article first: an article nobody names is valid for any type; a named one only for its types.
  EXPECT_TRUE(types.IsArticleValidForMatType(kind, {200, 1, ""}, 2));
  EXPECT_TRUE(types.IsArticleValidForMatType(kind, {158, 1, ""}, 1));
  EXPECT_FALSE(types.IsArticleValidForMatType(kind, {158, 1, ""}, 2));
  // Type 3 is not listed for 158.1, yet the pair is valid because type 3 needs no article.
  EXPECT_TRUE(types.IsArticleValidForMatType(kind, {158, 1, ""}, 3));
  // Type first: a type that needs no article takes any; one that needs one takes its own.
  EXPECT_TRUE(types.IsArticleValidForMatTypeByType(kind, 3, {200, 1, ""}));
  EXPECT_FALSE(types.IsArticleValidForMatTypeByType(kind, 2, {158, 1, ""}));
  EXPECT_TRUE(types.IsArticleValidForMatTypeByType(kind, 2, {105, 2, "а"}));
  // Filled once per kind: a row added later is not seen.
  Exec(InsertSql("RESH_PAR", {{"КодРешения", SqlInt(kCriminalKind)}, {"КодТипМат", SqlInt(9)}, {"id_Часть_П", SqlInt(0)}}));
  EXPECT_FALSE(types.HasMatType(kind, 9));
  // The kind is the key of the table, so a null kind raises an exception instead of answering
  // false.
  EXPECT_ANY_THROW(types.HasMatType(core::Variant::Null(), 1));
}

// The parts open in turn: the type first, and the number once a type is chosen. Choosing the type
// also fills the middle part, and changing the department afterwards forms it anew.
TEST_F(UnifiedNumber, TheMiddlePartComesFromTheYearAndTheDepartmentsCode) {
  Enter(kCriminalKind);
  EXPECT_TRUE(handler_->Applies());
  EXPECT_TRUE(PartsController().IsFieldEnabled("ЕдНомУД1"));
  EXPECT_TRUE(PartsController().IsFieldRequiredByAlg("ЕдНомУД1"));
  EXPECT_FALSE(PartsController().IsFieldEnabled("ЕдНомУД3"));
  Part("ЕдНомУД1").set_Value(core::Variant(std::string("1")));
  EXPECT_EQ(Part("ЕдНомУД2").AsString(), "0900004512");
  EXPECT_TRUE(PartsController().IsFieldEnabled("ЕдНомУД3"));
  // A criminal case: the number goes into "N уг дела", which is then the program's.
  Part("ЕдНомУД3").set_Value(core::Variant(std::string("000123")));
  EXPECT_EQ(decision_->FieldByName("N уг дела").AsInteger(), 123);
  EXPECT_FALSE(ui::CreateRecordController(*decision_).IsFieldEnabled("N уг дела"));
  // A department whose code is too long: the part is cleared and the error names it.
  const std::string message = MessageOf<qel::EGetGAS_PSCodeError>([&] {
    decision_->FieldByName("ОМПринялРеш").set_Value(dataschema::TCodeValue::FromHex("01").AsVariant());
  });
  EXPECT_NE(message.find("\"МВД по региону\""), std::string::npos) << message;
  EXPECT_TRUE(Part("ЕдНомУД2").IsNull());
  // Clearing the type clears and closes the number.
  decision_->FieldByName("ОМПринялРеш").set_Value(dataschema::TCodeValue::FromHex("0101").AsVariant());
  // The department was put back to "0101" first, so the parts found empty below are the result of
  // clearing the type and not of the refused code.
  Part("ЕдНомУД1").Clear();
  EXPECT_TRUE(Part("ЕдНомУД3").IsNull());
  EXPECT_TRUE(Part("ЕдНомУД2").IsNull());
  EXPECT_FALSE(PartsController().IsFieldEnabled("ЕдНомУД3"));
}

TEST_F(UnifiedNumber, BeforeTheStartDateTheMaterialTypeIsClosedAndCleared) {
  Enter(kCriminalKind);
  // A type is entered while the date still allows it, so that there is something to clear when the
  // date moves to 31 May. The start date itself, 1 June, already counts.
  Part("ЕдНомУД1").set_Value(core::Variant(std::string("1")));
  decision_->FieldByName("ДатаРешен").set_Value(core::EncodeDate(2009, 5, 31));
  EXPECT_FALSE(handler_->Applies());
  EXPECT_FALSE(PartsController().IsFieldEnabled("ЕдНомУД1"));
  EXPECT_FALSE(PartsController().IsFieldRequiredByAlg("ЕдНомУД1"));
  EXPECT_TRUE(Part("ЕдНомУД1").IsNull());
  EXPECT_TRUE(Part("ЕдНомУД2").IsNull());
  decision_->FieldByName("ДатаРешен").set_Value(core::EncodeDate(2009, 6, 1));
  EXPECT_TRUE(handler_->Applies());
}

TEST_F(UnifiedNumber, ARefusalNumberBecomesTheDoubleDecisionNumber) {
  Enter(kRefusalKind);
  Part("ЕдНомУД1").set_Value(core::Variant(std::string("2")));
  // The six-digit part loses its leading zeros, so "000042" becomes the 42 before the slash. While
  // the number comes from the parts, "N решения" is closed to the user.
  Part("ЕдНомУД3").set_Value(core::Variant(std::string("000042")));
  EXPECT_EQ(decision_->FieldByName("N решения").AsString(), "42/1234");
  EXPECT_FALSE(ui::CreateRecordController(*decision_).IsFieldEnabled("N решения"));
  // Without the number part the decision number is the user's again. The material type is still
  // entered, and the number kind stays 2.
  Part("ЕдНомУД3").Clear();
  EXPECT_TRUE(ui::CreateRecordController(*decision_).IsFieldEnabled("N решения"));
  EXPECT_EQ(handler_->NumberKind(), 2);
}

TEST_F(UnifiedNumber, ThePartsAreChecked) {
  Enter(kRefusalKind);
  ui::TDataSetRecordController& controller = PartsController();
  // The validator reads the decision kind from this row, so the cursor must stand on kind 2 before
  // the fields are checked.
  auto kindRow = ui::CreateDataSet(Connection(), "S_RESH");
  kindRow->Open();
  while (kindRow->FieldByName("КодРешения").AsInteger() != kRefusalKind) kindRow->Next();
  ui::CreateValidator<qel::TFVUnifiedCriminalCaseNumberVirtualFields>(controller, *decision_, *kindRow);
  // Writes the value and validates that one field. An accepted value raises nothing, and MessageOf
  // then returns the text held in kNothingRaised.
  const auto refusal = [&](const char* field, const std::string& value) {
    Part(field).set_Value(core::Variant(value));
    return MessageOf<ui::EAbortValidation>([&] { controller.ValidateField(Part(field)); });
  };
  // "7" is not a seeded type and "x" is not a number; both get the same message. Type 1 below does
  // exist, but kind 2 has type 2 alone, so the refusal names the type and the decision.
  EXPECT_EQ(refusal("ЕдНомУД1", "7"), qel::SWrongMaterialType);
  EXPECT_EQ(refusal("ЕдНомУД1", "x"), qel::SWrongMaterialType);
  EXPECT_EQ(refusal("ЕдНомУД1", "1"), "Тип материала 1 - Уголовное дело не может быть указан при принятии решения Решение 2.");
  EXPECT_EQ(refusal("ЕдНомУД1", "2"), kNothingRaised);
  // The type "2" accepted just before stays in the record, which is why these messages speak of a
  // refusal material. Six zeros count as a number not entered.
  EXPECT_EQ(refusal("ЕдНомУД3", "000000"), "Указан тип материала, но не указана часть единого номера: номер отказного материала.");
  EXPECT_EQ(refusal("ЕдНомУД3", "12a"), "Номер отказного материала должен содержать только цифры.");
  EXPECT_EQ(refusal("ЕдНомУД3", "000042"), kNothingRaised);
}

TEST_F(UnifiedNumber, TheArticleMustMatchTheMaterialType) {
  Enter(kCriminalKind);
  // The row is opened and not moved, so the check works with the first decision kind; the expected
  // messages are those of kind 1.
  auto kindRow = ui::CreateDataSet(Connection(), "S_RESH");
  kindRow->Open();
  auto* correspondence =
      new qel::TRCHMaterialTypeAndArticleCorrespondence(ui::CreateRecordController(*decision_), *kindRow, *parts_);
  // The wording depends on how many types fit the article. 105.2 а fits types 1 and 2, so a number
  // is asked for without naming a type; 158.1 fits type 1 alone, so that type is named. 105.2 в is
  // in no row, but type 1 requires an article of its own, hence the refusal. Article 200 is in no
  // row and no type is entered, so nothing is compared.
  const struct {
    int article, part;
    const char* points;
    const char* type;
    std::string message;
  } cases[] = {
      {105, 2, "а", "", "Для статьи 105 ч.2 п.а УК должен быть указан единый номер."},
      {158, 1, "", "",
       "Указанная Вами статья 158 ч.1 УК должна соответствовать типу материала Уголовное дело. Необходимо указать единый "
       "номер."},
      {158, 1, "", "2",
       "Указанная Вами статья 158 ч.1 УК должна соответствовать типу материала Уголовное дело.Однако, в едином номере "
       "указан тип материала Отказной материал."},
      {105, 2, "в", "1", "Указанная Вами статья 105 ч.2 п.в УК не соответствует типу материала Уголовное дело."},
      {0, 0, "", "1", "При указании единого номера необходимо указать основание решения - статью УК."},
      {0, 0, "", "3", ""},
      {158, 1, "", "1", ""},
      {200, 1, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Article 0 stands for an empty field, not for an article with that number.
    if (c.article == 0)
      decision_->FieldByName("КодСтатьи").Clear();
    else
      decision_->FieldByName("КодСтатьи").set_Value(c.article);
    decision_->FieldByName("Часть").set_Value(c.part);
    decision_->FieldByName("Пункты").set_Value(core::Variant(std::string(c.points)));
    parts_->FieldByName("ЕдНомУД1").set_Value(core::Variant(std::string(c.type)));
    EXPECT_EQ(correspondence->Check(), c.message);
  }
  // Before the start date nothing is compared.
  decision_->FieldByName("КодСтатьи").set_Value(158);
  // With article 158 part 1 and no type this would be the second case of the table, a refusal. The
  // date before 2009-06-01 is what makes the answer empty.
  decision_->FieldByName("ДатаРешен").set_Value(core::EncodeDate(2009, 5, 1));
  EXPECT_EQ(correspondence->Check(), "");
}

TEST_F(UnifiedNumber, AKindWithNeitherArticleAlgorithmShowsThePopupAndPasses) {
  Enter(kBothKind);
  auto kindRow = ui::CreateDataSet(Connection(), "S_RESH");
  kindRow->Open();
  while (kindRow->FieldByName("КодРешения").AsInteger() != kBothKind) kindRow->Next();
  auto* correspondence =
      new qel::TRCHMaterialTypeAndArticleCorrespondence(ui::CreateRecordController(*decision_), *kindRow, *parts_);
  // The popup is announced before Check shows it. It does not block the decision: Check returns an
  // empty text even though an article is set.
  port_->Expect(ui::TPromptKind::Popup,
                "Для решения \"Решение 3\" ожидается алгоритм 63 или 64. Не задан ни один из них или заданы оба.");
  decision_->FieldByName("КодСтатьи").set_Value(158);
  EXPECT_EQ(correspondence->Check(), "");
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
