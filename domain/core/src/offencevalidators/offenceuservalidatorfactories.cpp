/*
 * Links validator class names to the functions that create them, so that a validator can be
 * attached to a record controller by name. One install call walks the table and also switches the
 * stored request and the login trigger that the user and staff rules depend on.
 */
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

// Gives each validator class a plain function of the factory signature, so that classes without
// extra constructor arguments need only a table row.
template <class T>
void OffenceUserMake(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<T>(controller);
}

// The article of court statistics and of the detention journal: criminal-code points.
void MakeArticleValidator(ui::TDataSetRecordController& controller) {
  // Has its own function because this validator also takes the names of its three fields and the
  // code type.
  ui::CreateValidator<TArticleFieldValidator>(controller, "КодСтатьи", "Часть", "Пункты", ctUK);
}

// Built on the first call and kept, so it doesn't depend on the initialisation order of other
// translation units. A new validator needs a row here to be installed by name.
const std::vector<std::pair<const char*, TFieldValidatorsFactory>>& Factories() {
  static const std::vector<std::pair<const char*, TFieldValidatorsFactory>> factories = {
      {"TAdmSupervisionFieldsValidator", OffenceUserMake<TAdmSupervisionFieldsValidator>},
      {"TArticleFieldValidator", MakeArticleValidator},
      {"TOgrSudaFieldsValidator", OffenceUserMake<TOgrSudaFieldsValidator>},
      {"TLcPSudFieldsValidator", OffenceUserMake<TLcPSudFieldsValidator>},
      {"TDetenRegFieldsValidator", OffenceUserMake<TDetenRegFieldsValidator>},
      {"TSuDostFieldsValidator", OffenceUserMake<TSuDostFieldsValidator>},
      {"TUsersFieldsValidator", OffenceUserMake<TUsersFieldsValidator>},
      {"TSoOperFieldsValidator", OffenceUserMake<TSoOperFieldsValidator>},
      {"TDepartUpdateDirValidator", OffenceUserMake<TDepartUpdateDirValidator>},
      {"TForeignerAdmProtocolFieldsValidator", OffenceUserMake<TForeignerAdmProtocolFieldsValidator>},
      {"TREK_OVDRFieldsValidator", OffenceUserMake<TREK_OVDRFieldsValidator>},
      {"TREK_REGFieldsValidator", OffenceUserMake<TREK_REGFieldsValidator>},
      {"TIVS_MOVEFieldsValidator", OffenceUserMake<TIVS_MOVEFieldsValidator>},
      {"TDSCP_RECFieldsValidator", OffenceUserMake<TDSCP_RECFieldsValidator>},
      {"TFVFan", OffenceUserMake<TFVFan>},
  };
  return factories;
}

}  // namespace

void InstallOffenceAndUserValidatorFactories(bool install) {
  // On removal each name is given an empty factory, so the same table serves both directions.
  for (const auto& [name, factory] : Factories())
    SetFieldValidatorsFactory(name, install ? factory : TFieldValidatorsFactory());
  // TSoOperFieldsValidator loads this request by its key, so it has to be registered while that
  // validator is in use.
  RegisterUsersOutsideEmployeeDepartRequest(install);
  InstallUsersLoginTrigger(install);
}

}  // namespace qel
