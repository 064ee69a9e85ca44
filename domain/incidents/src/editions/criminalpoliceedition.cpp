/*
 * Adapts the application to databases that IsDBOfCriminalPolice accepts. An edition object is made
 * for such a connection; its Install prepares that connection's own specifications and link, while
 * one set of application-wide handlers is shared by all live editions through g_liveEditions.
 * Handlers whose event carries a connection or data set ask EditionOf first, so other databases
 * open at the same time keep the library's behaviour; those for the title, photo categories and
 * frame ids have none to ask and act while any edition lives. Where its part must come on top of
 * the library's, a handler passes the event on before acting.
 */
#include "qel/incidents/criminalpoliceedition.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/auditquestions.h"
#include "qel/core/crimecolouringrequests.h"
#include "qel/core/fieldnotrequired.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/photocategories.h"
#include "qel/core/qelformcreate.h"
#include "qel/core/rowcommandcheckers.h"
#include "qel/incidents/crimeaccobjectsections.h"
#include "qel/incidents/crimeobjectdescription.h"
#include "qel/incidents/crimepolicecards.h"
#include "qel/incidents/crimepoliceobjects.h"
#include "qel/incidents/crimepolicetriggers.h"
#include "qel/incidents/operinfocards.h"
#include "qel/incidents/pseudonymcards.h"
#include "qel/incidents/pseudonymfeatures.h"
#include "qel/incidents/staffcardsections.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/dbobjectspec.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/triggers.h"

namespace qel {

namespace {

using TFrameMap = std::map<std::string, std::string, core::TextLess>;

// Maps a table name to the id of its frame. Each call builds a fresh map, so an edition can clear
// its own without touching another's; lookups compare through core::TextLess, not plain string
// order.
TFrameMap BuildCrimPolFrameMap() {
  return {
      {"OBJECT_OPF", "{6C604F9C-A9D2-4517-9ED6-1D195D7FC374}"},
      {"OBJECT_OPERINFO", "{E98167B4-0CD5-46A7-9587-8EB0C3916055}"},
      {"OBJECT_DOU", "{B36C4AD0-5C60-4BF1-BA10-8DD38BBC42E1}"},
      {"PSVD_COV", "{1ED73ACD-4D7F-476C-B452-93DCA461A227}"},
      {"PSVD_OSB", "{8F34B6C0-B2F7-4FBE-BDEF-E6F969138614}"},
      {"SO_PSEVD", "{E9BB2A91-EF3D-420F-9F34-6FF7A05A3C69}"},
      {"OI_D_KNT", "{93FDFA3B-AFB3-4A56-89DA-D9BC250ED451}"},
      {"OI_P_REA", "{3199D67A-0DA9-4004-8748-D6CD820EBC3B}"},
      {"OI_DISCLOS", "{F0EBB394-6207-4335-AC23-513DD0D58B88}"},
  };
}

class TDBSpecificityHandler_CriminalPolice;

// The live instances, in the order made: the application-wide handlers are installed with
// the first and removed with the last.
std::mutex g_liveEditionsMutex;
// The pointers do not own. An edition enters itself in Install(true) and leaves in Install(false),
// which its destructor also calls, so no entry outlives its object.
std::vector<TDBSpecificityHandler_CriminalPolice*> g_liveEditions;

class TDBSpecificityHandler_CriminalPolice final : public TDBSpecificityHandler {
 public:
  using TDBSpecificityHandler::TDBSpecificityHandler;
  // Install(false) has to run here: in the base destructor the members would be gone and the
  // virtual call would no longer reach this class.
  ~TDBSpecificityHandler_CriminalPolice() override { Install(false); }
  const char* ClassName() const override { return "TDBSpecificityHandler_CriminalPolice"; }
  void Install(bool on) override;
  const TFrameMap& FrameMap() const { return frameMap_; }

