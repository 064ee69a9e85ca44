// The two corrections a pseudonym's dismissal asks for: from the pseudonym card (its covers
// and its information must not run past the dismissal) and from the operative-information
// card (its pseudonyms must not be dismissed before the receipt).
#include <memory>
#include <string>

#include "core/events.h"
#include "qel/core/correctrecords.h"
#include "qel/incidents/pseudonymcards.h"
#include "sqlmodel/fluent.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"

namespace qel {

namespace {

using namespace stmtree;

constexpr const char* fPsdKey = "КодПсевд";
constexpr const char* fPsdDismissal = "ДатаУвольн";

// The field's value is given an explicit SQL type here and in PsdCode, so both sides of the
// comparisons below are typed the same way in every query.
IColumnExpressionPtr PsdDate(const ui::TField& field) { return Value(field.get_Value(), "DATE"); }
IColumnExpressionPtr PsdCode(const ui::TField& field) { return Value(field.get_Value(), "LARGEINT"); }

// The records of select are corrected, or the user gives up and the operation ends silently.
void CorrectOrAbort(ui::TDravoConnection& connection, const ISelectPtr& select, const char* message,
                    core::TWBaseClass* owner) {
  // The exception means that code after a call runs only when the correction succeeded. In
  // DoValidateRecord the O_INFO check is therefore not reached if the user gives up on the covers.
  if (!AskForCorrectRecords(connection, select, message, owner)) throw ui::EAbort();
}

}  // namespace

// ---- the pseudonym card

void TFVDismissDate::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  ui::tCommonViewEditForm* form = form_.Get();
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  const ui::TField& pseudonym = dataSet.FieldByName(fPsdKey);
  const ui::TField& dismissal = dataSet.FieldByName(fPsdDismissal);
  // Without a dismissal date there is nothing to run past, and without a key no row can refer to
  // this pseudonym, so neither query is made.
  if (!form || !connection || pseudonym.IsNull() || dismissal.IsNull()) return;
  // Open-ended covers need their own IsNull branch, because an SQL comparison with NULL is never
  // true. For a dismissal on 10 May, an end of 11 May and an empty end are both selected, while an
  // end equal to the dismissal is not.
  CorrectOrAbort(*connection,
                 QuerySelect()
                     ->Column(SAsterisk("c"))
                     ->From("PSVD_COV", "c")
                     ->Where(And({Compare(QRName("c", "КодПсевдн"), coEqual, PsdCode(pseudonym)),
                                  Or({IsNull(QRName("c", "ДатаОконч.")),
                                      Compare(QRName("c", "ДатаОконч."), coGreat, PsdDate(dismissal))})})),
                 SPseudonymUnfinishedCovers, form);
  // An information row can refer to the pseudonym through either of two columns, so both are
  // compared. Rows with an empty receipt date drop out of the comparison and are not offered for
  // correction.
  CorrectOrAbort(*connection,
                 QuerySelect()
                     ->Column(SAsterisk("i"))
                     ->From("O_INFO", "i")
                     ->Where(And({Or({Compare(QRName("i", "КодПсевдн"), coEqual, PsdCode(pseudonym)),
                                      Compare(QRName("i", "ПолучЧерез"), coEqual, PsdCode(pseudonym))}),
                                  Compare(QRName("i", "ДатаПолуч."), coGreat, PsdDate(dismissal))})),
                 SPseudonymDismissedBeforeOperInfo, form);
}

// ---- the operative-information card

TFHPseudonymDischargeDate::TFHPseudonymDischargeDate(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form), dataSet_(form.DataSet()) {
  // The dataset may be missing, in which case nothing is installed. The destructor asks dataSet_
  // again and removes the handler by the same object and method pair.
  if (ui::TDataSet* data = dataSet_.Get())
    core::InstallEventHandler(data, ui::evDataSetBeforePost,
                              core::EventMethod(this, &TFHPseudonymDischargeDate::OnBeforePost));
}

TFHPseudonymDischargeDate::~TFHPseudonymDischargeDate() {
  // Without this removal the dataset could call OnBeforePost on a destroyed handler.
  if (ui::TDataSet* data = dataSet_.Get())
    core::RemoveEventHandler(data, ui::evDataSetBeforePost,
                             core::EventMethod(this, &TFHPseudonymDischargeDate::OnBeforePost));
}

void TFHPseudonymDischargeDate::OnBeforePost(core::TComEvent& event) {
  // The other handlers go first, so the fields read below hold any values they set before the
  // post.
  core::PassEvent(event);
  ui::TDataSet* data = dataSet_.Get();
  ui::TDravoConnection* connection = data ? data->GetDBConnection() : nullptr;
  if (!connection) return;
  const ui::TField& receipt = data->FieldByName("ДатаПолуч.");
  // Holds one condition for each filled pseudonym column, so at most two. If both are empty the
  // method returns before Or is given an empty list.
  TPredicateArray pseudonyms;
  for (const char* name : {"КодПсевдн", "ПолучЧерез"})
    if (const ui::TField& field = data->FieldByName(name); !field.IsNull())
      pseudonyms.push_back(Compare(QRName("p", fPsdKey), coEqual, PsdCode(field)));
  if (receipt.IsNull() || pseudonyms.empty()) return;
  // A receipt on 12 May selects a pseudonym dismissed on 10 May; equal dates pass, and a pseudonym
  // with no dismissal is left out. Giving up throws out of the before-post event, which stops the
  // record from being posted.
  CorrectOrAbort(*connection,
                 QuerySelect()
                     ->Column(SAsterisk("p"))
                     ->From("SO_PSEVD", "p")
                     ->Where(And({Or(pseudonyms), Not(IsNull(QRName("p", fPsdDismissal))),
                                  Compare(QRName("p", fPsdDismissal), coLess, PsdDate(receipt))})),
                 SOperInfoAfterPseudonymDismissal, &Form());
}

}  // namespace qel
