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
  std::string_view Factory;  // "" for Make
  TMake Make = nullptr;
};

struct TEntry {
  std::vector<std::string_view> Names;
  std::vector<TStep> Steps;
};

TStep Slot(std::string_view name) { return {name, nullptr}; }
TStep Own(TMake make) { return {"", make}; }

template <class T>
void Make(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<T>(controller);
}

// A step attaching a date-not-later-than-today validator for one field, empty title.
template <const char* Field>
void DenyLaterDate(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TDenyDatesGreaterThanCurrentValidator>(controller, Field, "");
}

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
  static const std::vector<TEntry> chain = {
      {{"OBJECT_PERSON"}, {Own(Make<TPersonFieldsValidator>)}},
      {{"OBJECT_EVENT", snO_SOBIT},
       {Slot("TEventFieldsValidator"), Slot("CreateEventDecisionEditableFieldsValidators"),
        Slot("TFVEventFillCauseCodeValidator")}},
      {{"OBJECT_ORGANIZATION", snO_ORGANZ}, {Own(Make<TOrganizationFieldsValidator>)}},
      {{"OBJECT_PHONE", snO_TEL}, {Own(Make<TPhoneNumberFieldValidator>)}},
      {{"OBJECT_THING", snO_VESCH}, {Slot("TThingFieldsValidator")}},
      {{"OBJECT_DOCUMENT", snO_DOC}, {Slot("TDocumentFieldsValidator")}},
      {{"OBJECT_WEAPON"}, {Slot("TWeaponFieldsValidator")}},
      {{"OBJECT_HANDSET", snO_TRUBKA}, {Slot("THandsetFieldsValidator")}},
      {{"OBJECT_ADDRESS", snO_ADRESS}, {Slot("CreateFieldValidators_Address")}},
      {{snSU_ADM}, {Slot("CreateFieldValidators_SU_ADM")}},
      {{snNADZORLC}, {Slot("TAdmSupervisionFieldsValidator")}},
      // The article validator: "КодСтатьи", "Часть", "Пункты", points of the criminal code.
      {{snSUD_STAT}, {Slot("TArticleFieldValidator")}},
      {{snOGR_SUDA}, {Slot("TOgrSudaFieldsValidator")}},
      {{snLC_P_SUD}, {Slot("TLcPSudFieldsValidator")}},
      {{snDETENREG}, {Slot("TDetenRegFieldsValidator")}},
      {{snSU_DOST}, {Slot("TSuDostFieldsValidator")}},
      {{snLC_D_PRF}, {Own(Make<TProfAccFieldsValidator>), Own(Make<TVAProfAcc_PersonLivesInAdmite>)}},
      {{"OBJECT_TRANSPORT", snO_AVTO}, {Slot("TAvtoFieldsValidator")}},
      {{snSU_IVS},
       {Slot("TArticleFieldValidator"), Own(DenyLaterDate<kDeliveryDate>), Own(DenyLaterDate<kRegistrationDate>),
        Own(DenyLaterDate<kCaseRegistrationDate>), Own(DenyLaterDate<kDocumentDate>),
        Own(DenyLaterDate<kDirectionDate>)}},
      {{snSOURC_SB}, {Slot("TSimpleEventFieldsValidator")}},
      {{snRIFLING}, {Slot("TAdmSiteCuttingFieldsValidator")}},
      {{snSB_VERIF}, {Slot("CreateFieldValidators_SB_VERIF")}},
      {{snUSERS}, {Slot("TUsersFieldsValidator")}},
      {{snSO_OPER}, {Slot("TSoOperFieldsValidator")}},
      {{snOB_P_ROZ}, {Slot("TSearchFieldsValidator")}},
      {{"OBJECT_SEARCH_PERSON"}, {Slot("TPersonSearchFieldsValidator")}},
      {{"OBJECT_SEARCH_TRANSPORT"}, {Slot("TTransportSearchFieldsValidator")}},
      {{"OBJECT_SEARCH_WEAPON"}, {Slot("TWeaponSearchFieldsValidator")}},
      {{snOVD_UPD}, {Slot("TDepartUpdateDirValidator")}},
      {{snNZ_FORML}, {Own(Make<TFFUASFieldsValidator>)}},
      {{snADM_IG}, {Slot("TForeignerAdmProtocolFieldsValidator")}},
      {{snA_RELAT}, {Own(Make<TRelationStopDateFieldsValidator>)}},
      {{snREK_OVDR}, {Slot("TREK_OVDRFieldsValidator")}},
      {{snREK_REG}, {Slot("TREK_REGFieldsValidator")}},
      {{snIVS_ADV}, {Slot("CreateFieldValidators_IVS_ADV")}},
      {{snIVS_MOV}, {Slot("TIVS_MOVEFieldsValidator"), Own(DenyLaterDate<kPlacedSince>)}},
      {{snIVS_SOTR}, {Own(DenyLaterDate<kVisitDate>)}},
      {{snIVS_SRCH}, {Own(DenyLaterDate<kSearchDate>)}},
      {{snIVS_M_VW}, {Own(DenyLaterDate<kMedicalDate>)}},
      {{snIVS_STAT}, {Own(DenyLaterDate<kStatDate>)}},
      {{snDSCP_REC}, {Slot("TDSCP_RECFieldsValidator")}},
      {{snSNILS}, {Own(Make<TSNILSValidator>)}},
      {{snKART_OR}, {Slot("TWeaponControlCardFieldsValidator")}},
      {{snBUILDPAS}, {Slot("THousePassportFieldsValidator")}},
      {{snPROFADR}, {Slot("CreateFieldValidators_AddressPrevention")}},
      {{snFAN_LST}, {Slot("TFVFan")}},
      {{snSV_ASSIG}, {Slot("CreateFieldValidators_SV_ASSIG")}},
      {{snADM_MED}, {Slot("CreateFieldValidators_ADM_MED")}},
      {{snKND}, {Slot("CreateFieldValidators_KND")}},
      {{snAPPEAL_SUD}, {Slot("CreateFieldValidators_APPEAL_SUD")}},
      {{snADM_DIR}, {Slot("CreateFieldValidators_ADM_DIR")}},
      {{snRELSCH}, {Slot("TFVRelsch")}},
      {{snSB_STAT}, {Slot("TFVSB_STAT")}},
      {{snOB_P_VN}, {Slot("TAppearanceObjectCodeValidator")}},
      {{snLOC_CRDN}, {Slot("TLocationCoordinateValidator")}},
      {{snTEL_TRAF}, {Slot("TFVTelTrafficAnyRequired")}},
      {{snUSER_FILTER}, {Slot("CreateFieldValidators_USER_FILTER")}},
      {{snXML_JOBS}, {Slot("CreateFieldValidators_XML_JOBS")}},
  };
  return chain;
}