 private:
  bool installed_ = false;
  TFrameMap frameMap_;
};

// The cast holds because the lookup is by kCriminalPoliceEdition, whose factory makes this class
// alone. A null connection gives nullptr, so callers may pass what they have without testing it.
TDBSpecificityHandler_CriminalPolice* EditionOf(const ui::TDravoConnection* connection) {
  if (!connection) return nullptr;
  return static_cast<TDBSpecificityHandler_CriminalPolice*>(FindDBSpecificityHandler(*connection, kCriminalPoliceEdition));
}

bool SameTable(const std::string& a, const char* b) { return core::SameText(a, b); }

// The first specification name stands for the whole set: if the registry already knows it, nothing
// is registered again. This lets both Install and the registration event call in, in either order.
void RegisterSpecsOnce(const ui::TRegisterDBObjectSpecsData& data) {
  if (data.Registry && !data.Registry->Find(kCrimePoliceDBObjectSpecNames.front().Name))
    RegisterCrimePoliceDBObjectSpecs(data);
}

// Serves registries filled while an edition already lives; one that was there earlier is served by
// Install.
void CriminalPoliceEditionOnRegisterDBObjectSpecs(void*, core::TComEvent& event) {
  core::PassEvent(event);  // the library's descriptions hold the abstract part these build on
  auto* data = event.DataAs<ui::TRegisterDBObjectSpecsData>();
  if (data && EditionOf(data->Connection)) RegisterSpecsOnce(*data);
}

// Installed on a prepared link and not application-wide, so it needs no edition check of its own.
void OnGetReportFileName(void*, core::TComEvent& event) {
  event.DataAs<TGetCrimeColouringRequestFilesEvent>()->Files.emplace_back(kCriminalPoliceRequestFile);
}

// One static handler object, so that the removal in PrepareCrimePoliceLink names exactly what an
// earlier call installed.
const core::TEventHandler& ReportFileNameHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnGetReportFileName);
  return handler;
}

void PrepareCrimePoliceLink(ui::TDBLink& link) {
  AddCrimePoliceCompoundKeysByEdition(link);
  // Once per link: an edition made again on the same connection prepares its link again.
  core::RemoveEventHandler(&link, evGetCrimeColouringRequestFiles, ReportFileNameHandler());
  core::InstallEventHandler(&link, evGetCrimeColouringRequestFiles, ReportFileNameHandler());
}

// Catches links created after the edition was installed; a link already open by then is prepared
// in Install.
void OnDBLinkOpened(void*, core::TComEvent& event) {
  auto* link = event.DataAs<ui::TDBLink>();
  if (link && EditionOf(&link->Connection())) PrepareCrimePoliceLink(*link);
}

// After the application triggers, so the crime-police ones run after the library's.
void OnRegisterAppTriggers(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* feature = event.DataAs<ui::TDBFeature>();
  // The event comes for features of other codes too, so all but the application triggers of an
  // edition connection are left alone.
  if (!feature || feature->Code() != kFeatureApplicationTriggers || !EditionOf(&feature->Connection())) return;
  if (auto* registry = ui::Supports<ui::ITriggerRegistry>(&feature->Connection()))
    RegisterCrimePoliceTriggers(*registry);
}

// The request names no connection: any live edition answers (their maps are the same).
void OnGetFormGuidByTable(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<TGetFrameIdByTableNameEvent>();
  // A frame id found by another handler stands; this map only fills a gap.
  if (!data->FrameId.empty()) return;
  // Held for the whole lookup: Install(false) takes its edition off the list under the same lock
  // before clearing the map, so the map read here cannot be emptied meanwhile.
  std::lock_guard lock(g_liveEditionsMutex);
  if (g_liveEditions.empty()) return;
  const TFrameMap& map = g_liveEditions.front()->FrameMap();
  if (auto it = map.find(data->TableName); it != map.end()) data->FrameId = it->second;
}

