/*
 * Starts and stops the whole library as one unit, counting the callers so that only the first
 * start and the last stop do any work. The start brings up the user interface and the two base
 * layers, fills the tables of handlers, installers and card slots through which the areas reach
 * each other, runs the two start procedures, and then adds the pieces that must come after them.
 * The stop removes those late pieces first, runs the finish procedures, empties the tables and
 * takes the base layers down last. One mutex covers the count and the entire start or stop, so
 * callers on other threads wait until it is over. A registration therefore has a place in the
 * order, and moving one across the start or finish procedures changes what these find.
 */
#include "qel/qel.h"

#include <mutex>

#include "qel/admpractice/acceptprotocol.h"
#include "qel/admpractice/addresstriggers.h"
#include "qel/admpractice/admadmcard.h"
#include "qel/admpractice/admmedcard.h"
#include "qel/admpractice/admdircard.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/admpractice/bringcard.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel/admpractice/admprotocoldisturber.h"
#include "qel/admpractice/admprotocolvalidators.h"
#include "qel/admpractice/detentioncards.h"
#include "qel/admpractice/appealcourtcard.h"
#include "qel/admpractice/applicationtriggers.h"
#include "qel/admpractice/eventtriggers.h"
#include "qel/admpractice/finepayments.h"
#include "qel/admpractice/paymentcards.h"
#include "qel/admpractice/penaltystatus.h"
#include "qel/admpractice/objecttriggers.h"
#include "qel/audit/auditarchive.h"
#include "qel/audit/audit.h"
#include "qel/audit/auditforms.h"
#include "qel/audit/compoundkeys.h"
#include "qel/audit/contextaccesschecker.h"
#include "qel/audit/recordassessment.h"
#include "qel/audit/recordidentity.h"
#include "qel/audit/sqlaudit.h"
#include "qel/audit/userfiltercard.h"
#include "qel/audit/usersections.h"
#include "qel/background/bkgjobs.h"
#include "qel/background/installbkgrwfreportexecution.h"
#include "qel/background/rwfreportbkgorder.h"
#include "report/docxtemplate.h"
#include "report/reportserverrunner.h"
#include "qel/background/commonsqlcnstr.h"
#include "qel/background/middlewarerestrictionhooks.h"
#include "qel/admpractice/smalladmcards.h"
#include "qel/background/userparamsbindings.h"
#include "qel/core/accobjectcategories.h"
#include "qel/incidents/crimesections.h"
#include "qel/incidents/criminalpoliceedition.h"
#include "qel/incidents/publicsecuritypoliceedition.h"
#include "qel/audit/photoexport.h"
#include "qel/audit/identrequest.h"
#include "qel/audit/identdesktop.h"
#include "qel/objects/objectfilecardslots.h"
#include "qel/objects/personcard.h"
#include "qel/objects/accobjectcardslots.h"
#include "qel/objects/relationsections.h"
#include "qel/objects/accobjplugins.h"
#include "qel/objects/osksupport.h"
#include "qel/objects/savedselect.h"
#include "qel/core/cardbyuser.h"
#include "qel/core/choicebyterrorgan.h"
#include "qel/core/accobjectdoubling.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/dyeingsection.h"
#include "qel/core/sectionhandlers.h"
#include "qel/core/objectdescriptionrules.h"
#include "qel/core/offenceuservalidatorfactories.h"
#include "qel/core/objecteventvalidatorfactories.h"
#include "qel/core/datelettoday.h"
#include "qel/core/dbdsign.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/serverdepartchecks.h"
#include "qel/core/serverwriterules.h"
#include "qel/core/docxpython.h"
#include "qel/core/frameworkqueries.h"
#include "qel/core/addressdescription.h"
#include "qel/core/cardfieldhandlers.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/paramstousers.h"
#include "qel/core/programparams.h"
#include "qel/core/qelcnstr.h"
#include "qel/core/qelconfig.h"
#include "qel/core/qelfieldvalidators.h"
#include "qel/core/qeldbcstartup.h"
#include "qel/core/qeldbo.h"
#include "qel/core/qelobjectdescription.h"
#include "qel/core/qelformcreate.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/qeltechdataframe.h"
#include "qel/core/requeryonfieldchange.h"
#include "qel/core/rowcommandcheckerbinding.h"
#include "qel/core/sectionrights.h"
#include "qel/core/tablebrowserplugins.h"
#include "qel/core/newobjectdefaults.h"
#include "qel/core/objectderived.h"
#include "qel/core/recordcontrollercreated.h"
#include "qel/core/recorddoubling.h"
#include "qel/core/rowcommandcheckers.h"
#include "qel/core/rowcommandschemacheck.h"
#include "qel/core/servicefields.h"
#include "qel/core/tablebrowserformwithframe.h"
#include "qel/core/territorialorganrequest.h"
#include "qel/core/userforms.h"
#include "qel/core/userhelp.h"
#include "qel/objects/addrobjcodes.h"
#include "qel/objects/addresscard.h"
#include "qel/objects/addressprevention.h"
#include "qel/objects/admsitecutcard.h"
#include "qel/objects/addressservices.h"
#include "qel/objects/extrauserrights.h"
#include "qel/objects/operatorname.h"
#include "qel/objects/relationcontrol.h"
#include "qel/objects/preventioncards.h"
#include "qel/objects/addrdirs.h"
#include "qel/objects/housepassport.h"
#include "qel/objects/soopadmcard.h"
#include "qel/objects/assignmentcard.h"
#include "qel/objects/phonecard.h"
#include "qel/objects/relativecard.h"
#include "qel/objects/staffcards.h"
#include "qel/objects/thingownercard.h"
#include "qel/objects/cardoperationcard.h"
#include "qel/objects/controlfilecard.h"
#include "qel/objects/weaponcard.h"
#include "qel/objects/weaponcontrolcard.h"
#include "qel/objects/wantedrecordcard.h"
#include "qel/core/accesscontrolwiring.h"
#include "qel/incidents/decisionfields.h"
#include "qel/incidents/emergencyservicecard.h"
#include "qel/incidents/decisionmaker.h"
#include "qel/incidents/eventdecisioncard.h"
#include "qel/incidents/eventcard.h"
#include "qel/incidents/verificationvalidators.h"
#include "qel/incidents/rwflibpython.h"
#include "qel/incidents/patrolcopy.h"
#include "qel/incidents/acceptkuspbyterritoriality.h"
#include "qel/incidents/patrolcards.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectrestrictions.h"
#include "qel/core/serverrowrestrictions.h"
#include "ui/init.h"
#include "ui/objectdescription.h"

