/*
 * Lets a card edit up to four house-number modifiers, each a type with a value, through a virtual
 * dataset whose pairs of fields stand for rows of a modifier table. Loading spreads the stored
 * rows over the pairs. Each edit of a pair then rebuilds the card's composite text and leaves the
 * typed pairs as a list in an attribute of the card's dataset; on the way back to the card the
 * validator checks the pairs and the list is built again. InstallHouseNumberModifiers has to run
 * first, because the handlers take the dataset and the validator it sets up.
 */
#include "qel/objects/housenumbermodifiercard.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/housenumbermodifierlist.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/objectchoice.h"
#include "ui/tablebrowser.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

// The position in this array is the slot, and the loops over the pairs follow its order. The first
// pair's names also serve as column names when the modifier table is read, so they cannot be
// renamed on the form's side alone.
const THouseNumberModifierPairNames nmHouseNumberModifiers[4] = {
    {"ТипМодфДом", "Модификат"}, {"ТипМодфДом2", "Модификат2"}, {"ТипМодфДом3", "Модификат3"}, {"ТипМодфДом4", "Модификат4"}};

const char* const SModifierTypeMissing = "Если указано значение модификатора, необходимо указать и его тип.";
const char* const SModifierTypeTwice = "В %s не должно быть нескольких модификаторов одного типа.";
const char* const SModifierValueMissing = "Если указан тип модификатора, необходимо указать и его значение.";

namespace {

// The attribute of the card's dataset that carries the typed pairs. SetCompositeModifier and
// SetFromVirtualFields both write the whole list, so the later write replaces the earlier one.
const char* const kAttrModifierList = "H7ORHYIIK";
const char* const kSelfAttr = "I5MXQZU7I";
const char* const kModifiersLink = "VFLink_Modifiers";

// The pairs of the virtual dataset that are not wholly empty, in slot order.
THouseNumberModifiers CollectPairs(const ui::TDataSet& modifiers, bool typedOnly) {
  THouseNumberModifiers list;
  for (const auto& pair : nmHouseNumberModifiers) {
    const ui::TField& type = modifiers.FieldByName(pair.Type);
    const ui::TField& value = modifiers.FieldByName(pair.Value);
    // A value without a type is kept only when typedOnly is false, and then gets type 0. For the
    // pairs (5, "2"), (null, "A"), (7, null), (null, null) the typed list is {5, "2"}, {7, ""},
    // while the full list also has {0, "A"} between them.
    if (type.IsNull() && (typedOnly || value.IsNull())) continue;
    list.push_back({type.IsNull() ? 0 : type.AsInteger(), value.IsNull() ? std::string() : value.AsString()});
  }
  return list;
}

// The four pairs over the modifier rows of the card's record.
class TVFHHouseNumberModifiers : public ui::TVirtualFieldsHandler {
 public:
  // The dataset is held by a safe reference and checked at each use, but the validator is held by
  // a plain reference and must outlive this handler.
  TVFHHouseNumberModifiers(ui::tCommonViewEditForm& form, ui::TDataSet& modifiers, std::string table,
                           std::string ownerKey, TModifiersFieldValidator& validator)
      : ui::TVirtualFieldsHandler(form),
        modifiers_(&modifiers),
        table_(std::move(table)),
        ownerKey_(std::move(ownerKey)),
        validator_(validator) {}
  const char* ClassName() const override { return "TVFHHouseNumberModifiers"; }