// The sections of two library cards, once the card is whole: the nickname's operative
// information and the employee's crime-police group.
struct TCrimeCardSections {
  const char* Table;
  void (*Prepare)(ui::tCommonViewEditForm&);
};
constexpr TCrimeCardSections kCrimeCardSections[] = {
    {"SO_OPER", &PrepareForm_SO_OPER},
    {"SO_KLCHK", &PrepareForm_SO_KLCHK},
};

void OnCrimeCardBuilt(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TDataChangeFormPreparedEvent>();
  if (!data || !data->DataSet || !data->Form || !EditionOf(data->DataSet->GetDBConnection())) return;
  const std::string table = data->DataSet->GetTableName();
  for (const TCrimeCardSections& sections : kCrimeCardSections)
    if (SameTable(table, sections.Table)) sections.Prepare(*data->Form);
}

// The card installers of the crime-police cards, by the card dataset's table or
// database-object name.
struct TCrimeCardInstaller {
  const char* Table;
  void (*Install)(ui::tCommonViewEditForm&, ui::TRowCommand);
};
constexpr TCrimeCardInstaller kCrimeCardInstallers[] = {
    {"OBJECT_OPERINFO", &InstallFormHandlers_OperInfo},
    {"OBJECT_DOU", &InstallFormHandlers_DOU},
    {"OBJECT_OPF", &InstallFormHandlers_OCG},
    {"SO_PSEVD", &InstallFormHandlers_SO_PSEVD},
    {"PSVD_COV", &InstallFormHandlers_PSVD_COV},
};

// The library's preparation comes first: these cards build on what every card gets.
void OnFormPrepared(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TPrepareFormEvent>();
  if (!data || !data->Form) return;
  ui::TDataSet* dataSet = data->Form->DataSet();
  if (!dataSet || !EditionOf(dataSet->GetDBConnection())) return;
  const std::string table = dataSet->GetTableName();
  // The loop does not stop at a match, but the table names differ, so at most one installer runs.
  // A table not listed keeps just the library's preparation.
  for (const TCrimeCardInstaller& installer : kCrimeCardInstallers)
    if (SameTable(table, installer.Table)) installer.Install(*data->Form, data->RowCommand);
}

struct TCrimeValidatorFactory {
  const char* Table;
  void (*Create)(ui::TDataSetRecordController&);
};
constexpr TCrimeValidatorFactory kCrimeValidatorFactories[] = {
    {"OBJECT_OPERINFO", &CreateFieldValidators_OperInfo},
    {"OBJECT_DOU", &CreateFieldValidators_DOU},
    {"OBJECT_OPF", &CreateFieldValidators_OCG},
    {"PSVD_COV", &CreateFieldValidators_PSVD_COV},
    {"OI_D_KNT", &CreateFieldValidators_OI_D_KNT},
    {"OI_DISCLOS", &CreateFieldValidators_OI_DISCLOS},
};

// After the library's validators, which check what every record of the table needs.
void OnCreateFieldValidators(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* controller = event.DataAs<ui::TDataSetRecordController>();
  if (!controller) return;
  ui::TDataSet& dataSet = controller->DataSet();
  if (!EditionOf(dataSet.GetDBConnection())) return;
  const std::string table = dataSet.GetTableName();
  // For persons the edition only relaxes: the two fields stop being required on this data set.
  // Neither table is in kCrimeValidatorFactories, so the early return skips no factory.
  if (SameTable(table, "O_LICO") || SameTable(table, "OBJECT_PERSON")) {
    for (const char* field : {"КодГос-ва", "Имя"}) new TDSHFieldNotRequired(dataSet, field);
    return;
  }
  for (const TCrimeValidatorFactory& factory : kCrimeValidatorFactories)
    if (SameTable(table, factory.Table)) factory.Create(*controller);
}

