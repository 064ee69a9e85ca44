// The end of a pseudonym's cover against the pseudonym's dismissal, checked on a new
// cover record over a real database.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/datetime.h"
#include "qel/incidents/pseudonymcards.h"
#include "crimepolice_session.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;

// Seeds one pseudonym without a dismissal date and one dismissed on 2026-02-10, then puts new
// PSVD_COV records through the record controller's final check and hands back the text of the
// refusal. The derived fixture leaves the dictionary unadjusted, so the same rows run without the
// check. A test has to open the dataset and create its controller before it calls PcvRefusal,
// which looks the controller up from the dataset.
class PseudonymCover : public qel_test::CrimePoliceSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("SO_PSEVD", {{"КодПсевд", SqlInt(1)}}));                                          // serving
    Exec(InsertSql("SO_PSEVD", {{"КодПсевд", SqlInt(2)}, {"ДатаУвольн", SqlDate("2026-02-10")}}));  // dismissed
  }
  // The refusal of the final check of a new cover, "" when accepted.
  std::string PcvRefusal(ui::TDataSet& covers, std::int64_t pseudonym, const core::Variant& end) {
    covers.Append();
    covers.FieldByName("КодПсевдн").set_Value(core::Variant(pseudonym));
    covers.FieldByName("КодОбъекта").set_Value(core::Variant(std::int64_t{900}));
    covers.FieldByName("ДатаОконч.").set_Value(end);
    std::string refusal;
    try {
      // Runs the final check alone: the record is never posted, so no cover row is left behind for
      // the next case.
      ui::GetRecordController(&covers)->ValidateRecord();
    } catch (const ui::EAbortValidation& error) {
      refusal = error.what();
    }
    // Reached after a refusal too, because the exception is caught above. It drops the appended
    // record, so the next call can append again on the same dataset.
    covers.Cancel();
    return refusal;
  }
};

// The same rows in a database without the criminal-police addition: no edition, no check.
class PseudonymCoverWithoutEdition : public PseudonymCover {
 protected:
  void AdjustDictionary(nlohmann::json&) const override {}
};

TEST_F(PseudonymCover, ACoverOfADismissedPseudonymEndsNoLaterThanTheDismissal) {
  std::unique_ptr<ui::TDataSet> covers = ui::CreateDataSet(Connection(), "PSVD_COV");
  covers->Open();
  ui::CreateRecordController(*covers);
  const core::Variant none = core::Variant::Null();
  struct {
    const char* Name;
    std::int64_t Pseudonym;
    core::Variant End;
    bool Refused;
  } const cases[] = {
      {"serving, no end", 1, none, false},
      {"dismissed, no end", 2, none, true},
      {"dismissed, ends on the dismissal day", 2, core::Variant::FromDateTime(core::EncodeDate(2026, 2, 10)), false},
      {"dismissed, ends a day later", 2, core::Variant::FromDateTime(core::EncodeDate(2026, 2, 11)), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The day itself is the boundary: an end on 2026-02-10 passes and 2026-02-11 is refused. A
    // null end counts as later than any dismissal, yet passes for pseudonym 1, who has none.
    EXPECT_EQ(PcvRefusal(*covers, c.Pseudonym, c.End), c.Refused ? qel::SCoverEndAfterDismissal : "");
  }
}

TEST_F(PseudonymCoverWithoutEdition, ACoverOfADismissedPseudonymIsNotChecked) {
  std::unique_ptr<ui::TDataSet> covers = ui::CreateDataSet(Connection(), "PSVD_COV");
  covers->Open();
  ui::CreateRecordController(*covers);
  // Pseudonym 2 with a null end is refused in the test above, so an empty answer here ties the
  // check to the dictionary adjustment.
  EXPECT_EQ(PcvRefusal(*covers, 2, core::Variant::Null()), "");
}

}  // namespace
