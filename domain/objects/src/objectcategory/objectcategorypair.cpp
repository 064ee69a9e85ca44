/*
 * Ties together two inputs of a card, an object and its category. Choosing a category points the
 * object choice at that category's table and clears the object; when the card's record is
 * replaced, the category is worked out from the object instead. The object is locked until a
 * category is set, and that lock is lifted briefly to validate an insert or to ask whether
 * anything else locks the field. The reentry_ flag keeps a category derived from the object from
 * clearing that object.
 */
#include "qel/objects/objectcategorypair.h"

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/qeldbo.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"

namespace qel {

using namespace stmtree;

namespace {

constexpr const char* kCategoryPairCategoryField = "КатгОбъект";
constexpr const char* kObjectLock = "B0HX8KKE7";
constexpr const char* kCategoryLock = "CX13HLXDR";

// The table behind the card: its dataset names a table or a database object.
std::string CategoryPairCardTable(ui::TDataSet& data) {
  const std::string name = ui::GetTableName(data);
  std::string table;
  // The name is used as it stands when it is not a database object's, or when the object has no
  // table name.
  return TryGetTableNameByDBObjectName(name, table) && !table.empty() ? table : name;
}

template <class F>
F* FindFrame(ui::tCommonViewEditForm& form, const std::string& name) {
  // The cast gives null both for a missing component and for one of another type, so the same
  // message covers both.
  auto* frame = dynamic_cast<F*>(form.FindComponent(name));
  core::Contract(frame != nullptr, core::Format("Поле ввода %s не найдено на карточке", {name}));
  return frame;
}

}  // namespace

TFHObjectCategory::TFHObjectCategory(ui::tCommonViewEditForm& form, const std::string& categoryFrame,
                                     const std::string& objectFrame)
    : TCommonViewEditFormHandler(form),
      object_(FindFrame<ui::TDBObjectChoice>(form, objectFrame)),
      category_(FindFrame<ui::TDBEditFrame>(form, categoryFrame)) {
  core::CloseSelf(this, &form);
  ui::TDataSet* categories = CategoryData();
  core::Contract(categories != nullptr, core::Format("Поле ввода %s не связано с набором данных", {categoryFrame}));
  // The category is kept in a scratch row of a memory dataset on the card's connection.
  if (!categories->GetDBConnection() && GetConnection()) categories->SetDBConnection(GetConnection());
  if (!categories->Active()) categories->Open();
  // The category can be written only while its row is being edited or inserted. A row already in
  // such a state is kept.
  if (categories->State() != ui::dsEdit && categories->State() != ui::dsInsert) categories->Insert();
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *categories, kCategoryPairCategoryField, ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& f, const core::Variant& old, ui::TFieldValueChangeKind k) {
        OnObjectCategoryChanged(f, old, k);
      });
  ui::TDataSet* main = GetDataSet();
  if (main) {
    // This notifier listens for a replaced record, the one above for edits. An object picked by
    // hand within the chosen category therefore does not set off a new category lookup.
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *main, object_->FieldName, ui::FieldChangeKinds({ui::fvcRecordReplaced}),
        [this](ui::TField& f, const core::Variant& old, ui::TFieldValueChangeKind k) { OnObjectChanged(f, old, k); });
    core::InstallEventHandler(&ui::CreateRecordController(*main), ui::evNeedValidateFieldForInsert,
                              core::EventMethod(this, &TFHObjectCategory::OnNeedValidateFieldForInsert));
  }
  // Only a category frame that is itself an object choice can have its list narrowed. The subquery
  // refers to the choice's own row as t and keeps a category if it is linked to both this card's
  // table and this object field.
  if (auto* choice = dynamic_cast<ui::TDBObjectChoice*>(category_); choice && main) {
    ISelectPtr allowed =
        QuerySelect()
            ->Column(Expression("1"))
            ->From(std::string(snKT_OB_TAB), "k")
            ->InnerJoin(std::string(snS_TABLES), "s")
            ->On(Compare(QRName("s", "КодТаблицы"), coEqual, QRName("k", "КодТаблицы")))
            ->Where(
                And({Compare(QRName("k", kCategoryPairCategoryField), coEqual, QRName("t", kCategoryPairCategoryField)),
                     Compare(QRName("s", "Таблица"), coEqual, Parameter("TABLE", Value(core::Variant(""), "STRING"))),
                     Compare(QRName("k", "Поле"), coEqual, Parameter("FIELD", Value(core::Variant(""), "STRING")))}));
    choice->SetRequest(kObjectCategoryRequest, Exists(allowed));
    choice->SetRequestParam(kObjectCategoryRequest, "TABLE", core::Variant(CategoryPairCardTable(*main)));
    choice->SetRequestParam(kObjectCategoryRequest, "FIELD", core::Variant(object_->FieldName));
  }
  // A record that is already loaded will not announce itself to the notifier just installed, so
  // its replacement is played by hand. Without an active dataset only the lock is set.
  if (main && main->Active())
    OnObjectChanged(main->FieldByName(object_->FieldName), core::Variant::Null(), ui::fvcRecordReplaced);
  else
    SetObjectFieldEnabled(false);
}

