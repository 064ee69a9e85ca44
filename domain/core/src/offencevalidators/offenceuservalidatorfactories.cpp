#include "qel/core/offenceuservalidatorfactories.h"

#include <string>
#include <utility>
#include <vector>

#include "offencevalidators/departrequisitesvalidators.h"
#include "offencevalidators/detentionvalidators.h"
#include "offencevalidators/foreignerprotocolvalidator.h"
#include "offencevalidators/supervisionvalidators.h"
#include "offencevalidators/uservalidators.h"
#include "qel/core/articlefieldvalidator.h"
#include "qel/core/qelfieldvalidators.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

template <class T>
void Make(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<T>(controller);
}

// The article of court statistics and of the detention journal: criminal-code points.
void MakeArticleValidator(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TArticleFieldValidator>(controller, "КодСтатьи", "Часть", "Пункты", ctUK);
}

const std::vector<std::pair<const char*, TFieldValidatorsFactory>>& Factories() {
  static const std::vector<std::pair<const char*, TFieldValidatorsFactory>> factories = {
      {"TAdmSupervisionFieldsValidator", Make<TAdmSupervisionFieldsValidator>},
      {"TArticleFieldValidator", MakeArticleValidator},
      {"TOgrSudaFieldsValidator", Make<TOgrSudaFieldsValidator>},
      {"TLcPSudFieldsValidator", Make<TLcPSudFieldsValidator>},
      {"TDetenRegFieldsValidator", Make<TDetenRegFieldsValidator>},
      {"TSuDostFieldsValidator", Make<TSuDostFieldsValidator>},
      {"TUsersFieldsValidator", Make<TUsersFieldsValidator>},
      {"TSoOperFieldsValidator", Make<TSoOperFieldsValidator>},
      {"TDepartUpdateDirValidator", Make<TDepartUpdateDirValidator>},
      {"TForeignerAdmProtocolFieldsValidator", Make<TForeignerAdmProtocolFieldsValidator>},
      {"TREK_OVDRFieldsValidator", Make<TREK_OVDRFieldsValidator>},
      {"TREK_REGFieldsValidator", Make<TREK_REGFieldsValidator>},
      {"TIVS_MOVEFieldsValidator", Make<TIVS_MOVEFieldsValidator>},
      {"TDSCP_RECFieldsValidator", Make<TDSCP_RECFieldsValidator>},
      {"TFVFan", Make<TFVFan>},
  };
  return factories;
}

}  // namespace

void InstallOffenceAndUserValidatorFactories(bool install) {
  for (const auto& [name, factory] : Factories())
    SetFieldValidatorsFactory(name, install ? factory : TFieldValidatorsFactory());
  RegisterUsersOutsideEmployeeDepartRequest(install);
  InstallUsersLoginTrigger(install);
}

}  // namespace qel
