/*
 * Assembles the protocol card by attaching to its form the handlers for violation, punishment,
 * sections, print buttons and the disturber's data. Registration ties the installer to the SU_ADM
 * table, and the installer then works on a form that already has its dataset. Parts that belong to
 * other modules come in through a shared set of slots, each tested before it is called, so an
 * unfilled slot leaves its part out and the rest of the card still works.
 */
#include "qel/admpractice/admprotocolcard.h"

#include "protocolcard/dyeflagshandler.h"
#include "protocolcard/protocolcardparts.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel/core/admsitebyaddress.h"
#include "qel/core/dyeingsection.h"
#include "qel/core/employeefields.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerdatasets.h"
#include "triggers/triggerkit.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

using protocolcard::Require;

// The colouring categories offered on protocols.
stmtree::ICursorSpecificationPtr ProtocolColourings(ui::TDravoConnection& connection) {
  using namespace stmtree;
  return Cursor()->SetSelect(QuerySelect()
                                 ->Column(SAsterisk("c"))
                                 ->From(std::string(snS_KT_OKR), "c")
                                 ->Where(detail::FieldEquals(connection, snS_KT_OKR, "c", "Адм", core::Variant(true))));
}

// The colouring check boxes: a memory dataset of the five flags in "VFLink".
void InstallDyeFlags(ui::tCommonViewEditForm& card, ui::TDravoConnection& connection) {
  auto& link = Require<ui::TDataSetComponent>(card, "VFLink");
  ui::TFieldInfoList fields;
  // The columns are built from the flag list, so a flag added to DyeFlags gets its column here
  // without a further change.
  for (const TDyeFlagInfo& flag : DyeFlags()) {
    ui::TFieldInfo info;
    info.Name = std::string(flag.Field);
    info.TypeId = "BOOLEAN";
    fields.push_back(info);
  }
  link.SetDataSet(ui::MakeMemoryDataSet(fields));
  // A reference to the dataset now held by the component. The handler added below works on it, so
  // the component must not be given another dataset while the card lives.
  ui::TDataSet& flags = *link.DataSet();
  flags.SetDBConnection(&connection);
  flags.Open();
  // The check boxes need a current row to write to, and a new memory dataset has none.
  flags.Append();
  link.Enabled = true;
  card.AddHandler(std::make_unique<TVFHDyeFlags>(card, flags));
}

}  // namespace

void InstallFormHandlers_AdmProtocol(ui::tCommonViewEditForm& form, ui::TRowCommand command) {
  using namespace protocolcard;
  TAdmProtocolCardSlots& slots = AdmProtocolCardSlots();
  // The dataset is dereferenced without a test, so the form must have one before this function is
  // called.
  ui::TDravoConnection& connection = detail::ConnectionOf(*form.DataSet());
  if (slots.DisturberCategoryRestriction) slots.DisturberCategoryRestriction(form);
  if (slots.DisturberAndCategory) slots.DisturberAndCategory(form);
  InstallViolationType(form);
  InstallPresets(form);
  InstallGivePlacement(form);
  InstallRegistrationNumber(form);
  form.AddHandler(std::make_unique<TFHAdmSiteByAddress>(form, "ГдеСоверш.", "АдмУчасток"));
  // Two separate pairs of employee and subdivision fields, each with its own handler instance.
  new TFHSubdivByEmployee(form, "КодСотрудн", "КодПодразд");
  new TFHSubdivByEmployee(form, "Выявил", "ВыявПодраз");
  if (slots.AdmProtocolDisturberInfo) slots.AdmProtocolDisturberInfo(form, command);
  InstallPunishment(form);
  InstallDependentFieldEnable(form, "Наказание", "ДопНаказан");
  InstallComingIntoEffectByHandingDate(form);
  InstallPenaltyAllowing(form);
  Require<ui::TSection_Browser>(form, "ADM_OKR");
  // The section is limited to the colouring categories whose "Адм" is true, as selected by
  // ProtocolColourings.
  InstallDyeingSection(form, "ADM_OKR", ProtocolColourings(connection));
  Require<ui::TSection_Browser>(form, "ADM_PART");
  if (slots.AddSHAlgKeyDescrField) slots.AddSHAlgKeyDescrField(form, "ADM_PART", "Участник адмпроизводства", 255, 400);
  InstallNonExecution(form);
  InstallNotExecutedResolutionRequest(form);
  InstallDyeFlags(form, connection);
  InstallKbkAndUin(form);
  // Looked up once and handed to two independent slots; either may be filled without the other.
  auto& identityCard = Require<ui::TDBObjectChoice>(form, "DBEditFrame_IdentityCard");
  if (slots.IdentityCardChoice) slots.IdentityCardChoice(form, identityCard);
  if (slots.ObjChoiceRelations) slots.ObjChoiceRelations(identityCard, std::string(snO_LICO));
  InstallCheckViolatorPhoto(form);
  if (slots.CheckPenaltyStatus) slots.CheckPenaltyStatus(form);
  InstallDeleteFan(form);
  InstallFanButton(form);
  InstallPrintQuittanceButton(form);
  InstallResolutionNumberPreset(form);
  InstallPunishmentForCriminalResp(form);
  InstallPostHandler(form);
  InstallMadeDecision(form);
  InstallDependentFieldEnable(form, "КодОбъекта", "АдрНаруш");
  auto& address = Require<ui::TDBObjectChoice>(form, "DBEditFrame_DisturberAddress");
  // Null when the relations slot is empty, so the function in the DisturberAddress slot must
  // accept a missing relation control.
  core::TWBaseClass* relationControl = slots.ObjChoiceRelations ? slots.ObjChoiceRelations(address, "") : nullptr;
  if (slots.DisturberAddress) slots.DisturberAddress(form, address, relationControl);
}

void RegisterAdmProtocolCard(bool install) {
  // Gets the flag in both directions, while the form installer is set on install and the slots are
  // emptied on removal, so that functions of other modules are not kept beyond it.
  RegisterFineLimitsRequest(install);
  if (install)
    SetFormHandlersInstaller(snSU_ADM, InstallFormHandlers_AdmProtocol);
  else
    ClearAdmProtocolCardSlots();
}

}  // namespace qel
