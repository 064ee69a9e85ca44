/*
 * Prepares the two choices of an account link: the relation types offered and the table the linked
 * object is chosen from. Both depend on the accounting object whose card is open behind this one
 * or, failing that, on the link's own object and relation type. A change of the object prepares
 * the relation choice again, a change of the relation type prepares the object table again, and
 * the constructor runs both once. Opening the object choice is refused while the relation type is
 * empty and the object may still be edited.
 */
#include "qel/objects/objectaccountscard.h"

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/accobjectcategories.h"
#include "qel/objects/onerecordforchoice.h"
#include "qel/objects/objectfilecards.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/layout.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

const char* const SAccountRelationTypeFirst =
    "Перед тем, как выбрать связанный объект, сначала необходимо указать тип связи.";

namespace {

using namespace stmtree;

constexpr const char* kAccountObject = "КодОбъекта";
constexpr const char* kAccountRelation = "id_SRELSCH";

// Throws instead of returning null, so object_ and relate_ are used without a test.
ui::TDBObjectChoice* AccountChoice(ui::tCommonViewEditForm& form, const std::string& name) {
  auto* choice = form.FindComponentAs<ui::TDBObjectChoice>(name);
  if (!choice) throw core::EError(core::Format("Поле ввода %s не найдено на карточке", {name}));
  return choice;
}

}  // namespace

TFHObjectAccountsPrepareChoice::TFHObjectAccountsPrepareChoice(ui::tCommonViewEditForm& form)
    : TCommonViewEditFormHandler(form),
      object_(AccountChoice(form, "DBEditFrame_Object")),
      relate_(AccountChoice(form, "DBEditFrame_Relate")) {
  core::CloseSelf(this, &form);
  if (ui::TDataSet* data = GetDataSet()) {
    // Moving to another record counts as well as an edit, since the new record brings its own
    // object and type.
    const ui::TFieldValueChangeKinds kinds = ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced});
    new ui::TFHDataSetFieldValueChangeNotifier(*this, *data, kAccountObject, kinds,
                                               [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                                 PrepareRelationChoice();
                                               });
    new ui::TFHDataSetFieldValueChangeNotifier(*this, *data, kAccountRelation, kinds,
                                               [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                                 PrepareObjectTable();
                                               });
  }
  core::InstallEventHandler(object_, ui::evChoiceEllipsisClick,
                            core::EventMethod(this, &TFHObjectAccountsPrepareChoice::OnEllipsis));
  // The order matters: the first call may enter the only possible relation type in a new record,
  // and the second reads that type to find the table.
  PrepareRelationChoice();
  PrepareObjectTable();
}

// Without a record controller nothing restricts the fields, so they count as enabled.
bool TFHObjectAccountsPrepareChoice::Enabled(const char* field) const {
  ui::TDataSetRecordController* controller = GetRecordController();
  return !controller || controller->IsFieldEnabled(field);
}

// The latest other open card of an accounting object with a category is the one the link
// card was opened from.
std::uint8_t TFHObjectAccountsPrepareChoice::ContextCategory(std::string& table) const {
  ui::TDravoConnection* connection = GetConnection();
  if (!connection) return 0;
  const std::vector<ui::tCommonViewEditForm*> cards = ui::OpenCards();
  for (auto it = cards.rbegin(); it != cards.rend(); ++it) {
    if (*it == &Form() || !(*it)->DataSet()) continue;
    const std::string name = SatelliteCardTable(*(*it)->DataSet());
    std::uint8_t category = 0;
    // Category 0 means none, and the search goes on with the card before it. The table argument is
    // written only when a category is found.
    if (TryGetAccObjectCategory(*connection, name, category) && category != 0) {
      table = name;
      return category;
    }
  }
  return 0;
}

// The open context card has the first say. Without one, the linked object decides only when it is
// fixed and the relation type is still free, because then the type has to suit the object. In the
// other cases the result is 0, which PrepareRelationChoice takes as no filter.
std::uint8_t TFHObjectAccountsPrepareChoice::LinkedCategory() const {
  std::string table;
  if (const std::uint8_t category = ContextCategory(table)) return category;
  ui::TDataSet* data = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!data || !connection || !data->Active()) return 0;
  const ui::TField& object = data->FieldByName(kAccountObject);
  if (!Enabled(kAccountObject) && Enabled(kAccountRelation) && !object.IsNull())
    return AccObjectCategoryByObjectCode(*connection, object.get_Value());
  return 0;
}

