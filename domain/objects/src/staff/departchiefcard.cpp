// The department requisites card (REKV_OVD): choosing the chief writes the chief's name,
// rank and position, and the name declined into the genitive and the dative.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/log.h"
#include "core/strutils.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "qel/objects/namedeclension.h"
#include "qel/objects/staffcards.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

constexpr const char* kChiefName = "Начальник";
constexpr const char* kChiefRank = "Звание";
constexpr const char* kChiefPosition = "Должность";
constexpr const char* kChiefGenitive = "НачРодПадж";
constexpr const char* kChiefDative = "НачДатПадж";

// A capital first letter and the rest in lower case.
std::string Capitalized(const std::string& text) {
  if (text.empty()) return text;
  return core::UpperCase(core::Utf8Substr(text, 0, 1)) + core::LowerCase(core::Utf8Substr(text, 1));
}

std::string DepartChiefText(const dataschema::TFieldValue& value) { return value.AsVariant().AsString(); }

class TFHEmployeeCodeChange : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEmployeeCodeChange(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    if (ui::TDataSet* data = form.DataSet())
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *data, "КодСотрудн", ui::FieldChangeKinds({ui::fvcEdited}),
          [](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { OnChange(field); });
  }
  const char* ClassName() const override { return "TFHEmployeeCodeChange"; }

 private:
  static void Write(ui::TDataSet& data, const char* field, const std::string& value) {
    if (ui::TField* target = data.FindField(field))
      target->set_Value(value.empty() ? core::Variant::Null() : core::Variant(value));
  }

  static void OnChange(ui::TField& employee) {
    ui::TDataSet& data = employee.DataSet();
    ui::TDravoConnection* connection = data.GetDBConnection();
    if (ui::SFieldIsNull(employee) || !connection) {
      for (const char* field : {kChiefName, kChiefRank, kChiefPosition, kChiefGenitive, kChiefDative})
        Write(data, field, std::string());
      return;
    }
    const std::vector<dataschema::TFieldValue> person =
        detail::SelectFirstRow(*connection, snSO_OPER, {"ФИО опера", "Имя", "Отчество", "КодЗвания", "КодДолжн."},
                               "КодСотрудн", employee.get_Value());
    const std::string full = DepartChiefText(person[0]);
    const std::size_t blank = full.find(' ');
    const std::string surname = Capitalized(full.substr(0, blank));
    const std::string rest = blank == std::string::npos ? std::string() : full.substr(blank + 1);
    const std::string name = Capitalized(DepartChiefText(person[1]));
    const std::string patronymic = Capitalized(DepartChiefText(person[2]));
    const std::string chief =
        core::Join({surname, name.empty() && patronymic.empty() ? rest : std::string(), name, patronymic}, " ");
    Write(data, kChiefName, chief);
    if (!chief.empty()) WriteDeclined(data, chief, surname, name, patronymic);
    Write(data, kChiefRank,
          person[3].HasData() ? DepartChiefText(detail::SelectFirstValue(*connection, snS_ZVAN, "Название", "КодЗвания",
                                                                         person[3].AsVariant()))
                              : std::string());
    Write(data, kChiefPosition,
          person[4].HasData() ? DepartChiefText(detail::SelectFirstValue(*connection, snS_DOLJN, "Название",
                                                                         "КодДолжн.", person[4].AsVariant()))
                              : std::string());
  }

  // A failing interpreter must not keep the card from being saved: the name then stays
  // undeclined in both fields and the error goes to the log.
  static void WriteDeclined(ui::TDataSet& data, const std::string& chief, const std::string& surname,
                            const std::string& name, const std::string& patronymic) {
    for (const auto& [field, nameCase] :
         {std::pair{kChiefGenitive, kGenitiveCase}, std::pair{kChiefDative, kDativeCase}}) {
      std::string declined = chief;
      try {
        const TDeclinedName parts = DeclineNameThroughSlot(surname, name, patronymic, nameCase);
        declined = core::Join({parts[0], parts[1], parts[2]}, " ");
      } catch (const std::exception& error) {
        core::LogException(error);
      }
      Write(data, field, declined);
    }
  }
};

}  // namespace

void InstallFormHandlers_REKV_OVD(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHEmployeeCodeChange>(form));
}

void Disable_REKV_OVD_Fields(ui::TDataSet& dataSet) {
  ui::TDataSetRecordController& controller = ui::CreateRecordController(dataSet);
  for (const char* field : {kChiefGenitive, kChiefDative})
    if (dataSet.FindField(field)) controller.SetFieldEnabled(&dataSet, kChiefDeclensionLock, field, false);
}

}  // namespace qel
