// The employee card (SO_OPER): office subdivision, subdivision and department codes kept in
// step, the dependent locks, and the access-level lock of filled fields.
#include <memory>
#include <string>
#include <vector>

#include "cardutils/preparedrecordfollower.h"
#include "core/casefold.h"
#include "core/strutils.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "qel/core/useraccesslevel.h"
#include "qel/objects/staffcards.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

constexpr const char* kOfficeCode = "КодОтдПодр";
constexpr const char* kSubdivCode = "КодПодразд";
constexpr const char* kDepartCode = "КодОМ";
constexpr const char* kEmployeeLinkSource = "DataSource_LC_SOTR";

bool EmptyField(const ui::TField& field) { return ui::SFieldIsNull(field); }

// The office subdivision's row: КодПодразд and КодОМ; found tells whether there was one.
std::vector<dataschema::TFieldValue> OfficeRow(ui::TDravoConnection& connection, const core::Variant& office,
                                               bool& found) {
  return detail::SelectFirstRow(connection, snSO_OTDEL, {kSubdivCode, kDepartCode}, kOfficeCode, office, &found);
}

// The office subdivision gives the department; a new employee also takes its subdivision.
class TFHSubdivOfficeCode : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHSubdivOfficeCode(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    if (ui::TDataSet* data = form.DataSet())
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *data, kOfficeCode, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
          [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind kind) { OnChange(field, kind); });
  }
  const char* ClassName() const override { return "TFHSubdivOfficeCode"; }

 private:
  void OnChange(ui::TField& office, ui::TFieldValueChangeKind kind) {
    ui::TDataSet& data = office.DataSet();
    ui::TDravoConnection* connection = data.GetDBConnection();
    if (!connection || EmptyField(office)) return;
    bool found = false;
    if (kind == ui::fvcEdited) {
      const std::vector<dataschema::TFieldValue> row = OfficeRow(*connection, office.get_Value(), found);
      if (found && row[1].HasData()) data.FieldByName(kDepartCode).set_Value(row[1].AsVariant());
      return;
    }
    if (data.State() != ui::dsInsert) return;
    const std::vector<dataschema::TFieldValue> row = OfficeRow(*connection, office.get_Value(), found);
    if (!found) return;
    const char* const targets[] = {kSubdivCode, kDepartCode};
    for (int i = 0; i < 2; ++i) {
      ui::TField& target = data.FieldByName(targets[i]);
      if (EmptyField(target) && row[i].HasData()) target.set_Value(row[i].AsVariant());
    }
  }
};

// A subdivision that does not hold the office subdivision drops it and its department.
class TFHSubdivCode : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHSubdivCode(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    if (ui::TDataSet* data = form.DataSet())
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *data, kSubdivCode, ui::FieldChangeKinds({ui::fvcEdited}),
          [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { OnChange(field); });
  }
  const char* ClassName() const override { return "TFHSubdivCode"; }

 private:
  void OnChange(ui::TField& subdiv) {
    ui::TDataSet& data = subdiv.DataSet();
    ui::TDravoConnection* connection = data.GetDBConnection();
    if (!connection) return;
    bool found = false;
    const std::vector<dataschema::TFieldValue> row =
        OfficeRow(*connection, data.FieldByName(kOfficeCode).get_Value(), found);
    if (!found || core::dbIsVariantsEqual(row[0].AsVariant(), subdiv.get_Value())) return;
    data.FieldByName(kOfficeCode).Clear();
    data.FieldByName(kDepartCode).Clear();
  }
};

// The subdivision and the department are locked with the office subdivision.
class TFHFieldsDisabling : public TFHPreparedRecordFollower {
 public:
  explicit TFHFieldsDisabling(ui::tCommonViewEditForm& form) : TFHPreparedRecordFollower(form) {
    Apply();
    Follow(false);
  }
  const char* ClassName() const override { return "TFHFieldsDisabling"; }

 protected:
  void Apply() override {
    ui::TDataSet* data = GetDataSet();
    if (!data) return;
    ui::TDataSetRecordController& controller = ui::CreateRecordController(*data);
    if (controller.IsFieldEnabled(kOfficeCode)) return;
    for (const char* field : {kSubdivCode, kDepartCode}) controller.SetFieldEnabled(this, kSubdivLock, field, false);
  }
};

// Filled fields of the card and of its person link are locked, except three.
class TFHFieldsDisablingByAccessLevel : public TFHPreparedRecordFollower {
 public:
  explicit TFHFieldsDisablingByAccessLevel(ui::tCommonViewEditForm& form) : TFHPreparedRecordFollower(form) {
    Follow(true);
  }
  const char* ClassName() const override { return "TFHFieldsDisablingByAccessLevel"; }

 protected:
  void Apply() override {
    if (ui::TDataSet* data = GetDataSet()) LockFilled(*data);
    if (ui::TDataSet* links = Form().DataSetOfSource(kEmployeeLinkSource); links && links->Active()) LockFilled(*links);
  }

 private:
  void LockFilled(ui::TDataSet& data) {
    static const char* const kAlwaysEditable[] = {"ДатаУвольн", "Примечание", "КодЗвания"};
    ui::TDataSetRecordController& controller = ui::CreateRecordController(data);
    for (int i = 0; i < data.FieldCount(); ++i) {
      ui::TField& field = data.Fields(i);
      bool editable = false;
      for (const char* name : kAlwaysEditable) editable = editable || core::SameText(field.FieldName(), name);
      if (editable) continue;
      controller.SetFieldEnabled(this, kAccessLevelLock, field.FieldName(), EmptyField(field));
    }
  }
};

}  // namespace

void InstallFormHandlers_SO_OPER(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  if (CardPreparationSlots().EmployeePersonHandler) CardPreparationSlots().EmployeePersonHandler(form);
  form.AddHandler(std::make_unique<TFHSubdivCode>(form));
  form.AddHandler(std::make_unique<TFHSubdivOfficeCode>(form));
  form.AddHandler(std::make_unique<TFHFieldsDisabling>(form));
  ui::TDataSet* data = form.DataSet();
  ui::TDravoConnection* connection = data ? data->GetDBConnection() : nullptr;
  if (connection && GetUserAccessLevel(*connection) >= kEmployeeLockAccessLevel)
    form.AddHandler(std::make_unique<TFHFieldsDisablingByAccessLevel>(form));
}

}  // namespace qel
