/*
 * Narrows the photo and appearance choices of a card to the object that another open card stands
 * on. The installer looks for that context card and, when there is one, creates a handler that
 * puts a parameterised request on each choice it finds. Changes in the context card's object then
 * refill the parameter through Bind, so the requests themselves are built only once.
 */
#include "qel/objects/appearancephotocard.h"

#include "core/casefold.h"
#include "core/events.h"
#include "qel/objects/objectfilecards.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/layout.h"
#include "ui/objectchoice.h"

namespace qel {

namespace {

using namespace stmtree;

constexpr const char* kAppearanceObject = "КодОбъекта";
constexpr const char* kAppearancePhotoChoiceForm = "WithFrame";

}  // namespace

// The table list is an order of preference: all open cards are tried for the first name before the
// second is looked at, and among cards of one table the last in OpenCards wins. With cards
// OB_P_VN, OB_PHOTO open in that order and the list {OB_P_VN, OB_PHOTO}, the OB_P_VN card is
// returned although the other comes later. Null means that no such card is open.
ui::tCommonViewEditForm* FindContextCard(const ui::tCommonViewEditForm& form, const std::vector<std::string>& tables) {
  const std::vector<ui::tCommonViewEditForm*> cards = ui::OpenCards();
  for (const std::string& table : tables)
    for (auto it = cards.rbegin(); it != cards.rend(); ++it)
      if (*it != &form && (*it)->DataSet() && core::SameText(SatelliteCardTable(*(*it)->DataSet()), table)) return *it;
  return nullptr;
}

TFHAppearancePhotoChoice::TFHAppearancePhotoChoice(ui::tCommonViewEditForm& form, ui::tCommonViewEditForm& context)
    : TCommonViewEditFormHandler(form), context_(context.DataSet()) {
  core::CloseSelf(this, &form);
  if (auto* photo = dynamic_cast<ui::TDBObjectChoice*>(form.FindEditFrame("Код фото"))) {
    photo->BrowserFormId = kAppearancePhotoChoiceForm;
    choices_.push_back({photo, kAppearancePhotoRequest});
  }
  if (auto* appearance = dynamic_cast<ui::TDBObjectChoice*>(form.FindEditFrame("КодВнешн")))
    choices_.push_back({appearance, kAppearanceRequest});
  // The parameter starts as a typed Null; Bind supplies the value.
  for (auto& [choice, request] : choices_)
    choice->SetRequest(request, Compare(QRName(ui::kLayoutTableAlias, kAppearanceObject), coEqual,
                                        Parameter(kAppearanceContextParam, Value(core::Variant::Null(), "LARGEINT"))));
  if (ui::TDataSet* data = context_.Get())
    new ui::TFHDataSetFieldValueChangeNotifier(*this, *data, kAppearanceObject,
                                               ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
                                               [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                                 Bind();
                                               });
  // The notifier reports later changes only, so the present object is bound here.
  Bind();
}

// The requests take the object the context card stands on now.
void TFHAppearancePhotoChoice::Bind() {
  ui::TDataSet* data = context_.Get();
  // A closed or empty dataset has no record to read, hence Null.
  const core::Variant object =
      data && data->Active() && !data->IsEmpty() ? data->FieldByName(kAppearanceObject).get_Value() : core::Variant::Null();
  for (auto& [choice, request] : choices_) choice->SetRequestParam(request, kAppearanceContextParam, object);
}

void InstallFormHandlers_VN_PHOTO(ui::tCommonViewEditForm& form) {
  if (ui::tCommonViewEditForm* context = FindContextCard(form, {"OB_P_VN", "OB_PHOTO"}))
    new TFHAppearancePhotoChoice(form, *context);
}

}  // namespace qel
