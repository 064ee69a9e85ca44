#include "qel/core/objecteventvalidatorfactories.h"

#include "objectvalidators/eventdetailvalidators.h"
#include "objectvalidators/objectdirectoryvalidators.h"
#include "objectvalidators/objectvalidators.h"
#include "objectvalidators/searchvalidators.h"
#include "qel/core/eventdecisionvalidators.h"
#include "qel/core/eventvalidators.h"
#include "qel/core/qelfieldvalidators.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

template <class T>
void Make(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<T>(controller);
}

struct TFactoryRow {
  const char* Name;
  void (*Factory)(ui::TDataSetRecordController&);
};

constexpr TFactoryRow kFactories[] = {
    {"TEventFieldsValidator", Make<TEventFieldsValidator>},
    {"CreateEventDecisionEditableFieldsValidators", CreateEventDecisionEditableFieldsValidators},
    {"TFVEventFillCauseCodeValidator", Make<TFVEventFillCauseCodeValidator>},
    {"TThingFieldsValidator", Make<TThingFieldsValidator>},
    {"TDocumentFieldsValidator", Make<TDocumentFieldsValidator>},
    {"TWeaponFieldsValidator", Make<objectcards::TWeaponFieldsValidator>},
    {"THandsetFieldsValidator", Make<THandsetFieldsValidator>},
    {"TAvtoFieldsValidator", Make<TAvtoFieldsValidator>},
    {"TSimpleEventFieldsValidator", Make<TSimpleEventFieldsValidator>},
    {"TAdmSiteCuttingFieldsValidator", Make<TAdmSiteCuttingFieldsValidator>},
    {"TSearchFieldsValidator", Make<TSearchFieldsValidator>},
    {"TPersonSearchFieldsValidator", Make<TPersonSearchFieldsValidator>},
    {"TTransportSearchFieldsValidator", Make<TTransportSearchFieldsValidator>},
    {"TWeaponSearchFieldsValidator", Make<TWeaponSearchFieldsValidator>},
    {"TWeaponControlCardFieldsValidator", Make<TWeaponControlCardFieldsValidator>},
    {"THousePassportFieldsValidator", Make<THousePassportFieldsValidator>},
    {"TFVRelsch", Make<TFVRelsch>},
    {"TFVSB_STAT", Make<TFVSB_STAT>},
    {"TAppearanceObjectCodeValidator", Make<TAppearanceObjectCodeValidator>},
    {"TLocationCoordinateValidator", Make<TLocationCoordinateValidator>},
    {"TFVTelTrafficAnyRequired", Make<TFVTelTrafficAnyRequired>},
};

}  // namespace

void InstallObjectAndEventFieldValidators(bool install) {
  for (const TFactoryRow& row : kFactories)
    SetFieldValidatorsFactory(row.Name, install ? TFieldValidatorsFactory(row.Factory) : TFieldValidatorsFactory());
}

}  // namespace qel
