/*
 * Keeps a process-wide registry of factories and hooks, and uses it to append access checkers for
 * row commands to a caller's list. Checkers are made by class name, by an event source, or by a
 * context factory fed with the rules that a fixed table-to-context mapping supplies. All access to
 * the registry goes through one mutex, but the stored callables are copied out and run after it is
 * released. Registration has to come first: without it the add functions leave the list as it was.
 */
#include "qel/core/rowcommandcheckers.h"

#include <map>
#include <mutex>

#include "core/casefold.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/qeldbo.h"
#include "qel/core/rowcommandaccesscheckers.h"

namespace qel {

namespace {

// An empty function in any of the single slots means that nothing is installed, and each reader
// has its own answer for that case.
struct TRegistry {
  std::mutex Mutex;
  std::map<std::string, TRowCommandCheckerFactory, core::TextLess> Factories;
  TEventCheckersSource EventCheckers;
  TContextCheckerFactory ContextFactory;
  TObjectSearchFormSource ObjectSearchForm;
  std::function<bool(ui::TDataSet&)> ProtocolEditEnabled;
};

// Built on first use, so code running during static initialisation of another unit can register
// without depending on initialisation order.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

// Returns a copy so that the caller runs the hook without the lock. The mutex is not recursive,
// and a hook that came back to the registry while it was held would deadlock.
template <class T>
T Take(T TRegistry::*member) {
  std::lock_guard lock(Registry().Mutex);
  return Registry().*member;
}

template <class T>
void Put(T TRegistry::*member, T value) {
  std::lock_guard lock(Registry().Mutex);
  Registry().*member = std::move(value);
}

// The probe exists only to supply the class name used as the key, so C must be default
// constructible and cheap to create. With install false an empty factory is passed, which
// RegisterRowCommandCheckerFactory treats as removal.
template <class C>
void RegisterCore(bool install) {
  C probe;
  RegisterRowCommandCheckerFactory(probe.ClassName(), install ? TRowCommandCheckerFactory([] {
                                     return std::unique_ptr<ui::TRowCommandAccessChecker>(std::make_unique<C>());
                                   })
                                                              : TRowCommandCheckerFactory());
}

// Names are compared with core::SameText rather than ==, so callers need not normalise the table
// name.
bool IsAnyOf(const std::string& table, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (core::SameText(table, name)) return true;
  return false;
}

std::vector<std::string> Names(std::initializer_list<std::string_view> names) {
  return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

// A second registration under the same name replaces the first, and an empty factory erases the
// entry; erasing an unknown name does nothing.
void RegisterRowCommandCheckerFactory(const std::string& className, TRowCommandCheckerFactory factory) {
  std::lock_guard lock(Registry().Mutex);
  if (factory)
    Registry().Factories[className] = std::move(factory);
  else
    Registry().Factories.erase(className);
}

// Returns false and leaves the list untouched both for an unregistered name and for a factory that
// yields null, so the list never receives a null checker from here.
bool AddRowCommandAccessChecker(ui::TRowCommandAccessCheckerList& list, const std::string& className) {
  TRowCommandCheckerFactory factory;
  {
    // The inner block ends the lock before the factory runs, and the copy stays valid even if
    // another thread erases the entry meanwhile.
    std::lock_guard lock(Registry().Mutex);
    auto found = Registry().Factories.find(className);
    if (found == Registry().Factories.end()) return false;
    factory = found->second;
  }
  std::unique_ptr<ui::TRowCommandAccessChecker> checker = factory();
  if (!checker) return false;
  list.push_back(std::move(checker));
  return true;
}

// One list serves both installing and removing, so a class added here is covered in both
// directions. Removal goes by name alone and also drops a factory that someone else has since put
// under that name.
void RegisterCoreRowCommandCheckers(bool install) {
  RegisterCore<TRowCommandNoDoubleChecker>(install);
  RegisterCore<TRowCommandServiceRecordsAccessChecker>(install);
  RegisterCore<TRowCommandPersonChangedPassportDataAccessChecker>(install);
  RegisterCore<TRowCommandDocumentChangedAccessChecker>(install);
  RegisterCore<TRowCommandAdmProtocolAccessChecker>(install);
  RegisterCore<TRowCommandRelationChangeAccessChecker>(install);
  RegisterCore<TRowCommandAdressListsChangeAccessChecker>(install);
  RegisterCore<TModificatorsInAdmSiteCutRowCommandChecker>(install);
  RegisterCore<TRowCommandDchRightAccessChecker>(install);
  RegisterCore<TRowCommandSearchAccessChecker>(install);
  RegisterCore<TRowCommandBringChecker>(install);
  RegisterCore<TRCAC_OB_PHOTO>(install);
  RegisterCore<TRCAC_DeskmenuStorage>(install);
  RegisterCore<TRCAC_APPEAL_SUD>(install);
  RegisterCore<TRCAC_AdmSupervision>(install);
  RegisterCore<TRCAC_VN_PHOTO>(install);
  RegisterCore<TRCAC_XML_JOBS>(install);
  RegisterCore<TRCAC_DBObjectContextDependent>(install);
  RegisterCore<TRowCommand_ADM_DIR_AccessChecker>(install);
  RegisterCore<TRowCommand_ADM_TRANS_AccessChecker>(install);
}

void SetEventRowCommandCheckersSource(TEventCheckersSource source) {
  Put(&TRegistry::EventCheckers, std::move(source));
}

void AddRowCommandAccessCheckers_Event(ui::TRowCommandAccessCheckerList& list) {
  if (TEventCheckersSource source = Take(&TRegistry::EventCheckers)) source(list);
}

// The flag is the table's default, and the listed contexts are the exceptions to it: a table open
// by default gets the denying rule, a closed one the exclusive allowing rule.
TFormContextRule FormContextRuleOfDefault(bool allowed) {
  return allowed ? FormContextRule_DenyChange : FormContextRule_AllowExclusiveChange;
}

void SetContextRowCommandCheckerFactory(TContextCheckerFactory factory) {
  Put(&TRegistry::ContextFactory, std::move(factory));
}

// False means that no factory is installed or that it declined by returning null; in both cases
// the list is unchanged.
bool AddContextRowCommandAccessChecker(ui::TRowCommandAccessCheckerList& list, TFormContextRule rule,
                                       const std::vector<TObjectsContextRule>& rules) {
  TContextCheckerFactory factory = Take(&TRegistry::ContextFactory);
  if (!factory) return false;
  std::unique_ptr<ui::TRowCommandAccessChecker> checker = factory(rule, rules);
  if (!checker) return false;
  list.push_back(std::move(checker));
  return true;
}

// Maps a table to its default and context rules; the first matching branch wins. For snOPR_ACT the
// flag is true, giving FormContextRule_DenyChange with one rule for snACT in
// FormContext_EntityDetail. A table not named here gives nullopt, which is different from a
// binding with no rules.
std::optional<TContextCheckerBinding> ContextCheckerBindingOfTable(const std::string& table) {
  const auto binding = [](bool allowed, std::vector<TObjectsContextRule> rules) {
    return TContextCheckerBinding{FormContextRuleOfDefault(allowed), std::move(rules)};
  };
  const auto rule = [](std::vector<std::string> tables, std::uint8_t contexts) {
    return TObjectsContextRule::Create(std::move(tables), contexts);
  };
  if (IsAnyOf(table, {snO_LICO, "OBJECT_PERSON", snO_TEL, "OBJECT_PHONE"}))
    return binding(true, {rule(Names({snSO_KLCHK}), FormContext_EntityDetail)});
  if (IsAnyOf(table, {snOB_P_OKR, snADM_OKR})) {
    // The list is fetched on each call and extended in a local copy, so snSU_ADM applies to this
    // branch and not to the later one that uses the same function.
    std::vector<std::string> tables = GetAccObjectDBObjectNames();
    tables.emplace_back(snSU_ADM);
    return binding(false, {rule(std::move(tables), FormContext_EntityDetail)});
  }
  if (IsAnyOf(table, {snSB_PATRL, snSB_UCHAS}))
    return binding(false, {rule(Names({"OBJECT_EVENT"}), FormContext_EntityDetail)});
  // Needs two rules because the context differs by table: the first two names apply in the detail
  // context, snPRW_PRES in the relation context.
  if (IsAnyOf(table, {snLC_RODST}))
    return binding(false, {rule(Names({"OBJECT_PERSON", snLC_D_PRF}), FormContext_EntityDetail),
                           rule(Names({snPRW_PRES}), FormContext_EntityRelation)});
  if (IsAnyOf(table, {snSU_AMMUN, snKAR_OPR}))
    return binding(false, {rule(Names({snKART_OR}), FormContext_EntityDetail)});
  if (IsAnyOf(table, {snPRF_JUN})) return binding(false, {rule(Names({snLC_D_PRF}), FormContext_EntityDetail)});
  if (IsAnyOf(table, {snCNVY_EMP})) return binding(false, {rule(Names({snCNVY_PLC}), FormContext_EntityDetail)});
  if (IsAnyOf(table, {snOPR_ACT})) return binding(true, {rule(Names({snACT}), FormContext_EntityDetail)});
  if (IsAnyOf(table, {snOB_P_VN, snLOC_CRDN}))
    return binding(false, {rule(GetAccObjectDBObjectNames(), FormContext_EntityDetail)});
  return std::nullopt;
}

// The && keeps an empty binding from being dereferenced. False therefore covers a table without
// rules as well as a checker that could not be made.
bool AddContextRowCommandAccessCheckerOfTable(ui::TRowCommandAccessCheckerList& list, const std::string& table) {
  const std::optional<TContextCheckerBinding> binding = ContextCheckerBindingOfTable(table);
  return binding && AddContextRowCommandAccessChecker(list, binding->Rule, binding->Rules);
}

void SetObjectSearchFormSource(TObjectSearchFormSource source) { Put(&TRegistry::ObjectSearchForm, std::move(source)); }

// Null can mean that no source is installed or that the source found no form, so callers must
// handle it either way.
ui::tCommonViewEditForm* TryGetObjectForm(ui::TDataSet& dataSet) {
  TObjectSearchFormSource source = Take(&TRegistry::ObjectSearchForm);
  return source ? source(dataSet) : nullptr;
}

void SetProtocolEditEnabledTest(std::function<bool(ui::TDataSet&)> test) {
  Put(&TRegistry::ProtocolEditEnabled, std::move(test));
}

// Without an installed test the answer is true; a test can only narrow this default.
bool IsProtocolEditEnabledByTest(ui::TDataSet& dataSet) {
  std::function<bool(ui::TDataSet&)> test = Take(&TRegistry::ProtocolEditEnabled);
  return !test || test(dataSet);
}

// Also drops the core factories, so RegisterCoreRowCommandCheckers must run again before they can
// be used. Checkers already in a list are owned by that list and stay. The callables are destroyed
// under the lock, so the destructors of what they capture must not call back into the registry.
void ClearRowCommandCheckerRegistry() {
  std::lock_guard lock(Registry().Mutex);
  Registry().Factories.clear();
  Registry().EventCheckers = nullptr;
  Registry().ContextFactory = nullptr;
  Registry().ObjectSearchForm = nullptr;
  Registry().ProtocolEditEnabled = nullptr;
}

}  // namespace qel
