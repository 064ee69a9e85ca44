/*
 * Checks the position code of a menu item so that developer items and user items keep to separate
 * places in one tree. The validator first decides which kind of item the record is, then compares
 * its code with the fixed user root and takes its last non-zero group. A developer item must stay
 * out of the user branch and within a group limit; a user item must lie under the root or go above
 * that limit. Breaking a rule aborts validation with a message.
 */
#include "qel/objects/deskmenuitems.h"

#include "core/format.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "qel/core/regiondatacache.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

const char* const kUnderUserRootInDeveloperDB =
    "В БД разработчика нельзя подчинять пункты меню пункту %s, выделенному для меню пользователей. Если БД не является "
    "БД разработчика, то появление этого сообщения свидетельствует о повреждении настроек, обратитесь к разработчику.";
const char* const kDeveloperUnderUserRoot =
    "Пункт меню разработчика не может быть подчинён пункту %s, выделенному для меню пользователей.";
const char* const kLastGroupInDeveloperDB =
    "В БД разработчика последняя ненулевая цифра в поле \"Положение в меню\" не должна превышать %d. Если БД не является "
    "БД разработчика, то появление этого сообщения свидетельствует о повреждении настроек, обратитесь к разработчику.";
const char* const kDeveloperLastGroup =
    "Последняя ненулевая цифра в поле \"Положение в меню\" для пункта меню разработчика не должна превышать %d.";
const char* const kUserItemPlace =
    "Пункт пользователя должен быть подчинён пункту %s (Пользовательский пункт меню) или последняя ненулевая цифра в "
    "поле \"Положение в меню\" должна быть больше %d.";

// R as a code: one byte per group.
dataschema::TCodeValue UserMenuRoot() { return dataschema::TCodeValue(core::Bytes{7, 255, 0, 0, 0}); }

int LastNonZeroGroup(const dataschema::TCodeValue& code) {
  // Groups are numbered from 1, and trailing zeros are skipped: 7, 255, 0, 0, 0 gives 255. A code
  // of zeros alone gives 0.
  for (int i = code.Size(); i >= 1; --i)
    if (code.Byte(i) != 0) return code.Byte(i);
  return 0;
}

// A new record is being entered: its kind follows the database, not a stored mark.
bool IsInInputMode(const ui::TDataSet& dataSet) { return dataSet.State() == ui::dsInsert; }

}  // namespace

void TFVDeskMenuUserItems::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  TFieldValidator::DoValidateField(field, inserting, onLeave);
  if (field.FieldName() != "КодМеню" || field.IsNull()) return;
  ui::TDataSet& data = Controller().DataSet();
  const bool input = IsInInputMode(data);
  bool developer = false;
  if (input) {
    ui::TDravoConnection* connection = data.GetDBConnection();
    // Region 0 makes a new item a developer's. Without a connection it is treated as a user's.
    developer = connection && GetRegionId(*connection).AsInt64() == 0;
  } else {
    ui::TField* mark = data.FindField("КодМенюОбс");
    // A missing or null mark becomes -1, which falls outside 0 to 999999 and so makes the record a
    // user item.
    const std::int64_t value = mark && !mark->IsNull() ? mark->AsInteger() : -1;
    developer = value >= 0 && value <= 999999;
  }
  const dataschema::TCodeValue code = dataschema::TCodeValue::FromVariant(field.get_Value());
  // The item's code is the first argument, so "first is child" and "first is descendant" both put
  // the item under the root.
  const int relation = dataschema::CompareCodeValues(code, UserMenuRoot());
  const bool underRoot = relation == dataschema::kFirstIsChild || relation == dataschema::kFirstIsDescendant;
  const bool isRoot = relation == dataschema::kCodesEqual;
  const int last = LastNonZeroGroup(code);
  if (developer) {
    // The rule is the same for new and stored records; input only selects the wording.
    if (underRoot)
      throw ui::EAbortValidation(
          core::Format(input ? kUnderUserRootInDeveloperDB : kDeveloperUnderUserRoot, {kUserMenuRoot}));
    // The root itself, whose last non-zero group is 255, is exempt from the limit.
    if (!isRoot && last > kDeveloperMenuLastGroup)
      throw ui::EAbortValidation(
          core::Format(input ? kLastGroupInDeveloperDB : kDeveloperLastGroup, {kDeveloperMenuLastGroup}));
  } else if (!underRoot && last <= kDeveloperMenuLastGroup) {
    // The limit belongs to the developer, so a user item outside the branch is refused even when
    // its last group equals it.
    throw ui::EAbortValidation(core::Format(kUserItemPlace, {kUserMenuRoot, kDeveloperMenuLastGroup}));
  }
}

void InstallFormHandlers_DeskMenu(ui::tCommonViewEditForm& form) {
  if (ui::TDataSet* data = form.DataSet()) ui::CreateValidator<TFVDeskMenuUserItems>(ui::CreateRecordController(*data));
}

}  // namespace qel
