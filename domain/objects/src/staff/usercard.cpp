// The user card (USERS): the user name made from the chosen employee, and the employee
// chosen in the user's department or in a department above it.
#include <memory>
#include <string>
#include <vector>

#include "core/strutils.h"
#include "dataschema/codevalue.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "qel/objects/staffcards.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"

namespace qel {

using namespace stmtree;

namespace {

constexpr const char* kUserNameField = "ИмяПольз.";

std::string UserCardInitial(const std::string& name) {
  const std::string trimmed = core::Trim(name);
  return trimmed.empty() ? std::string() : core::Utf8Substr(trimmed, 0, 1) + ".";
}

class TFHUserNameByEmployeeSetter : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHUserNameByEmployeeSetter(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    if (ui::TDataSet* data = form.DataSet())
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *data, "КодСотрудн", ui::FieldChangeKinds({ui::fvcEdited}),
          [](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { OnChange(field); });
  }
  const char* ClassName() const override { return "TFHUserNameByEmployeeSetter"; }

 private:
  static void OnChange(ui::TField& employee) {
    ui::TDataSet& data = employee.DataSet();
    ui::TDravoConnection* connection = data.GetDBConnection();
    if (!connection || ui::SFieldIsNull(employee)) return;
    bool found = false;
    const std::vector<dataschema::TFieldValue> row = detail::SelectFirstRow(
        *connection, snSO_OPER, {"ФИО опера", "Имя", "Отчество"}, "КодСотрудн", employee.get_Value(), &found);
    if (!found) return;
    const std::string userName =
        UserNameOfEmployee(row[0].AsVariant().AsString(), row[1].AsVariant().AsString(), row[2].AsVariant().AsString());
    if (data.State() != ui::dsEdit && data.State() != ui::dsInsert) data.Edit();
    data.FieldByName(kUserNameField).set_Value(core::Variant(userName));
  }
};

// The employee choice offers the employees of the user's department and of every department
// above it; without a department, every employee.
class TFHLimitSoOperChoice : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHLimitSoOperChoice(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    ui::TDataSet* data = form.DataSet();
    if (!data) return;
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *data, "КодОМ", ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { Restrict(&field); });
    Restrict(data->FindField("КодОМ"));
  }
  const char* ClassName() const override { return "TFHLimitSoOperChoice"; }

 private:
  void Restrict(ui::TField* depart) {
    auto* choice = Form().FindComponentAs<ui::TDBObjectChoice>(kSoOperFrame);
    if (!choice) return;
    if (!depart || ui::SFieldIsNull(*depart)) {
      choice->RemoveRequest(kSoOperChoiceRequest);
      return;
    }
    const dataschema::TCodeValue code = dataschema::TCodeValue::FromVariant(depart->get_Value());
    TPredicateArray equalities;
    for (int level = code.Level(); level >= 1; --level) {
      dataschema::TCodeValue owner =
          dataschema::TCodeValue::FromBytes(core::Bytes(code.Raw().begin(), code.Raw().begin() + level));
      equalities.push_back(Compare(QRName("t", "КодОМ"), coEqual, Value(owner)));
    }
    if (equalities.empty()) {
      choice->RemoveRequest(kSoOperChoiceRequest);
      return;
    }
    choice->SetRequest(kSoOperChoiceRequest, Or(equalities));
  }
};

}  // namespace

std::string UserNameOfEmployee(const std::string& surname, const std::string& name, const std::string& patronymic) {
  return core::Join({surname, UserCardInitial(name), UserCardInitial(patronymic)}, " ");
}

void InstallFormHandlers_Users(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHUserNameByEmployeeSetter>(form));
  form.AddHandler(std::make_unique<TFHLimitSoOperChoice>(form));
}

}  // namespace qel