TFHObjectCategory::~TFHObjectCategory() = default;

ui::TDataSet* TFHObjectCategory::CategoryData() const { return ui::EditFrameDataSet(*category_); }

void TFHObjectCategory::OnObjectCategoryChanged(ui::TField& field, const core::Variant&, int) {
  ui::TDravoConnection* connection = GetConnection();
  std::string table;
  if (!field.IsNull() && connection)
    table = AccObjectTableNameByCategory(*connection, static_cast<std::uint8_t>(field.AsInteger()));
  // A null category, no connection or a category without a table falls back to the general object
  // table.
  object_->TableName = table.empty() ? std::string(snA_OBJEKT) : table;
  // The table must follow the category in both cases, but the object may be cleared only after a
  // user's choice. When OnObjectChanged is setting the category, clearing would erase the object
  // it was derived from.
  if (reentry_) return;
  ui::TDataSet* main = GetDataSet();
  if (!main) return;
  if (main->State() != ui::dsEdit && main->State() != ui::dsInsert) main->Edit();
  main->FieldByName(object_->FieldName).Clear();
  // The category already holds its new value here, so this unlocks the object if one was chosen
  // and locks it if the category was emptied.
  SetObjectFieldEnabled(false);
}

void TFHObjectCategory::OnObjectChanged(ui::TField& field, const core::Variant&, int) {
  ui::TDataSet* categories = CategoryData();
  ui::TDravoConnection* connection = GetConnection();
  if (categories && connection) {
    // The flag must fall on both the normal and the failing path. Left raised, it would let a
    // later choice of category keep an object of the old one.
    reentry_ = true;
    try {
      if (categories->State() != ui::dsEdit && categories->State() != ui::dsInsert) categories->Edit();
      ui::TField& category = categories->FieldByName(kCategoryPairCategoryField);
      // Zero stands for "no category": a null object gives it directly, and a lookup that returns
      // it is treated the same way, by clearing the field.
      const std::uint8_t found = field.IsNull() ? 0 : AccObjectCategoryByObjectCode(*connection, field.get_Value());
      if (found == 0)
        category.Clear();
      else
        category.set_Value(core::Variant(int(found)));
    } catch (...) {
      reentry_ = false;
      throw;
    }
    reentry_ = false;
  }
  ui::TDataSet* main = GetDataSet();
  if (!main) return;
  // The category is editable exactly while the object is, whatever else locks the object:
  // this handler's own lock is lifted for the question and then put back.
  ui::TDataSetRecordController& controller = ui::CreateRecordController(*main);
  controller.SetFieldEnabled(this, kObjectLock, object_->FieldName, true);
  // Asked while this handler's lock is off, so a false answer comes from some other lock. With its
  // own lock on, an empty category would disable its own input and could never be chosen.
  const bool objectEnabled = controller.IsFieldEnabled(object_->FieldName);
  if (categories)
    ui::CreateRecordController(*categories)
        .SetFieldEnabled(this, kCategoryLock, kCategoryPairCategoryField, objectEnabled);
  // This must follow the category update above, because the lock is worked out from the category's
  // current value.
  SetObjectFieldEnabled(false);
}

// False does not mean "lock": it means "decide by the category". With a category filled in, the
// call with false still enables the field; true enables it regardless.
void TFHObjectCategory::SetObjectFieldEnabled(bool force) {
  ui::TDataSet* main = GetDataSet();
  if (!main) return;
  ui::TDataSet* categories = CategoryData();
  const bool filled =
      categories && categories->Active() && !categories->FieldByName(kCategoryPairCategoryField).IsNull();
  ui::CreateRecordController(*main).SetFieldEnabled(this, kObjectLock, object_->FieldName, force || filled);
}

void TFHObjectCategory::OnNeedValidateFieldForInsert(core::TComEvent& event) {
  auto* question = event.DataAs<ui::TFieldQuestion>();
  // Questions about other fields pass through without touching the lock.
  if (!question || !question->Field || question->Field->FieldName() != object_->FieldName) {
    core::PassEvent(event);
    return;
  }
  // The object is checked as required even while this handler locks it.
  SetObjectFieldEnabled(true);
  // The lock has to be lifted while the event is passed on, since the handlers further along give
  // the answer, and it is set again whether they return or throw.
  try {
    core::PassEvent(event);
  } catch (...) {
    SetObjectFieldEnabled(false);
    throw;
  }
  SetObjectFieldEnabled(false);
}

}  // namespace qel
