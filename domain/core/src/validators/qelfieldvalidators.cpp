/*
 * Chooses the field validators for a record controller by the name of its table. Chain() holds a
 * fixed list of entries, each with table names and the steps to run; a step either creates a
 * validator directly or names a factory that another unit registers with
 * SetFieldValidatorsFactory. CreateQelFieldValidators walks the list, runs the steps of the first
 * matching entry and stops. Registrations live in g_factories behind a mutex, while the chain
 * itself does not change after it is built.
 */
#include "qel/core/qelfieldvalidators.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "objectvalidators/personrecordvalidators.h"
#include "objectvalidators/personvalidators.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "ui/dbobject.h"
#include "ui/recordcontroller.h"
#include "validators/checksnils.h"
#include "validators/phonenumbervalidator.h"

namespace qel {

namespace {

using TMake = void (*)(ui::TDataSetRecordController&);

// One step of an entry: a named factory of another unit, or validators made here.
struct TStep {
  // Just one of the two members is set. The view does not own its characters, so the name must
  // live as long as the chain, as a string literal does.
  std::string_view Factory;  // "" for Make
  TMake Make = nullptr;
};

struct TEntry {
  // Alternative names of the same table kind; matching one of them selects the entry.
  std::vector<std::string_view> Names;
  std::vector<TStep> Steps;
};

// Stores just the name. The factory is looked up when a controller is set up, so it may be
// registered after the chain has been built.
TStep FieldValidatorSlot(std::string_view name) { return {name, nullptr}; }
TStep Own(TMake make) { return {"", make}; }

// Wraps the creation of a T in a plain function, so that validators of different types fit the one
// pointer type TMake. T must be constructible from the controller alone.
template <class T>
void FieldValidatorMake(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<T>(controller);
}

// A step attaching a date-not-later-than-today validator for one field, empty title.
template <const char* Field>
void DenyLaterDate(ui::TDataSetRecordController& controller) {
  // The empty title makes the validator take the field's caption from the dictionary, or its name
  // if there is no caption.
  ui::CreateValidator<TDenyDatesGreaterThanCurrentValidator>(controller, Field, "");
}

// These are named arrays because a string literal cannot be a template argument, and DenyLaterDate
// takes the field name as one.
constexpr char kDeliveryDate[] = "ДатаДостав";
constexpr char kRegistrationDate[] = "ДатаРегист";
constexpr char kCaseRegistrationDate[] = "ДатаРегУД";
constexpr char kDocumentDate[] = "ДатаДокУб";
constexpr char kDirectionDate[] = "ДатаНаправ";
constexpr char kPlacedSince[] = "ПомещенС";
constexpr char kVisitDate[] = "ДатаПосещ.";
constexpr char kSearchDate[] = "ДатаОбыска";
constexpr char kMedicalDate[] = "ДатаМедОсм";
constexpr char kStatDate[] = "Дата";

// The chain, in walk order.
const std::vector<TEntry>& Chain() {
  // Built on the first call and shared from then on. Order matters in two ways: a table name found
  // in two entries would get just the steps of the earlier one, and the steps of an entry run from
  // left to right. For snSU_IVS the article factory comes first, followed by five date validators.
  // A new factory name has to appear here before it can be registered.
  static const std::vector<TEntry> chain = {
      {{"OBJECT_PERSON"}, {Own(FieldValidatorMake<TPersonFieldsValidator>)}},
      {{"OBJECT_EVENT", snO_SOBIT},
       {FieldValidatorSlot("TEventFieldsValidator"), FieldValidatorSlot("CreateEventDecisionEditableFieldsValidators"),
        FieldValidatorSlot("TFVEventFillCauseCodeValidator")}},
      {{"OBJECT_ORGANIZATION", snO_ORGANZ}, {Own(FieldValidatorMake<TOrganizationFieldsValidator>)}},
      {{"OBJECT_PHONE", snO_TEL}, {Own(FieldValidatorMake<TPhoneNumberFieldValidator>)}},
      {{"OBJECT_THING", snO_VESCH}, {FieldValidatorSlot("TThingFieldsValidator")}},
      {{"OBJECT_DOCUMENT", snO_DOC}, {FieldValidatorSlot("TDocumentFieldsValidator")}},
      {{"OBJECT_WEAPON"}, {FieldValidatorSlot("TWeaponFieldsValidator")}},
      {{"OBJECT_HANDSET", snO_TRUBKA}, {FieldValidatorSlot("THandsetFieldsValidator")}},
      {{"OBJECT_ADDRESS", snO_ADRESS}, {FieldValidatorSlot("CreateFieldValidators_Address")}},
      {{snSU_ADM}, {FieldValidatorSlot("CreateFieldValidators_SU_ADM")}},
      {{snNADZORLC}, {FieldValidatorSlot("TAdmSupervisionFieldsValidator")}},
      // The article validator: "КодСтатьи", "Часть", "Пункты", points of the criminal code.
      {{snSUD_STAT}, {FieldValidatorSlot("TArticleFieldValidator")}},
      {{snOGR_SUDA}, {FieldValidatorSlot("TOgrSudaFieldsValidator")}},
      {{snLC_P_SUD}, {FieldValidatorSlot("TLcPSudFieldsValidator")}},
      {{snDETENREG}, {FieldValidatorSlot("TDetenRegFieldsValidator")}},
      {{snSU_DOST}, {FieldValidatorSlot("TSuDostFieldsValidator")}},
      {{snLC_D_PRF},
       {Own(FieldValidatorMake<TProfAccFieldsValidator>), Own(FieldValidatorMake<TVAProfAcc_PersonLivesInAdmite>)}},
      {{"OBJECT_TRANSPORT", snO_AVTO}, {FieldValidatorSlot("TAvtoFieldsValidator")}},
      {{snSU_IVS},
       {FieldValidatorSlot("TArticleFieldValidator"), Own(DenyLaterDate<kDeliveryDate>),
        Own(DenyLaterDate<kRegistrationDate>), Own(DenyLaterDate<kCaseRegistrationDate>),
        Own(DenyLaterDate<kDocumentDate>), Own(DenyLaterDate<kDirectionDate>)}},
      {{snSOURC_SB}, {FieldValidatorSlot("TSimpleEventFieldsValidator")}},
      {{snRIFLING}, {FieldValidatorSlot("TAdmSiteCuttingFieldsValidator")}},
      {{snSB_VERIF}, {FieldValidatorSlot("CreateFieldValidators_SB_VERIF")}},
      {{snUSERS}, {FieldValidatorSlot("TUsersFieldsValidator")}},
      {{snSO_OPER}, {FieldValidatorSlot("TSoOperFieldsValidator")}},
      {{snOB_P_ROZ}, {FieldValidatorSlot("TSearchFieldsValidator")}},
      {{"OBJECT_SEARCH_PERSON"}, {FieldValidatorSlot("TPersonSearchFieldsValidator")}},
      {{"OBJECT_SEARCH_TRANSPORT"}, {FieldValidatorSlot("TTransportSearchFieldsValidator")}},
      {{"OBJECT_SEARCH_WEAPON"}, {FieldValidatorSlot("TWeaponSearchFieldsValidator")}},
      {{snOVD_UPD}, {FieldValidatorSlot("TDepartUpdateDirValidator")}},
      {{snNZ_FORML}, {Own(FieldValidatorMake<TFFUASFieldsValidator>)}},
      {{snADM_IG}, {FieldValidatorSlot("TForeignerAdmProtocolFieldsValidator")}},
      {{snA_RELAT}, {Own(FieldValidatorMake<TRelationStopDateFieldsValidator>)}},
      {{snREK_OVDR}, {FieldValidatorSlot("TREK_OVDRFieldsValidator")}},
      {{snREK_REG}, {FieldValidatorSlot("TREK_REGFieldsValidator")}},
      {{snIVS_ADV}, {FieldValidatorSlot("CreateFieldValidators_IVS_ADV")}},
      {{snIVS_MOV}, {FieldValidatorSlot("TIVS_MOVEFieldsValidator"), Own(DenyLaterDate<kPlacedSince>)}},
      {{snIVS_SOTR}, {Own(DenyLaterDate<kVisitDate>)}},
      {{snIVS_SRCH}, {Own(DenyLaterDate<kSearchDate>)}},
      {{snIVS_M_VW}, {Own(DenyLaterDate<kMedicalDate>)}},
      {{snIVS_STAT}, {Own(DenyLaterDate<kStatDate>)}},
      {{snDSCP_REC}, {FieldValidatorSlot("TDSCP_RECFieldsValidator")}},
      {{snSNILS}, {Own(FieldValidatorMake<TSNILSValidator>)}},
      {{snKART_OR}, {FieldValidatorSlot("TWeaponControlCardFieldsValidator")}},
      {{snBUILDPAS}, {FieldValidatorSlot("THousePassportFieldsValidator")}},
      {{snPROFADR}, {FieldValidatorSlot("CreateFieldValidators_AddressPrevention")}},
      {{snFAN_LST}, {FieldValidatorSlot("TFVFan")}},
      {{snSV_ASSIG}, {FieldValidatorSlot("CreateFieldValidators_SV_ASSIG")}},
      {{snADM_MED}, {FieldValidatorSlot("CreateFieldValidators_ADM_MED")}},
      {{snKND}, {FieldValidatorSlot("CreateFieldValidators_KND")}},
      {{snAPPEAL_SUD}, {FieldValidatorSlot("CreateFieldValidators_APPEAL_SUD")}},
      {{snADM_DIR}, {FieldValidatorSlot("CreateFieldValidators_ADM_DIR")}},
      {{snRELSCH}, {FieldValidatorSlot("TFVRelsch")}},
      {{snSB_STAT}, {FieldValidatorSlot("TFVSB_STAT")}},
      {{snOB_P_VN}, {FieldValidatorSlot("TAppearanceObjectCodeValidator")}},
      {{snLOC_CRDN}, {FieldValidatorSlot("TLocationCoordinateValidator")}},
      {{snTEL_TRAF}, {FieldValidatorSlot("TFVTelTrafficAnyRequired")}},
      {{snUSER_FILTER}, {FieldValidatorSlot("CreateFieldValidators_USER_FILTER")}},
      {{snXML_JOBS}, {FieldValidatorSlot("CreateFieldValidators_XML_JOBS")}},
  };
  return chain;
}

// Guards g_factories; it is taken for each lookup, registration and clearing.
std::mutex g_factoriesMutex;
// The transparent comparison std::less<> lets find take a string_view without building a
// std::string.
std::map<std::string, TFieldValidatorsFactory, std::less<>> g_factories;

// Steps with their own Make have an empty name and are passed over, so "" is not accepted as a
// factory name. The comparison is exact, unlike that of table names.
bool IsFactoryName(std::string_view name) {
  for (const TEntry& entry : Chain())
    for (const TStep& step : entry.Steps)
      if (!step.Factory.empty() && step.Factory == name) return true;
  return false;
}

// Returns a copy, so the lock is released before the factory runs. A factory can therefore
// register or clear others without blocking on the mutex, and clearing the map meanwhile does not
// destroy the one being called. An unregistered name gives an empty function.
TFieldValidatorsFactory FactoryNamed(std::string_view name) {
  std::lock_guard lock(g_factoriesMutex);
  const auto it = g_factories.find(name);
  return it == g_factories.end() ? TFieldValidatorsFactory() : it->second;
}

}  // namespace

void CreateQelFieldValidators(ui::TDataSetRecordController& controller) {
  std::string table;
  // A data set without a table name gets no validators from here.
  if (!ui::TryGetTableName(&controller.DataSet(), table)) return;
  for (const TEntry& entry : Chain()) {
    // Table names are compared through core::SameText. For "OBJECT_PHONE" the walk passes the
    // person, event and organization entries, stops at the fourth and creates a
    // TPhoneNumberFieldValidator.
    const bool matches = std::any_of(entry.Names.begin(), entry.Names.end(),
                                     [&](std::string_view name) { return core::SameText(name, table); });
    if (!matches) continue;
    for (const TStep& step : entry.Steps) {
      if (step.Make) {
        step.Make(controller);
      } else if (const TFieldValidatorsFactory factory = FactoryNamed(step.Factory)) {
        factory(controller);
      }
    }
    // The first matching entry is the only one used, even if none of its factories was registered.
    return;
  }
}

// Registers, replaces or, when given an empty function, removes the factory of a named step. The
// name must occur in the chain, so a misspelt one is reported here instead of being ignored at
// each lookup. Controllers already set up keep the validators they have; the change counts for
// later calls of CreateQelFieldValidators.
void SetFieldValidatorsFactory(const std::string& name, TFieldValidatorsFactory factory) {
  core::Contract(IsFactoryName(name), "Фабрика проверок полей \"" + name + "\" не входит в цепочку");
  std::lock_guard lock(g_factoriesMutex);
  if (factory)
    g_factories[name] = std::move(factory);
  else
    g_factories.erase(name);
}

// Lists the names the chain refers to, in walk order, whether or not a factory is registered for
// them. A name used by several entries is given once: "TArticleFieldValidator" stands under both
// snSUD_STAT and snSU_IVS.
std::vector<std::string> FieldValidatorsFactoryNames() {
  std::vector<std::string> names;
  for (const TEntry& entry : Chain())
    for (const TStep& step : entry.Steps)
      if (!step.Factory.empty() && std::find(names.begin(), names.end(), step.Factory) == names.end())
        names.emplace_back(step.Factory);
  return names;
}

// Afterwards named steps add nothing until their factories are registered again; steps with their
// own Make are unaffected.
void ClearFieldValidatorsFactories() {
  std::lock_guard lock(g_factoriesMutex);
  g_factories.clear();
}

}  // namespace qel