std::mutex g_factoriesMutex;
std::map<std::string, TFieldValidatorsFactory, std::less<>> g_factories;

bool IsFactoryName(std::string_view name) {
  for (const TEntry& entry : Chain())
    for (const TStep& step : entry.Steps)
      if (!step.Factory.empty() && step.Factory == name) return true;
  return false;
}

TFieldValidatorsFactory FactoryNamed(std::string_view name) {
  std::lock_guard lock(g_factoriesMutex);
  const auto it = g_factories.find(name);
  return it == g_factories.end() ? TFieldValidatorsFactory() : it->second;
}

}  // namespace

void CreateQelFieldValidators(ui::TDataSetRecordController& controller) {
  std::string table;
  if (!ui::TryGetTableName(&controller.DataSet(), table)) return;
  for (const TEntry& entry : Chain()) {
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
    return;
  }
}

void SetFieldValidatorsFactory(const std::string& name, TFieldValidatorsFactory factory) {
  core::Contract(IsFactoryName(name), "Фабрика проверок полей \"" + name + "\" не входит в цепочку");
  std::lock_guard lock(g_factoriesMutex);
  if (factory)
    g_factories[name] = std::move(factory);
  else
    g_factories.erase(name);
}

std::vector<std::string> FieldValidatorsFactoryNames() {
  std::vector<std::string> names;
  for (const TEntry& entry : Chain())
    for (const TStep& step : entry.Steps)
      if (!step.Factory.empty() && std::find(names.begin(), names.end(), step.Factory) == names.end())
        names.emplace_back(step.Factory);
  return names;
}

void ClearFieldValidatorsFactories() {
  std::lock_guard lock(g_factoriesMutex);
  g_factories.clear();
}

}  // namespace qel
