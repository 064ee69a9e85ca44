/*
 * Keeps a process-wide registry that maps checker class names to factories and holds replaceable
 * callbacks for the event checkers, the context checker, the object search form and the protocol
 * edit test. Setters store under one mutex. Functions that use a callback copy it out under the
 * lock and call it after release, and each has a defined result for when nothing is installed.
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

struct TRegistry {
  std::mutex Mutex;
  // Ordered by core::TextLess, so names that it ranks as equal share one factory.
  std::map<std::string, TRowCommandCheckerFactory, core::TextLess> Factories;
  TEventCheckersSource EventCheckers;
  TContextCheckerFactory ContextFactory;
  TObjectSearchFormSource ObjectSearchForm;
  std::function<bool(ui::TDataSet&)> ProtocolEditEnabled;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

// Returns a copy, so the caller can run the callback without the lock and is not affected if
// another thread replaces it meanwhile.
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

template <class C>
void RegisterCore(bool install) {
  // An instance is built just to ask for its name, which keeps the key equal to what ClassName()
  // reports. C therefore needs a default constructor. With install false an empty factory is
  // passed, which removes the entry.
  C probe;
  RegisterRowCommandCheckerFactory(probe.ClassName(), install ? TRowCommandCheckerFactory([] {
                                     return std::unique_ptr<ui::TRowCommandAccessChecker>(std::make_unique<C>());
                                   })
                                                              : TRowCommandCheckerFactory());
}

}  // namespace

// Registering a name again replaces its factory; an empty factory unregisters it, and doing so for
// an unknown name is harmless.
void RegisterRowCommandCheckerFactory(const std::string& className, TRowCommandCheckerFactory factory) {
  std::lock_guard lock(Registry().Mutex);
  if (factory)
    Registry().Factories[className] = std::move(factory);
  else
    Registry().Factories.erase(className);
}

// Returns false and leaves the list alone if the name is unknown or the factory yields nothing.
bool AddRowCommandAccessChecker(ui::TRowCommandAccessCheckerList& list, const std::string& className) {
  TRowCommandCheckerFactory factory;
  {
    std::lock_guard lock(Registry().Mutex);
    auto found = Registry().Factories.find(className);
    if (found == Registry().Factories.end()) return false;
    factory = found->second;
  }
  // Called outside the lock: std::mutex is not recursive, so a factory that used the registry
  // itself would otherwise deadlock.
  std::unique_ptr<ui::TRowCommandAccessChecker> checker = factory();
  if (!checker) return false;
  list.push_back(std::move(checker));
  return true;
}

// May be repeated, since each call only overwrites or erases the same names.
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

// Without a source the event table gets no checkers from here.
void AddRowCommandAccessCheckers_Event(ui::TRowCommandAccessCheckerList& list) {
  if (TEventCheckersSource source = Take(&TRegistry::EventCheckers)) source(list);
}

// The rule says what the listed contexts do, the reverse of the default: a table allowed by
// default is paired with DenyChange, one denied by default with AllowExclusiveChange.
TFormContextRule FormContextRuleOfDefault(bool allowed) {
  return allowed ? FormContextRule_DenyChange : FormContextRule_AllowExclusiveChange;
}

void SetContextRowCommandCheckerFactory(TContextCheckerFactory factory) {
  Put(&TRegistry::ContextFactory, std::move(factory));
}

namespace {
// Until the context checker exists nothing tells a change inside the owner's card from one
// elsewhere: a table denied by default lets its rows be viewed and nothing else.
class TDeniedByDefaultChecker : public ui::TRowCommandAccessChecker {
 public:
  const char* ClassName() const override { return "TDeniedByDefaultChecker"; }
  void CheckAccess(ui::TDataSet&, ui::TRowCommand command, bool) override {
    if (command != ui::rcView) RaiseCheckerAccessDenied({});
  }
};
}  // namespace

bool AddContextRowCommandAccessChecker(ui::TRowCommandAccessCheckerList& list, TFormContextRule rule,
                                       const std::vector<TObjectsContextRule>& rules) {
  TContextCheckerFactory factory = Take(&TRegistry::ContextFactory);
  if (!factory) {
    if (rule != FormContextRule_AllowExclusiveChange) return false;
    list.push_back(std::make_unique<TDeniedByDefaultChecker>());
    return true;
  }
  std::unique_ptr<ui::TRowCommandAccessChecker> checker = factory(rule, rules);
  if (!checker) return false;
  list.push_back(std::move(checker));
  return true;
}

void SetObjectSearchFormSource(TObjectSearchFormSource source) { Put(&TRegistry::ObjectSearchForm, std::move(source)); }

// Gives nullptr both when no source is installed and when the source finds no form.
ui::tCommonViewEditForm* TryGetObjectForm(ui::TDataSet& dataSet) {
  TObjectSearchFormSource source = Take(&TRegistry::ObjectSearchForm);
  return source ? source(dataSet) : nullptr;
}

void SetProtocolEditEnabledTest(std::function<bool(ui::TDataSet&)> test) {
  Put(&TRegistry::ProtocolEditEnabled, std::move(test));
}

bool IsProtocolEditEnabledByTest(ui::TDataSet& dataSet) {
  std::function<bool(ui::TDataSet&)> test = Take(&TRegistry::ProtocolEditEnabled);
  // No test means enabled, so TRowCommandAdmProtocolAccessChecker blocks modifying only once a
  // test is installed and returns false.
  return !test || test(dataSet);
}

void ClearRowCommandCheckerRegistry() {
  // Held across all five resets so that no other thread sees a half-cleared registry. The old
  // callbacks are destroyed under this lock, so their destructors must not call back into the
  // registry.
  std::lock_guard lock(Registry().Mutex);
  Registry().Factories.clear();
  Registry().EventCheckers = nullptr;
  Registry().ContextFactory = nullptr;
  Registry().ObjectSearchForm = nullptr;
  Registry().ProtocolEditEnabled = nullptr;
}

}  // namespace qel