  // Reads the modifier rows of the current card record and deals them out to the four slots in the
  // order of "Порядок".
  void SetVirtualFields() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* modifiers = modifiers_.Get();
    if (!card || !modifiers || !modifiers->Active()) return;
    std::vector<std::pair<std::int64_t, THouseNumberModifierRec>> rows;
    const core::Variant key = card->FieldByName(ownerKey_).get_Value();
    // A card record without a key can own no stored rows, so the query is skipped and the loop
    // below clears all four slots.
    if (!key.IsEmptyOrNull()) {
      std::unique_ptr<ui::TDataSet> stored = ui::CreateDataSetSelector(
          *card->GetDBConnection(), table_, {"Порядок", "ТипМодфДом", "Модификат"}, {{ownerKey_, key}});
      for (stored->First(); !stored->Eof(); stored->Next())
        rows.push_back({stored->Fields(0).AsInteger(), {stored->Fields(1).AsInteger(), stored->Fields(2).AsString()}});
      // The selector is given no order, so the rows are sorted here. The stable sort leaves rows
      // with equal order numbers as they were read.
      std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // The fields can be written only in an editing state. An empty dataset has no record to edit
    // and gets a new one instead.
    if (modifiers->State() == ui::dsBrowse) modifiers->IsEmpty() ? modifiers->Append() : modifiers->Edit();
    // All four slots are written each time. With two stored rows, slots 1 and 2 are filled and 3
    // and 4 are cleared, so nothing stays behind from the record shown before.
    for (std::size_t i = 0; i < 4; ++i) {
      ui::TField& type = modifiers->FieldByName(nmHouseNumberModifiers[i].Type);
      ui::TField& value = modifiers->FieldByName(nmHouseNumberModifiers[i].Value);
      // Rows beyond the fourth are not shown.
      if (i < rows.size()) {
        type.set_Value(rows[i].second.Type);
        value.set_Value(rows[i].second.Text);
      } else {
        type.Clear();
        value.Clear();
      }
    }
  }

  // The typed pairs become the save's list; the record counts as changed even when only
  // a modifier changed.
  void SetFromVirtualFields() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* modifiers = modifiers_.Get();
    if (!card || !modifiers || !modifiers->Active()) return;
    // The check comes first because it throws on a bad pair; the list attribute is then left as it
    // was and the card is not marked as modified.
    validator_.DoValidateRecord(*modifiers);
    card->set_Attr(kAttrModifierList, HouseNumberModifierArrayToVariant(CollectPairs(*modifiers, true)));
    if (card->State() == ui::dsEdit || card->State() == ui::dsInsert) card->ForceModified();
  }

 private:
  core::TSafeRef<ui::TDataSet> modifiers_;
  std::string table_;
  std::string ownerKey_;
  TModifiersFieldValidator& validator_;
};

// The request name under which a type choice leaves out the types of the other pairs.
const char* const kOtherTypesRequest = "MDFOTHERT";

}  // namespace

// ---- one type, one slot

TFHHouseNumberModifiersViewEdit::TFHHouseNumberModifiersViewEdit(ui::tCommonViewEditForm& form, ui::TDataSet& modifiers)
    : ui::TCommonViewEditFormHandler(form), modifiers_(&modifiers) {
  // The choices are found by name, from Modifiers_EditFrame1 to Modifiers_EditFrame4. A form that
  // lacks some of them simply gets no handler for those.
  for (int i = 1; i <= 4; ++i)
    if (auto* choice = form.FindComponentAs<ui::TDBObjectChoice>("Modifiers_EditFrame" + std::to_string(i)))
      core::InstallEventHandler(choice, ui::evChoicePrepareChoiceBrowser,
                                core::EventMethod(this, &TFHHouseNumberModifiersViewEdit::OnPrepareChoiceBrowser));
}

