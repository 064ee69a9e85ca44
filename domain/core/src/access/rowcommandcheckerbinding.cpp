/*
 * Answers the event that asks which access checkers a dataset gets. The handler adds two common
 * checkers, then those of the first binding whose tables include the dataset's, then a
 * context-dependent one for tables outside the accounting objects. After that it passes the event
 * on and runs the PrepareCheckers hook. Checkers are made through hooks kept in one shared set of
 * slots, and an empty slot simply contributes nothing.
 */
#include "qel/core/rowcommandcheckerbinding.h"

#include <string_view>

#include "core/casefold.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/qeldbo.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"

namespace qel {

namespace {

// Allocated once and never deleted, so the slots stay usable while other static objects are being
// destroyed at exit.
TRowCommandCheckerSlots& BindingSlots() {
  static auto* slots = new TRowCommandCheckerSlots;
  return *slots;
}

// What a table of the list gets: named checkers, a context checker, or the event table's.
struct TBinding {
  // Allowed and Denied give the default that holds outside the rules; None means that no context
  // checker is requested.
  enum TContext { None, Allowed, Denied };
  TBinding(std::vector<std::string_view> tables, std::vector<const char*> checkers = {}, TContext context = None,
           std::vector<TObjectsContextRule> rules = {}, bool eventCheckers = false)
      : Tables(std::move(tables)),
        Checkers(std::move(checkers)),
        Context(context),
        Rules(std::move(rules)),
        EventCheckers(eventCheckers) {}
  // These are views, so the names must outlive the binding; string constants do, a temporary
  // std::string would not.
  std::vector<std::string_view> Tables;
  std::vector<const char*> Checkers;
  TContext Context;
  std::vector<TObjectsContextRule> Rules;
  bool EventCheckers;
};

std::vector<std::string> AccObjectNames() { return GetAccObjectDBObjectNames(); }

std::vector<std::string> AccObjectNamesAnd(std::string_view last) {
  std::vector<std::string> names = AccObjectNames();
  names.emplace_back(last);
  return names;
}

// The first-match list, in its order.
std::vector<TBinding> Bindings() {
  constexpr std::uint8_t kOut = FormContext_EntityDetail;
  const std::string klchk(snSO_KLCHK);
  // Only the first entry that names a table takes effect, so a table added to a second entry gets
  // nothing from it. For example, snO_LICO gets its passport checker plus a context checker that
  // allows by default, with one rule for snSO_KLCHK in the entity detail context.
  std::vector<TBinding> list = {
      {{snO_LICO, "OBJECT_PERSON"},
       {"TRowCommandPersonChangedPassportDataAccessChecker"},
       TBinding::Allowed,
       {{{klchk}, kOut}}},
      {{snO_SOBIT, "OBJECT_EVENT"}, {}, TBinding::None, {}, true},
      {{snO_DOC, "OBJECT_DOCUMENT"}, {"TRowCommandDocumentChangedAccessChecker"}},
      {{snO_TEL, "OBJECT_PHONE"}, {}, TBinding::Allowed, {{{klchk}, kOut}}},
      {{snSU_ADM}, {"TRowCommandAdmProtocolAccessChecker"}},
      {{snA_RELAT}, {"TRowCommandRelationChangeAccessChecker"}},
      {{snSLOVO1, snSO_NASPN, snSO_POS, snSO_UL}, {"TRowCommandAdressListsChangeAccessChecker"}},
      {{snMDF_CUTT}, {"TModificatorsInAdmSiteCutRowCommandChecker"}},
      {{snSB_RAION, snSB_UVD, snSBREGION, snFAB3_SB}, {"TRowCommandDchRightAccessChecker"}},
      {{snOB_P_OKR, snADM_OKR}, {}, TBinding::Denied, {{AccObjectNamesAnd(snSU_ADM), kOut}}},
      {{snOB_P_ROZ, snLC_P_ROZ, snTR_P_ROZ, snOR_P_ROZ, "OBJECT_SEARCH_PERSON", "OBJECT_SEARCH_TRANSPORT",
        "OBJECT_SEARCH_WEAPON"},
       {"TRowCommandSearchAccessChecker"}},
      {{snSU_DOST}, {"TRowCommandBringChecker"}},
      {{snSB_PATRL, snSB_UCHAS}, {}, TBinding::Denied, {{{"OBJECT_EVENT"}, kOut}}},
      {{snLC_RODST},
       {},
       TBinding::Denied,
       {{{"OBJECT_PERSON", std::string(snLC_D_PRF)}, kOut}, {{std::string(snPRW_PRES)}, FormContext_EntityRelation}}},
      {{snSU_AMMUN, snKAR_OPR}, {}, TBinding::Denied, {{{std::string(snKART_OR)}, kOut}}},
      {{snPRF_JUN}, {}, TBinding::Denied, {{{std::string(snLC_D_PRF)}, kOut}}},
      {{snCNVY_EMP}, {}, TBinding::Denied, {{{std::string(snCNVY_PLC)}, kOut}}},
      {{snOB_PHOTO}, {"TRCAC_OB_PHOTO"}},
      {{snOPR_ACT}, {}, TBinding::Allowed, {{{std::string(snAct)}, kOut}}},
      {{snADM_ADM}, {"TRCAC_ADM_ADM"}},
      {{snDSKSTRG}, {"TRCAC_DeskmenuStorage"}},
      {{snADM_MED}, {"TRCAC_ADM_MED"}},
      {{snAPPEAL_SUD}, {"TRCAC_APPEAL_SUD"}},
      {{snADM_DIR}, {"TRowCommand_ADM_DIR_AccessChecker"}},
      {{snADM_TRANS}, {"TRowCommand_ADM_TRANS_AccessChecker"}},
      {{snNADZORLC}, {"TRCAC_AdmSupervision"}},
      {{snVN_PHOTO}, {"TRCAC_VN_PHOTO"}},
      {{snXML_JOBS}, {"TRCAC_XML_JOBS"}},
      {{snOB_P_VN}, {}, TBinding::Denied, {{AccObjectNames(), kOut}}},
      {{snLOC_CRDN}, {}, TBinding::Denied, {{AccObjectNames(), kOut}}},
  };
  return list;
}

// An empty slot or a factory that returns null leaves the list as it was, with no error, so a
// misspelt class name in Bindings shows up only as a checker that is not there.
void AddNamed(ui::TRowCommandAccessCheckerList& checkers, const std::string& className) {
  const auto& create = BindingSlots().CreateChecker;
  if (!create) return;
  if (std::unique_ptr<ui::TRowCommandAccessChecker> checker = create(className)) checkers.push_back(std::move(checker));
}

// Adds in a fixed order: named checkers, event checkers, context checker. The entry for snO_SOBIT
// uses only the middle step.
void AddBinding(ui::TRowCommandAccessCheckerList& checkers, const TBinding& binding) {
  for (const char* name : binding.Checkers) AddNamed(checkers, name);
  if (binding.EventCheckers && BindingSlots().AddEventCheckers) BindingSlots().AddEventCheckers(checkers);
  if (binding.Context != TBinding::None && BindingSlots().CreateContextChecker)
    if (auto checker = BindingSlots().CreateContextChecker(
            FormContextRuleOfDefault(binding.Context == TBinding::Allowed), binding.Rules))
      checkers.push_back(std::move(checker));
}

}  // namespace

TRowCommandCheckerSlots& RowCommandCheckerSlots() { return BindingSlots(); }
void ClearRowCommandCheckerSlots() { BindingSlots() = TRowCommandCheckerSlots(); }

void OnGetRowCommandAccessCheckers(core::TComEvent& event) {
  auto* payload = event.DataAs<ui::TGetRowCommandAccessCheckersEvent>();
  // An incomplete payload skips the filling, but the event is still passed on below.
  if (payload && payload->DataSet && payload->Checkers) {
    ui::TRowCommandAccessCheckerList& checkers = *payload->Checkers;
    AddNamed(checkers, "TRowCommandNoDoubleChecker");
    AddNamed(checkers, "TRowCommandServiceRecordsAccessChecker");
    std::string table;
    ui::TryGetTableName(payload->DataSet, table);
    // The list is rebuilt for each event, so the accounting object names in its rules are those
    // current at that moment.
    for (const TBinding& binding : Bindings()) {
      bool match = false;
      for (std::string_view name : binding.Tables) match = match || core::SameText(table, std::string(name));
      if (!match) continue;
      AddBinding(checkers, binding);
      // Keeps the first match the only one.
      break;
    }
    // Accounting object tables are left out here; every other table gets the context-dependent
    // checker, whether or not a binding matched.
    bool objectName = false;
    for (const std::string& name : GetAccObjectDBObjectNames()) objectName = objectName || core::SameText(name, table);
    if (!objectName) AddNamed(checkers, "TRCAC_DBObjectContextDependent");
  }
  core::PassEvent(event);
  // Runs after PassEvent so that the hook also sees what later handlers added. It is called even
  // if DataSet or Checkers is null, so the hook has to test them itself.
  if (payload && BindingSlots().PrepareCheckers) BindingSlots().PrepareCheckers(*payload);
}

}  // namespace qel