// Operative information is not to be changed inside a nickname card opened as the
// nickname's own; a pseudonym's texts only inside the pseudonym's own card.
void OnAddRowCommandAccessCheckers(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TGetRowCommandAccessCheckersEvent>();
  if (!data->DataSet || !data->Checkers || !EditionOf(data->DataSet->GetDBConnection())) return;
  const std::string table = data->DataSet->GetTableName();
  if (SameTable(table, "OBJECT_OPERINFO") || SameTable(table, "O_INFO"))
    AddContextRowCommandAccessChecker(*data->Checkers, FormContextRule_DenyChange,
                                      {TObjectsContextRule::Create({"SO_KLCHK"}, FormContext_EntityDetail)});
  else if (SameTable(table, "PSVD_TXT"))
    AddContextRowCommandAccessChecker(*data->Checkers, FormContextRule_AllowExclusiveChange,
                                      {TObjectsContextRule::Create({"SO_PSEVD"}, FormContext_EntityDetail)});
}

// The mark is put on the title the other handlers have settled, which is why the event is passed
// on first. No connection is asked: the handler is installed only while an edition lives.
void OnMainFormCaption(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<TGetProjectTitleEvent>();
  data->Title = MarkCriminalPoliceTitle(data->Title);
}

void OnPhotoSectionCategories(void*, core::TComEvent& event) {
  event.DataAs<TObjectCategoriesForPhotoEvent>()->Categories.push_back(kCriminalPolicePhotoCategory);
}

// Sets the answer and marks the event handled in one step. The callers do this for edition
// connections only and otherwise leave the event as it came.
void AnswerNo(core::TComEvent& event, bool& answer) {
  answer = false;
  event.Handled = true;
}

void OnAskRequestReasonOnDataChangeForm(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TNeedReasonForDataChangeEvent>();
  if (data->DataSet && EditionOf(data->DataSet->GetDBConnection())) AnswerNo(event, data->Answer);
}

void OnAskDeskMenuRequestReason(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TNeedReasonForReportEvent>();
  if (EditionOf(data->Connection)) AnswerNo(event, data->Answer);
}

void OnAskMultiIpLoginCheck(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TMultiIpLoginCheckEnabledEvent>();
  if (EditionOf(data->Connection)) AnswerNo(event, data->Answer);
}

struct TEditionHandler {
  const char* EventId;
  core::TEventHandler Handler;
};

// In the order they are installed; removal takes the same order.
const std::vector<TEditionHandler>& EditionHandlers() {
  // Built once, so installation and removal work with the same handler objects and a new entry is
  // covered by both.
  static const std::vector<TEditionHandler> handlers = {
      {ui::evRegisterDBObjectSpecs, core::ProcToEventHandler(&CriminalPoliceEditionOnRegisterDBObjectSpecs)},
      {ui::evDBLinkCreated, core::ProcToEventHandler(&OnDBLinkOpened)},
      {ui::evDBFeatureCreate, core::ProcToEventHandler(&OnRegisterAppTriggers)},
      {evGetFrameIdByTableName, core::ProcToEventHandler(&OnGetFormGuidByTable)},
      {ui::evDataChangeFormPrepared, core::ProcToEventHandler(&OnCrimeCardBuilt)},
      {ui::evPrepareForm, core::ProcToEventHandler(&OnFormPrepared)},
      {ui::evRecordControllerCreated, core::ProcToEventHandler(&OnCreateFieldValidators)},
      {ui::evGetRowCommandAccessCheckers, core::ProcToEventHandler(&OnAddRowCommandAccessCheckers)},
      {evGetProjectTitle, core::ProcToEventHandler(&OnMainFormCaption)},
      {evGetObjectCategoriesForPhoto, core::ProcToEventHandler(&OnPhotoSectionCategories)},
      {evNeedReasonForDataChange, core::ProcToEventHandler(&OnAskRequestReasonOnDataChangeForm)},
      {evNeedReasonForReport, core::ProcToEventHandler(&OnAskDeskMenuRequestReason)},
      {evMultiIpLoginCheckEnabled, core::ProcToEventHandler(&OnAskMultiIpLoginCheck)},
  };
  return handlers;
}

