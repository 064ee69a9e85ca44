#include "qel/objects/liberdocumentcard.h"

#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

namespace {

constexpr const char* kDocument = "КодДокум";
constexpr const char* kSeries = "СерияСправ";
constexpr const char* kNumber = "N справки";
constexpr const char* kSeriesLock = "D6Q6S2FJW";
constexpr const char* kNumberLock = "JX6O1I2PO";

void ClearField(ui::TField& field) {
  if (!field.IsNull()) field.Clear();
}

// An empty series or number of the document clears the certificate's (the stored empty
// value of a text is a blank, which IsNull reads as empty).
void CopyField(ui::TField& target, const ui::TField& source) {
  if (source.IsNull())
    ClearField(target);
  else
    target.set_Value(source.get_Value());
}

}  // namespace

THFLiberDocument::THFLiberDocument(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
  core::CloseSelf(this, &form);
  ui::TDataSet* data = GetDataSet();
  if (!data) return;
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *data, kDocument, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& document, const core::Variant&, ui::TFieldValueChangeKind kind) {
        if (kind == ui::fvcEdited) CopyCertificate(document.DataSet());
        LockCertificate(!document.IsNull());
      });
  // The record the card opens on is locked at once, not only after a first change.
  if (data->Active() && !data->IsEmpty()) LockCertificate(!data->FieldByName(kDocument).IsNull());
}

void THFLiberDocument::CopyCertificate(ui::TDataSet& release) {
  const ui::TField& document = release.FieldByName(kDocument);
  if (document.IsNull()) {
    ClearField(release.FieldByName(kSeries));
    ClearField(release.FieldByName(kNumber));
    return;
  }
  ui::TDravoConnection* connection = GetConnection();
  if (!connection) return;
  std::unique_ptr<ui::TDataSet> source =
      ui::CreateDataSetSelector(*connection, "O_DOC", {"Серия", "N докум"}, {{kDocument, document.get_Value()}});
  if (source->IsEmpty()) return;
  CopyField(release.FieldByName(kSeries), source->FieldByName("Серия"));
  CopyField(release.FieldByName(kNumber), source->FieldByName("N докум"));
}

void THFLiberDocument::LockCertificate(bool locked) {
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!controller) return;
  controller->SetFieldEnabled(this, kSeriesLock, kSeries, !locked);
  controller->SetFieldEnabled(this, kNumberLock, kNumber, !locked);
}

void InstallFormHandlers_LiberDocument(ui::tCommonViewEditForm& form) { new THFLiberDocument(form); }

}  // namespace qel