// Narrows the browser of one type choice to the types not yet used in the other slots, so that the
// duplicate refused by TModifiersFieldValidator is not offered in the first place.
void TFHHouseNumberModifiersViewEdit::OnPrepareChoiceBrowser(core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
  ui::TDataSet* modifiers = modifiers_.Get();
  if (!data || !data->Choice || !data->Browser || !modifiers) return;
  const std::string& own = data->Choice->FieldName;
  const auto* pair = std::find_if(std::begin(nmHouseNumberModifiers), std::end(nmHouseNumberModifiers),
                                  [&](const THouseNumberModifierPairNames& p) { return own == p.Type; });
  // A choice bound to a field that is not one of the four type fields is left without a condition.
  if (pair == std::end(nmHouseNumberModifiers)) return;
  stmtree::TColumnExpressionArray taken;
  for (const auto& other : nmHouseNumberModifiers) {
    const ui::TField& type = modifiers->FieldByName(other.Type);
    // The slot's own type is not counted as taken, so the person can choose it again. With types 1
    // and 3 in the first two slots, the first choice leaves out 3 but still offers 1.
    if (other.Type != own && !type.IsNull())
      taken.push_back(stmtree::Value(core::Variant(type.AsInteger()), "INTEGER"));
  }
  // With no other type chosen there is nothing to exclude, and a NOT IN over an empty list is
  // avoided.
  if (taken.empty() || !data->Browser->GetDataSet()) return;
  AddDataSetCondition(*data->Browser->GetDataSet(), kOtherTypesRequest,
                      stmtree::Not(stmtree::QRName("t", data->Choice->KeyField)->In(taken)));
}

// ---- the composite text

TFHHouseNumberModifiers::TFHHouseNumberModifiers(ui::tCommonViewEditForm& form, std::string targetField,
                                                 ui::TDataSet& modifiers, const std::string& placeText)
    : ui::TCommonViewEditFormHandler(form), targetField_(std::move(targetField)), modifiers_(&modifiers) {
  // Registers the handler on the form, which is how TryGetSelf and GetSelf find it later.
  form.set_Attr(kSelfAttr, this, false);
  for (const auto& pair : nmHouseNumberModifiers)
    for (const char* field : {pair.Type, pair.Value})
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, modifiers, field, ui::FieldChangeKinds({ui::fvcEdited}),
          [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { SetCompositeModifier(); });
}

// Gives null when the form has no such attribute object or when the object is of another class;
// GetSelf is for callers that require the handler.
TFHHouseNumberModifiers* TFHHouseNumberModifiers::TryGetSelf(ui::tCommonViewEditForm& form) {
  return dynamic_cast<TFHHouseNumberModifiers*>(form.get_AttrObject(kSelfAttr));
}

TFHHouseNumberModifiers& TFHHouseNumberModifiers::GetSelf(ui::tCommonViewEditForm& form) {
  TFHHouseNumberModifiers* self = TryGetSelf(form);
  core::Contract(self != nullptr, "The card has no house-number modifier handler");
  return *self;
}

// Runs on each edit of a type or a value. The text is built from all pairs that are not empty, so
// a value typed before its type already shows in it, while the list for the save takes the typed
// pairs alone.
void TFHHouseNumberModifiers::SetCompositeModifier() {
  ui::TDataSet* card = GetDataSet();
  ui::TDataSet* modifiers = modifiers_.Get();
  if (!card || !modifiers) return;
  // The card itself may still be in browse state while the person edits the virtual dataset, so it
  // is put into an editing state before its field is set.
  if (card->State() == ui::dsBrowse) card->IsEmpty() ? card->Append() : card->Edit();
  // A card without a text field for the modifiers (a cutting element) keeps only the list.
  if (!targetField_.empty())
    card->FieldByName(targetField_).set_Value(
        GetCompositeHouseNumberModifier(*card->GetDBConnection(), CollectPairs(*modifiers, false)));
  // The list goes with the edit from the first change on; the post's check renews it.
  card->set_Attr(kAttrModifierList, HouseNumberModifierArrayToVariant(CollectPairs(*modifiers, true)));
}

// ---- the check of the pairs

TModifiersFieldValidator::TModifiersFieldValidator(ui::TDataSetRecordController& controller, std::string placeText)
    : ui::TFieldValidator(controller), placeText_(std::move(placeText)) {}

