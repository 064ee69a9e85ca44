/*
 * Shows or hides the photo section list of a card according to the object category in its current
 * record. The installer creates the handler only on a form that holds that list. The constructor
 * subscribes to edits of the category field and to the record controller's prepare event, and both
 * lead to Update. Update works out the visibility afresh from the dataset each time, so no earlier
 * result has to be kept in step.
 */
#include "qel/objects/sectionvnphoto.h"

#include <algorithm>

#include "core/events.h"
#include "qel/core/photocategories.h"
#include "qel/objects/objectfilecards.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

constexpr const char* kVnPhotoSectionList = "SectionList_279FRG6O1";
constexpr const char* kVnPhotoCategoryFrame = "DBEditFrame_ObjectCategory";

}  // namespace

TFHSection_VN_PHOTO::TFHSection_VN_PHOTO(ui::tCommonViewEditForm& form, ui::TComponent& sections)
    : TCommonViewEditFormHandler(form), sections_(&sections), category_(&CardEditFrame(form, kVnPhotoCategoryFrame)) {
  core::CloseSelf(this, &form);
  if (ui::TDataSet* categories = ui::EditFrameDataSet(*category_.Get()))
    new ui::TFHDataSetFieldValueChangeNotifier(*this, *categories, category_.Get()->FieldName,
                                               ui::FieldChangeKinds({ui::fvcEdited}),
                                               [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                                 Update();
                                               });
  // The notifier above reports edits only; a card that turns to another record is covered by the
  // prepare event.
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord, core::EventMethod(this, &TFHSection_VN_PHOTO::OnPrepareRecord));
  Update();
}

void TFHSection_VN_PHOTO::OnPrepareRecord(core::TComEvent& event) {
  // Passed on first, so that the category is read after the other handlers have had their turn at
  // the record.
  core::PassEvent(event);
  Update();
}

void TFHSection_VN_PHOTO::Update() {
  ui::TComponent* sections = sections_.Get();
  ui::TDBEditFrame* frame = category_.Get();
  if (!sections || !frame) return;
  ui::TDataSet* categories = ui::EditFrameDataSet(*frame);
  ui::TField* field = categories && categories->Active() ? categories->FindField(frame->FieldName) : nullptr;
  // Hidden is the starting point: a closed dataset, a missing field and a null category all leave
  // the sections invisible.
  bool visible = false;
  if (field && !field->IsNull()) {
    const std::vector<int> shown = ObjectCategoriesForPhoto();
    visible = std::find(shown.begin(), shown.end(), static_cast<int>(field->AsInteger())) != shown.end();
  }
  sections->Visible = visible;
}

void InstallHandler_Section_VN_PHOTO(ui::tCommonViewEditForm& form) {
  if (ui::TComponent* sections = form.FindComponent(kVnPhotoSectionList)) new TFHSection_VN_PHOTO(form, *sections);
}

}  // namespace qel
