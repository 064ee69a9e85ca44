#include "qel/qel.h"

#include <mutex>

#include "qel/background/userparamsbindings.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/qelcnstr.h"
#include "qel/core/qeldbcstartup.h"
#include "qel/core/qeldbo.h"
#include "qel/core/qelformcreate.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/regterrdeptparam.h"
#include "qel/core/territorialorganrequest.h"
#include "ui/init.h"

namespace qel {

namespace {
std::mutex g_initMutex;
int g_initCount = 0;
}  // namespace

void Initialize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount++ > 0) return;
  ui::Initialize();
  InitializeQeldbc();
  InitializeQeldbo();
  // Each area's registration fills its slots, then the library's start-ups run.
  SetAccountObjectCategoriesInstaller(InstallAccountObjectCategoriesInfo);
  RegisterCardPreparation();
  StartQelcnstr();
  StartQelcnstr1();
  // The units that start after the two constructors: the territorial-organ request, the
  // region organ's refresh after login and the session bindings of the user's parameters.
  RegisterTerritorialOrganRequest(true);
  InstallRegionTerrDepartParamRefresh(true);
  InstallUserParamsBindings(true);
}

void Finalize() {
  std::lock_guard lock(g_initMutex);
  if (g_initCount == 0 || --g_initCount > 0) return;
  InstallUserParamsBindings(false);
  InstallRegionTerrDepartParamRefresh(false);
  RegisterTerritorialOrganRequest(false);
  FinishQelcnstr1();
  FinishQelcnstr();
  ClearQelcnstrSlots();
  ClearFormHandlersInstallers();
  ClearCardPreparationSlots();
  ClearFormCreateSlots();
  ClearOpenQelConnectionSlots();
  FinalizeQeldbo();
  FinalizeQeldbc();
  ui::Finalize();
}

bool IsInitialized() {
  std::lock_guard lock(g_initMutex);
  return g_initCount > 0;
}

}  // namespace qel