// Checks one field of a pair against its partner and, for a type, against the other three types.
// The first broken rule throws EAbortValidation, so the base class check at the end runs only for
// a field that passed.
void TModifiersFieldValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  ui::TDataSet& modifiers = field.DataSet();
  const std::string name = field.FieldName();
  for (const auto& pair : nmHouseNumberModifiers) {
    if (name == pair.Type) {
      if (field.IsNull() && !modifiers.FieldByName(pair.Value).IsNull())
        throw ui::EAbortValidation(SModifierTypeMissing);
      // The inner test compares the name pointers, not their text. That works because both names
      // come from the same array, where the same slot gives the same pointer. Type 4 in slots 1
      // and 3 is refused when either of the two type fields is checked.
      if (!field.IsNull())
        for (const auto& other : nmHouseNumberModifiers)
          if (other.Type != pair.Type && !modifiers.FieldByName(other.Type).IsNull() &&
              modifiers.FieldByName(other.Type).AsInteger() == field.AsInteger())
            throw ui::EAbortValidation(core::Format(SModifierTypeTwice, {placeText_}));
    } else if (name == pair.Value && field.IsNull() && !modifiers.FieldByName(pair.Type).IsNull()) {
      throw ui::EAbortValidation(SModifierValueMissing);
    }
  }
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TModifiersFieldValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  // Goes through the slots in order, the type before the value, so with several mistakes the
  // person is told of the first one in that order.
  for (const auto& pair : nmHouseNumberModifiers)
    for (const char* name : {pair.Type, pair.Value}) DoValidateField(dataSet.FieldByName(name), false, false);
  ui::TFieldValidator::DoValidateRecord(dataSet);
}

// Prepares the virtual dataset and adds the three handlers. The form must already have its dataset
// and the link component, since both are used here without a fallback.
void InstallHouseNumberModifiers(ui::tCommonViewEditForm& form, const std::string& targetField,
                                 const std::string& modifierTable, const std::string& ownerKeyField,
                                 const std::string& placeText) {
  auto* link = form.FindComponentAs<ui::TDataSetComponent>(kModifiersLink);
  core::Contract(link != nullptr, "The card has no modifier link VFLink_Modifiers");
  // A dataset already bound to the link is used as it is; it must then have the eight fields named
  // in nmHouseNumberModifiers.
  if (!link->DataSet()) {
    ui::TFieldInfoList fields;
    for (const auto& pair : nmHouseNumberModifiers) {
      ui::TFieldInfo type;
      type.Name = pair.Type;
      type.TypeId = "INTEGER";
      ui::TFieldInfo value;
      value.Name = pair.Value;
      value.TypeId = "STRING";
      value.Size = 30;
      fields.push_back(type);
      fields.push_back(value);
    }
    link->SetDataSet(ui::MakeMemoryDataSet(fields));
  }
  ui::TDataSet& modifiers = *link->DataSet();
  if (!modifiers.GetDBConnection()) modifiers.SetDBConnection(form.DataSet()->GetDBConnection());
  if (!modifiers.Active()) modifiers.Open();
  // The pairs live in a single record, which has to exist before the handlers read or write its
  // fields.
  if (modifiers.IsEmpty()) modifiers.Append();
  link->Enabled = true;
  form.AddHandler(std::make_unique<TFHHouseNumberModifiers>(form, targetField, modifiers, placeText));
  // The validator has to exist before the next handler, which keeps a reference to it and calls it
  // directly.
  TModifiersFieldValidator& validator =
      ui::CreateValidator<TModifiersFieldValidator>(ui::CreateRecordController(modifiers), placeText);
  // The stored rows are loaded at once, so the pairs are filled for the record the card already
  // stands on.
  form.AddHandler(std::make_unique<TVFHHouseNumberModifiers>(form, modifiers, modifierTable, ownerKeyField, validator))
      ->SetVirtualFields();
  form.AddHandler(std::make_unique<TFHHouseNumberModifiersViewEdit>(form, modifiers));
}

}  // namespace qel