void InstallEditionHandlers(bool install) {
  for (const TEditionHandler& h : EditionHandlers()) core::SetupAppEventHandler(h.EventId, h.Handler, install);
  InstallEventHandler_BuildAccObjectSections(install);
  InstallCrimePoliceDBObjectNames(install);
  InstallChoiceHandlers_PSVD_OSB(install);
  InstallGetQelCrimeObjDescrRuleHandler(install);
}

void TDBSpecificityHandler_CriminalPolice::Install(bool on) {
  // Makes repeated calls harmless: after an explicit Install(false) the one from the destructor
  // ends here.
  if (on == installed_) return;
  installed_ = on;
  ui::TDravoConnection& connection = Connection();
  bool first = false;
  bool last = false;
  {
    // The lock covers the list and the filling of the map, and is released before handlers are set
    // up. std::mutex is not recursive and OnGetFormGuidByTable takes it too, so raising that event
    // under the lock would deadlock.
    std::lock_guard lock(g_liveEditionsMutex);
    if (on) {
      frameMap_ = BuildCrimPolFrameMap();
      // With two editions A and B: A finds the list empty and is first, B is not; when A goes B
      // remains, so last is false, and only B's removal makes it true.
      first = g_liveEditions.empty();
      g_liveEditions.push_back(this);
    } else {
      g_liveEditions.erase(std::remove(g_liveEditions.begin(), g_liveEditions.end(), this), g_liveEditions.end());
      last = g_liveEditions.empty();
    }
  }
  if (on) {
    // The connection's own objects: descriptions already registered, its open link.
    if (ui::TDBObjectSpecRegistry* registry = ui::GetDBObjectSpecRegistry(connection))
      RegisterSpecsOnce({&connection, connection.GetDBSchemaSpec(), registry});
    if (ui::TDBLink* link = connection.DBLink()) PrepareCrimePoliceLink(*link);
    if (first) InstallEditionHandlers(true);
  } else {
    if (last) InstallEditionHandlers(false);
    // Cleared after the edition has left the list, so no lookup through g_liveEditions can meet
    // the emptied map.
    frameMap_.clear();
  }
  // Has to come last: the title handler is in place or gone by now, so the caption made anew gains
  // or loses the mark.
  UpdateMainFormCaption();
}

}  // namespace

// Holds a key, the test that picks the connections and the factory. EditionOf looks editions up by
// this very object, so the factory must go on making the class it casts to.
const TDBSpecificityHandlerClass kCriminalPoliceEdition = {
    "CJ42Q6HSV",
    [](ui::TDravoConnection& connection) { return IsDBOfCriminalPolice(connection); },
    [](ui::TDBFeature& feature) -> std::unique_ptr<TDBSpecificityHandler> {
      return std::make_unique<TDBSpecificityHandler_CriminalPolice>(feature);
    },
};

void RegisterDBSpecificityHandler_CriminalPolice() { RegisterDBSpecificityHandler(kCriminalPoliceEdition); }

std::string CriminalPoliceFrameId(const ui::TDravoConnection& connection, const std::string& tableName) {
  const TDBSpecificityHandler_CriminalPolice* edition = EditionOf(&connection);
  // Empty stands for two cases, a connection without the edition and a table without a frame of
  // its own.
  if (!edition) return {};
  auto it = edition->FrameMap().find(tableName);
  return it == edition->FrameMap().end() ? std::string() : it->second;
}

// Puts the mark inside the quoted name, before the closing quote, or at the end when the name is
// absent. In UTF-8 the name takes 7 bytes and the quote 2, so for a title starting with it the
// mark goes in at byte 0 + 7 - 2 = 5, right after the x. Only the first occurrence is marked.
std::string MarkCriminalPoliceTitle(const std::string& title) {
  static const std::string name = "«Nax»";
  static const std::string closing = "»";
  std::string marked = title;
  const std::size_t at = marked.find(name);
  if (at == std::string::npos)
    marked += kCriminalPoliceCaptionMark;
  else
    marked.insert(at + name.size() - closing.size(), kCriminalPoliceCaptionMark);
  return marked;
}

}  // namespace qel