namespace qel {

namespace {

// A desk-menu storage code as the card holds it (text) in the key's own form.
core::Variant StorageCodeOf(const std::string& storageId) {
  // An empty string, a sign or any other character that is not a digit keeps the code as text, so
  // "12a" and "-5" stay strings.
  const bool digits = !storageId.empty() && storageId.find_first_not_of("0123456789") == std::string::npos;
  // At most 18 digits are converted. The largest 64-bit signed value has 19 digits, so the limit
  // keeps std::stoll from throwing for a long code, which stays text instead. For example, "1700"
  // becomes the integer 1700, and "007" becomes 7 and loses its zeros.
  return digits && storageId.size() < 19 ? core::Variant(static_cast<std::int64_t>(std::stoll(storageId)))
                                         : core::Variant(storageId);
}
// Held through the whole of Initialize and Finalize, not just while the count changes. It is not
// recursive, so nothing that runs inside them may call Initialize, Finalize or IsInitialized on
// the same thread.
std::mutex g_initMutex;
// The number of Initialize calls not yet matched by Finalize; read and written only under
// g_initMutex.
int g_initCount = 0;
}  // namespace

// May be called by several users of the library in one process; each call needs its own Finalize.
void Initialize() {
  std::lock_guard lock(g_initMutex);
  // The test sees the value before the increment: the first caller reads 0, leaves 1 and goes on,
  // while a second reads 1, leaves 2 and returns at once.
  if (g_initCount++ > 0) return;
  // The base layers come up first because the registrations below build on them. Finalize takes
  // these three down in the opposite order, as its very last steps.
  ui::Initialize();
  InitializeQeldbc();
  InitializeQeldbo();
  // Each area's registration fills its slots, then the library's start-ups run.
  FillFrameworkQueryRows();
  // This passes the function on without calling it. Calls such as InstallAddrObjCodes(true) below,
  // in contrast, do their work immediately.
  SetAccountObjectCategoriesInstaller(InstallAccountObjectCategoriesInfo);
  SetQelcnstrInstaller(TQelcnstrRow::GetQelObjDescrRuleHandler, InstallGetQelObjDescrRuleHandler);
  // The flag tells putting in from taking out: Finalize makes the same call with false. A new
  // piece with such a flag needs its counterpart there too.
  InstallAddrObjCodes(true);
  InstallAddressServices(true);
  InstallAddressCard(true);
  InstallAdmSiteCards();
  InstallAddressPreventionCard(true);
  InstallPreventionCards(true);
  SetQelcnstrInstaller(TQelcnstrRow::AddrDirsInputHandlers, InstallAddrDirsInputHandlers);
  InstallHousePassportCard();
  InstallSoopAdmCard();
  InstallAssignmentCard(true);
  InstallControlFileCard(true);
  InstallWeaponControlCard(true);
  SetAddCompoundKeysHandler(AddCompoundKeys);
  SetObjectDescriptionHandler(core::ProcToEventHandler(OnGetObjectDescription));
  SetAddressDescriptionReader(TryGetAddressDescription);
  SetDBDSignSupportInstaller(InstallDBDSignSupport);
  SetDocxPythonPackageInstaller(InstallDocxPythonPackage);
  SetQelcnstrInstaller(TQelcnstrRow::KastoraPrjConfig, InstallKastoraPrjConfig);
  SetQelcnstrInstaller(TQelcnstrRow::FormUserHelp, InstallFormUserHelp);
  SetQelcnstrEventHandler(TQelcnstrRow::CreateTableBrowserForm, core::ProcToEventHandler(OnCreateTableBrowserForm));
  SetQelcnstrInstaller(TQelcnstrRow::UserForms, InstallUserForms);
  SetQelcnstrInstaller(TQelcnstrRow::QelAuthorization, InstallQelAuthorization);
  SetQelcnstrInstaller(TQelcnstrRow::Audit, InstallAudit);
  SetQelcnstrInstaller(TQelcnstrRow::ShowAssessmentControlHandlers, InstallShowAssessmentControlHandlers);
  SetSqlAuditInstaller(InstallSQLAuditHandlers);
  SetAuditFormsInstaller(InstallAuditForms);
  SetAuditArchiveInstaller(InstallAuditArchiveTranslators);
  // The row command is dropped because the audit card's installer takes only the form, so the same
  // handlers are attached whichever command opened the card.
  SetFormHandlersInstaller("AU_CARD", [](ui::tCommonViewEditForm& form, ui::TRowCommand) {
    InstallAuditFormHandlers_AU_CARD(form);
  });
  // The factory is registered under a text key, which the compiler does not check against the
  // function's name; renaming the function leaves the key as it was.
  SetFieldValidatorsFactory("CreateFieldValidators_USER_FILTER", CreateFieldValidators_USER_FILTER);
  RegisterEventAndRelationTriggers();
  RegisterObjectTriggers();
  SetQelcnstrInstaller(TQelcnstrRow::AccObjectDoubleHandler, InstallAccObjectDoubleHandler);
  SetQelcnstrInstaller(TQelcnstrRow::ChoiceHandlers, InstallChoiceHandlers);
  // The appeal trigger names the court's decision by SPR041's object description.
  SetCourtDecisionDescriptionLookup([](ui::TDravoConnection& connection, const core::Variant& decision) {
    std::string description;
    ui::TryGetObjectDescription(connection, std::string(snSPR041), "РешСуда", decision, description);
    return description;
  });
  SetQelcnstrEventHandler(TQelcnstrRow::RecordControllerCreated, core::TEventHandler(OnRecordControllerCreated));
  SetQelcnstrEventHandler(TQelcnstrRow::NewObjectDefaults, core::TEventHandler(OnNewObjectDefaults));
  SetQelcnstrEventHandler(TQelcnstrRow::ObjectDerived, core::TEventHandler(OnCopyObjectAttributes));
  SetQelcnstrEventHandler(TQelcnstrRow::CollectServiceFields, core::TEventHandler(OnCollectServiceFields));
  SetQelcnstrEventHandler(TQelcnstrRow::RecordDoubleExcludedFields, core::TEventHandler(OnRecordDoubleExcludedFields));
  SetQelcnstrInstaller(TQelcnstrRow::DateNotLaterThanTodayValidator, InstallDateLeTodayValidator);
  InstallOffenceAndUserValidatorFactories(true);
  InstallObjectAndEventFieldValidators(true);
  RegisterAddressTriggers();
  InstallApplicationTriggers(true);
  // The workstation's local parameters: the "STATION" parameters, the user's card variants
  // and the roaming of the user's preferences.
  InstallWorkstationProjParamSource(true);
  RegisterCardByUser();
  SetQelFeatureHandler(kFeatureSelectRestrictions, InstallQelSelectRestrictions);
  // A feature handler receives only the feature, so the lambda adds the fixed roaming period.
  SetQelFeatureHandler(kFeatureSettingsRoaming, [](ui::TDBFeature& feature) {
    InstallParamsToUsersHandler(feature, kSettingsRoamingPeriodSeconds);
  });
  RegisterCardPreparation();
  InstallCardFieldHandlers(true);
  RegisterAdmProtocolCard(true);
  RegisterBringCard(true);
  RegisterAdmDirCard();
  RegisterEventDecisionCard();
  RegisterEmergencyServiceEventCard(true);
  InstallContextRowCommandCheckers(true);
  RegisterEventCard(true);
  RegisterVerificationValidators(true);
  SetDecisionFieldListProvider(GetDecisionFieldList);
  RegisterAdmAdmCard();
  RegisterDetentionCards();
  RegisterAdmMedCard();
  RegisterAppealCourtCard();
  RegisterSmallAdmCards();
  RegisterAccObjectCardSlots();
  RegisterObjectFileCards();
  InstallStaffCards();
  InstallRelativeCard();
  InstallThingOwnerCard();
  InstallPhoneCard();
  InstallCardOperationCard();
  InstallWeaponCard();
  InstallWantedRecordCard();
  RegisterCrimeSectionHandlers();
  // The slot is a plain member assigned directly. Finalize resets it together with the rest of its
  // table.
  AccObjectSectionSlots().BuildAccObjectRelationSection = BuildAccObjectRelationSection;
  // The database editions: the criminal police's is asked first.
  SetAddCrimePoliceCompoundKeysHandler(AddCrimePoliceCompoundKeys);
  SetQelcnstrProcedure(TQelcnstrRow::DBSpecificityHandler_CriminalPolice, RegisterDBSpecificityHandler_CriminalPolice);
  SetQelcnstrProcedure(TQelcnstrRow::DBSpecificityHandler_PublicSecurityPolice,
                       RegisterDBSpecificityHandler_PublicSecurityPolice);
  SetQelcnstrInstaller(TQelcnstrRow::DBSpecificitySupport, InstallDBSpecificitySupport);
  // The protocol card reaches functions of other areas through these slots, so each assignment
  // must keep the signature that the slot declares.
  AdmProtocolCardSlots().GetFIOByOper = GetFIOByOper;
  // The handler is created with new and handed back as a bare base pointer. Nothing here keeps or
  // deletes it, so its lifetime is a matter between the caller and the object itself.
  AdmProtocolCardSlots().ObjChoiceRelations = [](ui::TDBObjectChoice& choice,
                                                 const std::string& tableName) -> core::TWBaseClass* {
    return new TObjChoiceH_Relations(choice, tableName);
  };
  AdmProtocolCardSlots().AddSHAlgKeyDescrField = [](ui::tCommonViewEditForm& card, const std::string& sectionName,
                                                    const std::string& label, int size, int width) {
    // The slot is read on each call and not copied now, so a function put there later is used, and
    // an empty slot simply adds no field.
    if (const auto& add = CardPreparationSlots().AddSHAlgKeyDescrField) add(card, sectionName, label, size, width);
  };
  AdmProtocolCardSlots().SectionObjectCategory = TryGetSectionObjectCategory;
  AdmProtocolCardSlots().CheckPenaltyStatus = InstallCheckPenaltyStatus;
  // The protocol card holds the storage code as text, so it goes through StorageCodeOf first:
  // "1700" reaches the report runner as the number 1700. The person and OSK slots below already
  // receive a variant and pass it on unchanged.
  AdmProtocolCardSlots().BkgRWFReportExecution = [](ui::TDravoConnection& connection, ui::TDataSet& protocol,
                                                    const std::string& storageId, const std::string& title) {
    BkgRWFReportExecution(connection, &protocol, StorageCodeOf(storageId), title);
  };
  PersonCardSlots().BkgRWFReportExecution = [](ui::TDravoConnection& connection, ui::TDataSet& person,
                                               const core::Variant& storageCode, const std::string& title) {
    BkgRWFReportExecution(connection, &person, storageCode, title);
  };
  SetQelcnstrInstaller(TQelcnstrRow::BkgRWFReportExecution, InstallBkgRWFReportExecution);
  SetQelcnstrInstaller(TQelcnstrRow::RecordDoubleHandler_Patrol, InstallRecordDoubleHandler_Patrol);
  // These installers are stored by section name. Finalize does not remove them one at a time but
  // clears all form installers together.
  SetFormHandlersInstaller(snDISLOCAT, InstallFormHandlers_DISLOCAT);
  SetFormHandlersInstaller(snSB_PATRL, InstallFormHandlers_SB_PATRL);
  SetFormHandlersInstaller(snSB_PASS, InstallFormHandlers_To_Prokuror);
  SetFormHandlersInstaller(snS_ADST4, InstallFormHandlers_S_ADST4);
  SetQelcnstrInstaller(TQelcnstrRow::SavedSelect, InstallSavedSelect);
  OskSlots().BkgRWFReportExecution = [](ui::TDravoConnection& connection, ui::TDataSet& record,
                                        const core::Variant& storageCode, const std::string& title) {
    BkgRWFReportExecution(connection, &record, storageCode, title);
  };
  SetQelcnstrInstaller(TQelcnstrRow::OskSupport, InstallOskSupport);
  // One row covers two installations, the report library's own and then the one of this library,
  // so both happen whenever the procedure is run, and in this order.
  SetQelcnstrProcedure(TQelcnstrRow::RWFLibPython, [] {
    report::InstallRWFLibPython(true);
    InstallRWFLibPython();
  });
  RegisterPaymentCards(true);
  InstallFinePaymentFunctions(true);
  InstallAdmProtocolValidators(true);
  InstallAdmProtocolDisturberHandlers(true);
  // These slots are filled after RegisterCardPreparation has run. They belong to the same table
  // that the AddSHAlgKeyDescrField lambda above consults, and Finalize empties it as a whole.
  CardPreparationSlots().DyeingSection = InstallDyeingSection;
  CardPreparationSlots().InstallDepartAccessCheck = InstallFormHandler_DepartAccessCheck;
  CardPreparationSlots().PrepareTechDataFrame = QelPrepareTechDataFrame;
  CardPreparationSlots().TableBrowserRequery = [](ui::tCommonViewEditForm& form, const std::string& browser,
                                                  const std::string& field) {
    InstallCardTableBrowserRequery(form, browser, field);
  };
  CardPreparationSlots().TableDataSourceRequery = [](ui::tCommonViewEditForm& form, const std::string& source,
                                                     const std::string& field) {
    InstallCardTableDataSourceRequery(form, source, field);
  };
  SetQelcnstrEventHandler(TQelcnstrRow::TableBrowserCreated, core::TEventHandler(OnTableBrowserCreated));
  SetQelcnstrEventHandler(TQelcnstrRow::GetRowCommandAccessCheckers,
                          core::TEventHandler(OnGetRowCommandAccessCheckers));
  SetQelcnstrInstaller(TQelcnstrRow::SectionRights, InstallSectionRights);
  // This check, the reliability, identity and identification registrations and the server write
  // rules after it are made before the start procedures. Finalize withdraws them before the finish
  // procedures, so they stay in place for the whole running time of the library.
  InstallServerDepartChecks(true);
  InstallReliabilityServerChecks(true);
  RegisterReliabilityBrowserPlugIns(true);
  InstallIdentityProcedures(true);
  RegisterIdentityBrowserHandlers(true);
  RegisterLicoExportLastPhotoPlugIn(true);
  InstallIdentificationEngineFunctions(true);
  RegisterIdentificationPlugIns(true);
  InstallServerWriteRules(true);
  RegisterCoreRowCommandCheckers(true);
  // Unlike the server checks above, this wiring is taken out only after the finish procedures and
  // the clearing of the slots.
  InstallAccessControlWiring(true);
  SetProtocolEditEnabledTest(IsProtocolEditEnabled);
  SetQelcnstrInstaller(TQelcnstrRow::RowCommandDBSchemaAccessChecker,
                       InstallRowCommandDBSchemaAccessChecker_CheckAccessHandler);
  InstallServerRowRestrictions(true);
  InstallProtocolTransferServerFunctions(true);
  RegisterProtocolBrowserPlugIns(true);
  RegisterDecisionPlugIns(true);
  RegisterKUSPAcceptanceByTerritory(true);
  SetRecordChoiceCardTest(IsRecordChoiceCard);
  // The new object is not stored here, so this code cannot delete it later; the card given to its
  // constructor is the only thing it is tied to.
  FormCreateSlots().AttachRelateBrowserCaptionSetter = [](ui::tCommonViewEditForm& card) {
    new TFHRelateBrowserCaptionSetter(card);
  };
  // Handlers and installers that must take part in the start have to be registered above this
  // line. The second procedure follows the first, and Finalize runs their finish counterparts the
  // other way round.
  StartQelcnstr();
  StartQelcnstr1();
  // The units that start after the two constructors: the territorial-organ request and the
  // session bindings of the user's parameters, and the restriction hooks of middleware connections.
  RegisterTerritorialOrganRequest(true);
  InstallUserParamsBindings(true);
  InstallMiddlewareRestrictionHooks(true);
  // The answers of the database-specific questions, the SQL audit and the common triggers.
  InstallCommonSQL(true);
  InstallBkgJobs(true);
  // The report runtime's runner of the engine's registry, so that a report container also
  // runs on the application server (nax_appserver starts the library too).
  report::InstallReportRuntime(true);
  InstallUserSections(true);
  InstallAccObjectPlugIns(true);
}

// Does its work only for the call that matches the first Initialize. The order is not a plain
// mirror of the start: groups of registrations are cleared together once the finish procedures
// have run.
void Finalize() {
  std::lock_guard lock(g_initMutex);
  // The zero test comes first, so a surplus call returns without making the count negative, which
  // would let a later Initialize go wrong. With two users the count drops from 2 to 1 and the
  // library stays up; the next call takes it from 1 to 0 and goes on.
  if (g_initCount == 0 || --g_initCount > 0) return;
  // The late pieces go first, in the exact reverse of the order in which Initialize added them
  // after the start procedures.
  InstallAccObjectPlugIns(false);
  InstallUserSections(false);
  report::InstallReportRuntime(false);
  InstallBkgJobs(false);
  InstallCommonSQL(false);
  InstallMiddlewareRestrictionHooks(false);
  InstallUserParamsBindings(false);
  RegisterTerritorialOrganRequest(false);
  // Initialize makes this call without an argument, so the false must be written out here to take
  // the card's registration back.
  InstallHousePassportCard(false);
  RegisterProtocolBrowserPlugIns(false);
  RegisterKUSPAcceptanceByTerritory(false);
  RegisterDecisionPlugIns(false);
  InstallProtocolTransferServerFunctions(false);
  InstallServerRowRestrictions(false);
  InstallFinePaymentFunctions(false);
  InstallServerWriteRules(false);
  RegisterIdentityBrowserHandlers(false);
  InstallIdentityProcedures(false);
  RegisterReliabilityBrowserPlugIns(false);
  RegisterIdentificationPlugIns(false);
  InstallIdentificationEngineFunctions(false);
  RegisterLicoExportLastPhotoPlugIn(false);
  InstallReliabilityServerChecks(false);
  InstallServerDepartChecks(false);
  RegisterEventCard(false);
  // The finish procedures run in the reverse order of the start ones. The slots are cleared only
  // after both, so whatever was registered in them is still there while they run.
  FinishQelcnstr1();
  FinishQelcnstr();
  ClearQelcnstrSlots();
  InstallOffenceAndUserValidatorFactories(false);
  InstallObjectAndEventFieldValidators(false);
  InstallAdmProtocolDisturberHandlers(false);
  InstallAdmProtocolValidators(false);
  // Drops the whole registry at once, including the factory that Initialize stored under the
  // USER_FILTER key, so no separate removal is needed.
  ClearFieldValidatorsFactories();
  // Initialize has no direct call that sets this factory, but it is reset here along with the
  // others.
  SetSchedulerFieldValidatorsFactory(nullptr);
  SetDecisionFieldListProvider(nullptr);
  InstallApplicationTriggers(false);
  UnregisterAddressTriggers();
  SetCourtDecisionDescriptionLookup(nullptr);
  ClearApplicationTriggerProcedures();
  InstallCardFieldHandlers(false);
  // Removes the installers of the audit card, the patrol sections and the others stored by name in
  // one step.
  ClearFormHandlersInstallers();
  SetDecisionFieldListProvider(nullptr);
  RegisterAdmProtocolCard(false);
  RegisterBringCard(false);
  // After this the protocol card's AddSHAlgKeyDescrField lambda finds an empty slot and does
  // nothing, because it looks the slot up on each call.
  ClearCardPreparationSlots();
  // Assigning a freshly made table resets every slot in it, so a member added to one of these
  // three types needs no extra line here.
  AccObjectSectionSlots() = TAccObjectSectionSlots{};
  PersonCardSlots() = TPersonCardSlots{};
  OskSlots() = TOskSlots{};
  InstallAccessControlWiring(false);
  ClearTableBrowserPlugInSlots();
  ClearRowCommandCheckerSlots();
  UnregisterAdmAdmCard();
  UnregisterSmallAdmCards();
  RegisterEmergencyServiceEventCard(false);
  InstallContextRowCommandCheckers(false);
  ClearRowCommandCheckerRegistry();
  // An empty test replaces IsRecordChoiceCard, so the function is no longer referred to after the
  // stop.
  SetRecordChoiceCardTest({});
  ClearFormCreateSlots();
  ClearOpenQelConnectionSlots();
  InstallWorkstationProjParamSource(false);
  ReleaseCardVariants();
  ReleaseProgramParamProviders();
  SetAddressDescriptionReader(nullptr);
  InstallAddrObjCodes(false);
  InstallAddressServices(false);
  InstallAddressCard(false);
  InstallAddressPreventionCard(false);
  InstallAssignmentCard(false);
  InstallControlFileCard(false);
  InstallWeaponControlCard(false);
  // The base layers go last and in reverse order, since the removals above still work on what they
  // hold.
  FinalizeQeldbo();
  FinalizeQeldbc();
  ui::Finalize();
}

// Takes the mutex as well, so a call made while another thread starts or stops the library waits
// for the outcome and does not report a half-finished state. The answer can be out of date as soon
// as the lock is released, so it is no substitute for holding one's own Initialize call.
bool IsInitialized() {
  std::lock_guard lock(g_initMutex);
  return g_initCount > 0;
}

}  // namespace qel
