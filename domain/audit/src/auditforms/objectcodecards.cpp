/*
 * Keeps the object choice of two audit cards pointed at the right table, since the code in the row
 * means nothing without it. On the AURPTOBJ card the table comes from the row's table code and is
 * set each time the record is prepared; on the AU_SIGN card it is worked out from the object code,
 * and only when the ellipsis is clicked. Both handlers are attached to the form as attributes.
 */
#include "auditforms/objectcodecards.h"

#include <memory>
#include <string>

#include "auditforms/recordfollower.h"
#include "core/events.h"
#include "core/saferef.h"
#include "dataschema/schemaspec.h"
#include "qel/audit/auditforms.h"
#include "qel/core/accobjectcategories.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/objectchoice.h"

namespace qel::auditforms {

namespace {

// Both cards' frames use this one component name for the choice.
const char* const kObjectCodeChoice = "DBEditFrame_ObjectCode";

// AURPTOBJ: the object choice follows the table of the row's КодТаблицы and is captioned with
// its name; a code that S_TABLES does not know leaves the choice as it is.
class TFHObjectCodeVisualiser : public TFHFollowRecord {
 public:
  explicit TFHObjectCodeVisualiser(ui::tCommonViewEditForm& form) : TFHFollowRecord(form) {
    if (auto* choice = form.FindComponentAs<ui::TDBObjectChoice>(kObjectCodeChoice))
      choice_ = core::TSafeRef<ui::TDBObjectChoice>(choice);
    // Runs last, because Prepare does nothing until choice_ is set.
    Prepare();
  }
  const char* ClassName() const override { return "TFHObjectCodeVisualiser"; }

 private:
  void Prepare() override {
    ui::TDBObjectChoice* choice = choice_.Get();
    ui::TDataSet* row = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    if (!choice || !row || !connection || !row->Active() || row->IsEmpty()) return;
    std::string table;
    std::string caption;
    if (!TryGetAuditObjectTable(*connection, row->FieldByName("КодТаблицы").get_Value(), table, caption)) return;
    dataschema::ITableSpecPtr spec;
    dataschema::IDBSchemaSpecPtr schema = connection->GetDBSchemaSpec();
    // The choice is changed only after every lookup has succeeded, so its table, key field and
    // caption always belong together.
    if (!schema || !schema->TryGetTableSpec(table, spec) || spec->RecordIdFieldNames().empty()) return;
    choice->TableName = spec->Name();
    // A choice holds one key field, so only the first is taken if the table's key has more.
    choice->KeyField = spec->RecordIdFieldNames().front();
    choice->Caption = caption;
  }
  core::TSafeRef<ui::TDBObjectChoice> choice_;
};

// AU_SIGN: a click of the object choice's ellipsis first points the choice at the accounting
// table of the row's object, so the object is chosen in its own table.
class TFHExitInAccObjectTable : public ui::TCommonViewEditFormHandler {
 public:
  // A frame without the choice gets no click handler, and the object then does nothing.
  explicit TFHExitInAccObjectTable(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    if (auto* choice = form.FindComponentAs<ui::TDBObjectChoice>(kObjectCodeChoice))
      core::InstallEventHandler(choice, ui::evChoiceEllipsisClick,
                                core::EventMethod(this, &TFHExitInAccObjectTable::OnEllipsisClick));
  }
  const char* ClassName() const override { return "TFHExitInAccObjectTable"; }

 private:
  void OnEllipsisClick(core::TComEvent& event) {
    ui::TDataSet* row = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    auto* click = event.DataAs<ui::TChoiceEllipsisEvent>();
    if (click && click->Choice && row && connection && row->Active() && !row->IsEmpty()) {
      const core::Variant object = row->FieldByName("КодОбъекта").get_Value();
      // The table is looked up only when the object differs from the one of the last click, so
      // repeated clicks cost no query and leave the choice's table alone.
      if (!object.IsEmptyOrNull() && (remembered_.IsEmptyOrNull() || !(object == remembered_))) {
        // Remembered before the lookup, so an object with no accounting table is not looked up
        // again on the next click; the choice keeps its former table.
        remembered_ = object;
        const std::string table = AccObjectTableNameByObjectCode(*connection, object);
        if (!table.empty()) click->Choice->TableName = table;
      }
    }
    // Passed on last and in every case: the handlers that follow must already see the new table
    // name.
    core::PassEvent(event);
  }
  // Null until the first click on a row with an object, which therefore always does the lookup.
  core::Variant remembered_ = core::Variant::Null();
};

}  // namespace

void AttachObjectCodeVisualiser(ui::tCommonViewEditForm& form) {
  form.set_Attr("TFHObjectCodeVisualiser", new TFHObjectCodeVisualiser(form), true);
}

void AttachExitInAccObjectTable(ui::tCommonViewEditForm& form) {
  form.set_Attr("TFHExitInAccObjectTable", new TFHExitInAccObjectTable(form), true);
}

}  // namespace qel::auditforms
