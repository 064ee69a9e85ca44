#include "qel/objects/objectfilecards.h"

#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

// What an earlier compression of the picture left; a new picture makes it wrong.
const char* const kCompressionFields[] = {"ДатаСжатия", "ВремяСжатия", "Качество", "ОграничРаз", "id_damag"};

}  // namespace

TFHClearCompressionDataFields::TFHClearCompressionDataFields(ui::tCommonViewEditForm& form)
    : TCommonViewEditFormHandler(form) {
  core::CloseSelf(this, &form);
  ui::TDataSet* data = GetDataSet();
  if (!data) return;
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *data, "Binary", ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) {
        ui::TDataSet& photo = field.DataSet();
        // A new record has no compression data yet; the controller's option lets a card
        // clear them outside edit state too.
        ui::TDataSetRecordController* controller = GetRecordController();
        if (photo.State() != ui::dsEdit && !(controller && controller->Option())) return;
        for (const char* name : kCompressionFields)
          if (ui::TField* f = photo.FindField(name); f && !f->IsNull()) f->Clear();
      });
}

}  // namespace qel
