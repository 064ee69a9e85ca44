/*
 * Fills the series and number of a certificate from the document chosen for it and keeps these two
 * fields locked while a document is linked. One notifier on the document field drives both steps:
 * copying follows an edit only, while the lock is set again for each record the card moves to.
 */
#include "qel/objects/liberdocumentcard.h"

#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

namespace {

constexpr const char* kLiberDocument = "КодДокум";
constexpr const char* kLiberSeries = "СерияСправ";
constexpr const char* kLiberNumber = "N справки";
constexpr const char* kLiberSeriesLock = "D6Q6S2FJW";
constexpr const char* kLiberNumberLock = "JX6O1I2PO";

// An already empty field is left untouched, so the record gets no needless change.
void ClearCertificateField(ui::TField& field) {
  if (!field.IsNull()) field.Clear();
}

// An empty series or number of the document clears the certificate's (the stored empty
// value of a text is a blank, which IsNull reads as empty).
void CopyCertificateField(ui::TField& target, const ui::TField& source) {
  if (source.IsNull())
    ClearCertificateField(target);
  else
    target.set_Value(source.get_Value());
}

}  // namespace

THFLiberDocument::THFLiberDocument(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
  core::CloseSelf(this, &form);
  ui::TDataSet* data = GetDataSet();
  if (!data) return;
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *data, kLiberDocument, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& document, const core::Variant&, ui::TFieldValueChangeKind kind) {
        // Moving to another record must not overwrite its stored series and number, so the copy is
        // made only when the user changes the document.
        if (kind == ui::fvcEdited) CopyCertificate(document.DataSet());
        LockCertificate(!document.IsNull());
      });
  // The record the card opens on is locked at once, not only after a first change.
  if (data->Active() && !data->IsEmpty()) LockCertificate(!data->FieldByName(kLiberDocument).IsNull());
}

void THFLiberDocument::CopyCertificate(ui::TDataSet& release) {
  const ui::TField& document = release.FieldByName(kLiberDocument);
  // Taking the document away also empties the values that belong to it.
  if (document.IsNull()) {
    ClearCertificateField(release.FieldByName(kLiberSeries));
    ClearCertificateField(release.FieldByName(kLiberNumber));
    return;
  }
  ui::TDravoConnection* connection = GetConnection();
  if (!connection) return;
  std::unique_ptr<ui::TDataSet> source =
      ui::CreateDataSetSelector(*connection, "O_DOC", {"Серия", "N докум"}, {{kLiberDocument, document.get_Value()}});
  // When the document is not found in O_DOC, the present values stay.
  if (source->IsEmpty()) return;
  // The names differ on the two sides: Серия goes to СерияСправ and N докум to N справки.
  CopyCertificateField(release.FieldByName(kLiberSeries), source->FieldByName("Серия"));
  CopyCertificateField(release.FieldByName(kLiberNumber), source->FieldByName("N докум"));
}

// The controller takes an enabled flag, so locked is inverted. Each field has its own lock name,
// and the same name is used for locking and unlocking.
void THFLiberDocument::LockCertificate(bool locked) {
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!controller) return;
  controller->SetFieldEnabled(this, kLiberSeriesLock, kLiberSeries, !locked);
  controller->SetFieldEnabled(this, kLiberNumberLock, kLiberNumber, !locked);
}

void InstallFormHandlers_LiberDocument(ui::tCommonViewEditForm& form) { new THFLiberDocument(form); }

}  // namespace qel
