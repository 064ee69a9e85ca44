/*
 * Takes certain sections off person and organization cards when the connection's schema lacks the
 * public security police addition. The registered edition is thus the negative one: its test
 * accepts connections without the addition, and OnCardBuilt acts only where that edition is found.
 * One application-wide handler serves all instances, counted in g_live under g_liveMutex.
 */
#include "qel/incidents/publicsecuritypoliceedition.h"

#include <initializer_list>
#include <mutex>

#include "core/casefold.h"
#include "core/events.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/form.h"

namespace qel {

namespace {

void RemoveSections(ui::tCommonViewEditForm& form, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    ui::TComponent* found = form.FindComponent(name);
    // Extraction hands the component over in a smart pointer, and reset destroys it at once. Names
    // the card does not have, and components without an owner, are passed over.
    if (found && found->Owner()) found->Owner()->ExtractComponent(found).reset();
  }
}

void OnCardBuilt(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TDataChangeFormPreparedEvent>();
  if (!data->DataSet || !data->Form || !data->DataSet->GetDBConnection() ||
      !FindDBSpecificityHandler(*data->DataSet->GetDBConnection(), kNotPublicSecurityPoliceEdition))
    return;
  const std::string table = data->DataSet->GetTableName();
  if (core::SameText(table, "OBJECT_PERSON"))
    RemoveSections(*data->Form, {"YD", "Dela", "FMS"});
  else if (core::SameText(table, "OBJECT_ORGANIZATION"))
    RemoveSections(*data->Form, {"A_TO"});
}

// The same static object goes to installation and removal, so the two match.
const core::TEventHandler& CardBuiltHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnCardBuilt);
  return handler;
}

std::mutex g_liveMutex;
int g_live = 0;  // instances; the handler is installed with the first and removed with the last

class TDBSpecificityHandler_NotPublicSecurityPolice final : public TDBSpecificityHandler {
 public:
  using TDBSpecificityHandler::TDBSpecificityHandler;
  ~TDBSpecificityHandler_NotPublicSecurityPolice() override { Install(false); }
  const char* ClassName() const override { return "TDBSpecificityHandler_NotPublicSecurityPolice"; }
  void Install(bool on) override {
    // Without this test an explicit Install(false) followed by the destructor would lower g_live
    // twice for one instance.
    if (on == installed_) return;
    installed_ = on;
    std::lock_guard lock(g_liveMutex);
    // Post-increment on the way in, pre-decrement on the way out: 0 to 1 installs, 1 to 2 and 2 to
    // 1 do nothing, 1 to 0 removes. The lock is held over the setup too, so count and handler
    // change together.
    if (on ? g_live++ == 0 : --g_live == 0)
      core::SetupAppEventHandler(ui::evDataChangeFormPrepared, CardBuiltHandler(), on);
  }

 private:
  bool installed_ = false;
};

}  // namespace

const TDBSpecificityHandlerClass kNotPublicSecurityPoliceEdition = {
    "FRVUOVBEA",
    [](ui::TDravoConnection& connection) {
      return !ConnectionUsesSchemaAddition(connection, kSchemaAdditionPublicSecurityPolice);
    },
    [](ui::TDBFeature& feature) -> std::unique_ptr<TDBSpecificityHandler> {
      return std::make_unique<TDBSpecificityHandler_NotPublicSecurityPolice>(feature);
    },
};

void RegisterDBSpecificityHandler_PublicSecurityPolice() {
  RegisterDBSpecificityHandler(kNotPublicSecurityPoliceEdition);
}

}  // namespace qel
