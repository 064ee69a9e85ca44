// The control file of a wanted person: the end fields follow the end date and stay locked
// while a court decision of the ending group lies on an appeal of the file; a cause of the
// search that needs a description refuses an empty one; the file number takes no signs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/datetime.h"
#include "object_card_session.h"
#include "qel/objects/controlfilecard.h"
#include "qel_fixture.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

class ControlFileCard : public qel_test::ObjectCardSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Decision 01 belongs to the ending group 273, decision 02 to another.
    Exec(InsertSql("GRSPR041", {{"РешСуда", SqlCode("01")}, {"ГруппаЗап", SqlInt(273)}}));
    Exec(InsertSql("GRSPR041", {{"РешСуда", SqlCode("02")}, {"ГруппаЗап", SqlInt(100)}}));
    Exec(InsertSql("LC_P_SUD", {{"КодСудим.", SqlInt(11)}, {"РешСуда", SqlCode("01")}}));
    Exec(InsertSql("LC_P_SUD", {{"КодСудим.", SqlInt(12)}, {"РешСуда", SqlCode("02")}}));
    // File 1 has an appeal decided in the ending group, file 2 one decided otherwise, file 3 none.
    for (int file : {1, 2, 3}) Exec(InsertSql("KND", {{"id_KND", SqlInt(file)}, {"КодОМ", SqlCode("0101")}}));
    Exec(InsertSql("APPEAL_SUD", {{"id_APPEAL", SqlInt(1)}, {"КодСудим.", SqlInt(11)}, {"id_KND", SqlInt(1)}}));
    Exec(InsertSql("APPEAL_SUD", {{"id_APPEAL", SqlInt(2)}, {"КодСудим.", SqlInt(12)}, {"id_KND", SqlInt(2)}}));
    // Cause 1 needs a description, cause 2 does not; cause 9 has no row.
    Exec(InsertSql("S_KNDCAUSE",
                   {{"КодПричиныКНД", SqlInt(1)}, {"Название", SqlText("причина")}, {"ОбязОснов", SqlInt(1)}}));
    Exec(InsertSql("S_KNDCAUSE",
                   {{"КодПричиныКНД", SqlInt(2)}, {"Название", SqlText("причина")}, {"ОбязОснов", SqlInt(0)}}));
  }
  void OpenFile(std::int64_t file) {
    rows_ = ui::CreateDataSet(Connection(), "KND");
    rows_->Open();
    for (rows_->First(); !rows_->Eof(); rows_->Next())
      if (rows_->FieldByName("id_KND").AsInteger() == file) break;
    ASSERT_FALSE(rows_->Eof()) << file;
    rows_->Edit();
    card_ = ui::CreateFormByCommand(*rows_, nullptr, "", ui::rcModify);
    ASSERT_NE(card_, nullptr);
  }
  ui::TField& Field(const char* name) { return rows_->FieldByName(name); }
  // "D" end date, "B" who ended it, "R" the reason: the end fields enabled.
  std::string EnabledEndFields() {
    const ui::TDataSetRecordController& controller = *ui::GetRecordController(rows_.get());
    std::string enabled;
    if (controller.IsFieldEnabled("ДатаПрекр.")) enabled += "D";
    if (controller.IsFieldEnabled("Прекратил")) enabled += "B";
    if (controller.IsFieldEnabled("ПричинаПрекращ")) enabled += "R";
    return enabled;
  }
  // The description's refusal text; "" when it is accepted.
  std::string DescriptionRefusal(int cause, const char* description) {
    if (cause)
      Field("КодПричиныКНД").set_Value(core::Variant(cause));
    else
      Field("КодПричиныКНД").Clear();
    if (*description)
      Field("Причина").set_Value(core::Variant(description));
    else
      Field("Причина").Clear();
    try {
      ui::GetRecordController(rows_.get())->ValidateField(Field("Причина"));
    } catch (const ui::EAbortValidation& refused) {
      return refused.what();
    }
    return {};
  }
};

TEST_F(ControlFileCard, TheEndFieldsFollowTheEndDateUnlessACourtDecisionEndsTheFile) {
  struct Case {
    std::int64_t file;
    const char* withoutDate;
    const char* withDate;
  };
  const Case cases[] = {
      {1, "", ""},      // an appeal decided in the ending group: all three locked
      {2, "D", "DBR"},  // decided in another group
      {3, "D", "DBR"},  // no appeal
  };
  for (const Case& c : cases) {
    OpenFile(c.file);
    if (!card_) return;
    EXPECT_EQ(EnabledEndFields(), c.withoutDate) << c.file;
    Field("ДатаПрекр.").set_Value(core::Variant(core::EncodeDate(2026, 3, 10)));
    EXPECT_EQ(EnabledEndFields(), c.withDate) << c.file;
    card_.reset();
    rows_.reset();
  }
  // A new file has no appeal yet.
  OpenNewCard("KND");
  EXPECT_EQ(EnabledEndFields(), "D");
}

TEST_F(ControlFileCard, ACauseThatNeedsADescriptionRefusesAnEmptyOne) {
  OpenFile(3);
  ASSERT_NE(card_, nullptr);
  struct Case {
    int cause;
    const char* description;
    bool refused;
  };
  const Case cases[] = {{1, "", true}, {1, "ушёл из дома", false}, {2, "", false}, {9, "", false}, {0, "", false}};
  for (const Case& c : cases)
    EXPECT_EQ(DescriptionRefusal(c.cause, c.description),
              c.refused ? qel::SControlFileCauseNeedsDescription : std::string())
        << c.cause << " " << c.description;
}

TEST_F(ControlFileCard, TheFileNumberTakesDigitsButNoSigns) {
  OpenNewCard("KND");
  ASSERT_NE(card_, nullptr);
  EXPECT_EQ(Field("Номер КНД").ValidChars, "0123456789");
  // Another number field of the card keeps its signs.
  EXPECT_EQ(Field("КодПричиныКНД").ValidChars, "+-0123456789");
}

}  // namespace