void TFHObjectAccountsPrepareChoice::PrepareRelationChoice() {
  const std::uint8_t category = LinkedCategory();
  // With category 3 the choice offers only the types whose КатгОбъект is 3.
  if (category >= 1) {
    relate_->SetRequest(kAccountRelationRequest,
                        Compare(QRName(ui::kLayoutTableAlias, "КатгОбъект"), coEqual,
                                Parameter("CATEGORY", Value(core::Variant(0), "INTEGER"))));
    relate_->SetRequestParam(kAccountRelationRequest, "CATEGORY", core::Variant(static_cast<int>(category)));
  } else {
    // Removed, or the filter of an earlier object would stay on the choice.
    relate_->RemoveRequest(kAccountRelationRequest);
  }
  ui::TDataSet* data = GetDataSet();
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!data || !controller) return;
  core::Variant only;
  // Asked after the request has been set or removed, so that the answer can take the new filter
  // into account.
  const bool single = IsOneRecordForChoice(Form().Root(), relate_->Name(), only);
  // With a single possible type there is nothing to choose, so the field is locked; the same call
  // frees it again when there are more.
  controller->SetFieldEnabled(this, kAccountRelationLock, kAccountRelation, !single);
  if (!single) return;
  controller->AddPreset({kAccountRelation, only, ui::fpkFixed, false, true});
  // The record being entered takes the one type now.
  if (data->State() == ui::dsInsert && data->FieldByName(kAccountRelation).IsNull())
    data->FieldByName(kAccountRelation).set_Value(only);
}

void TFHObjectAccountsPrepareChoice::PrepareObjectTable() {
  ui::TDataSet* data = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!data || !connection || !data->Active()) return;
  std::string table;
  // A context card settles the table by itself, and the link's own fields are then not consulted.
  if (!ContextCategory(table)) {
    const ui::TField& object = data->FieldByName(kAccountObject);
    // Here current is the table of the object already linked and typed the table the relation type
    // asks for. With current A and typed B the choice moves to B, and in edit or insert state the
    // object is cleared, as its code belongs to A. In browse state only the table of the choice
    // changes.
    const std::string current = object.IsNull() ? std::string() : AccObjectTableNameByObjectCode(*connection, object.get_Value());
    table = current;
    // An object that cannot be edited keeps its own table, whatever the relation type says.
    if (Enabled(kAccountObject)) {
      const ui::TField& relation = data->FieldByName(kAccountRelation);
      std::string typed;
      if (!relation.IsNull()) {
        std::unique_ptr<ui::TDataSet> type =
            ui::CreateDataSetSelector(*connection, "S_RELSCH", {"КатгОбъект"}, {{kAccountRelation, relation.get_Value()}});
        // A type without a row or a category leaves typed empty, and then the current table
        // stands.
        if (!type->IsEmpty() && !type->Fields(0).IsNull())
          typed = AccObjectTableNameByCategory(*connection, static_cast<std::uint8_t>(type->Fields(0).AsInteger()));
      }
      if (!typed.empty()) table = typed;
      // Another kind of object than the linked one: the link loses its object.
      if (!current.empty() && !typed.empty() && current != typed &&
          (data->State() == ui::dsEdit || data->State() == ui::dsInsert))
        data->FieldByName(kAccountObject).Clear();
    }
  }
  // When neither source gives a table, the choice keeps the one it had.
  if (!table.empty()) object_->TableName = table;
}

void TFHObjectAccountsPrepareChoice::OnEllipsis(core::TComEvent& event) {
  ui::TDataSet* data = GetDataSet();
  if (data && data->Active() && data->FieldByName(kAccountRelation).IsNull() && Enabled(kAccountObject)) {
    // The event is marked handled and the focus moved before the throw, since nothing after it
    // runs. The event is not passed on, so the user lands on the relation type instead.
    event.Handled = true;
    Form().SetFocus(relate_);
    throw core::EError(SAccountRelationTypeFirst);
  }
  core::PassEvent(event);
}

void InstallFormHandlers_OB_P_SCH(ui::tCommonViewEditForm& form) { new TFHObjectAccountsPrepareChoice(form); }

}  // namespace qel
