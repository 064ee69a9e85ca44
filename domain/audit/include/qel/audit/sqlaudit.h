// The audit event writer: report runs (kind 3 with AU_RPT), desk-menu item runs (kind 4 with
// AU_DSK), federal-search results (kinds 7 and 9), the database objects a report showed
// (AURPTOBJ), the report run at the origin of a chain of copies, the audit information that
// goes with a report executed elsewhere, and the request reason asked before a desk-menu
// report runs.
//
// InstallSQLAuditHandlers (true/false; counted: installs at the first true, removes at the
// last false) first calls InstallAudit with the same flag, then sets up the handlers of
//   "D8N3ELRIM" the report run's protocol (report::TRWFExecutorResultParams*);
//   "30CTEJ8T6" the protocol contexts of blob exports (ui::TAuditProtocolContextsData*);
//   "D90QOSFTA" the origin report of a copy chain;
//   "APS5ZJ4FJ" a desk-menu item run (TAuditDeskMenuRunEvent*);
//   "JJEKLPTAP" the audit-information JSON (report::TRWFAuditInfoEvent*);
//   "KZGSQJWZN" the objects of a protocol (TEvent_AddAuditObjectsToProtocol*);
//   "909NHX6Q5" the request reason before a run (TAskRequestReasonEvent*);
// and the export hooks ui::ImportPrepare and ui::ImportClose. The common SQL services call
// it through qel::InstallSQLAudit (qel/core/qelcnstr.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/variant.h"
#include "core/wbase.h"
#include "dataschema/fieldvalue.h"
#include "qel/core/auditquestions.h"
#include "ui/objectcontext.h"
#include "ui/reportcontexts.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

extern const char* const evAuditDeskMenuRun;                        // "APS5ZJ4FJ"
extern const char* const evAddAuditObjectsToProtocol;               // "KZGSQJWZN"
extern const char* const evTryGetAuditReportRecLinkedToAuditEvent;  // "D90QOSFTA"
extern const char* const evAskRequestReason;                        // "909NHX6Q5"
extern const char* const kRequestReasonContextId;                   // "3E9TU32VR"
extern const char* const SMainMenuPrefix;                           // "Гл. меню: "

void InstallSQLAuditHandlers(bool install);

// A person matched by the federal search: key (O_LICO КодЛица), surname, first name,
// patronymic and birth date as text.
struct TPersonAuditData {
  core::Variant PersonKey = core::Variant::Null();
  std::string Surname;
  std::string FirstName;
  std::string Patronymic;
  std::string BirthDate;
};
// Kind 7 (with AU_SIGN when the person still exists), in one transaction; raises without an
// identification code (nothing written) and when a write fails (rolled back).
void AuditProtocolCoincidenceFederalWantedEvent(ui::TDravoConnection& connection, const TPersonAuditData& person);
// Kind 9 with "Найдено %d совпадений" as its text attachment; raises without an
// identification code.
void AuditProtocolPersonFederalSearchFound(ui::TDravoConnection& connection, const TPersonAuditData& person,
                                           int matches);

// The (table, object) pairs of a protocol, for AURPTOBJ.
class TAAuditObjectCodeProducer : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TAAuditObjectCodeProducer"; }
  virtual bool AtEnd() = 0;
  virtual void GetObjectCode(core::Variant& code) = 0;
  virtual void GetTableCode(core::Variant& code) = 0;  // S_TABLES КодТаблицы of the current table
  virtual void Next() = 0;
};

using TAuditObjectMap = std::map<std::string, std::vector<core::Variant>>;

// Over a map of table name to object codes; reads the tables' codes from S_TABLES in one
// query when made. A table S_TABLES does not know fails a contract when its code is needed.
class TDMapObjectCodeProducer : public TAAuditObjectCodeProducer {
 public:
  TDMapObjectCodeProducer(ui::TDravoConnection& connection, const TAuditObjectMap& objects);
  const char* ClassName() const override { return "TDMapObjectCodeProducer"; }
  bool AtEnd() override;
  void GetObjectCode(core::Variant& code) override;
  void GetTableCode(core::Variant& code) override;
  void Next() override;

 private:
  void SkipEmptyTables();
  const TAuditObjectMap& objects_;
  core::Variant tableCode_ = core::Variant::Null();
  std::map<std::string, core::Variant> tableCodes_;
  TAuditObjectMap::const_iterator table_;
  std::size_t element_ = 0;
};

struct TEvent_AddAuditObjectsToProtocol {
  ui::TDravoConnection* Connection = nullptr;
  TAAuditObjectCodeProducer* Producer = nullptr;
  dataschema::TFieldValue ProtocolCode;  // AU_RPT КодПротОтч
};
// Writes one AURPTOBJ row per distinct pair in one INSERT ... SELECT, in its own transaction
// (rolled back and raised on failure).
void AddAuditObjectsToProtocol(ui::TDravoConnection& connection, TAAuditObjectCodeProducer& producer,
                               const dataschema::TFieldValue& protocolCode);

struct TEvent_AuditDBMSSpec_TryGetAuditReportRecLinkedToAuditEvent {
  ui::TDravoConnection* Connection = nullptr;
  dataschema::TFieldValue EventCode;
  std::vector<std::string> FieldNames;
  std::unique_ptr<ui::TDataSet> DataSet;  // out
};
// The AU_RPT rows (the fields named) of the report run whose output the event copies, through
// any chain of copies; false (and no dataset) when there is none.
bool TryGetAuditReportRecLinkedToAuditEvent(ui::TDravoConnection& connection, const dataschema::TFieldValue& eventCode,
                                            const std::vector<std::string>& fieldNames,
                                            std::unique_ptr<ui::TDataSet>& rows);

// The path text of a desk-menu item: "Гл. меню: " (or "<place>: " for a local run), the names
// of the item and its ancestors down to level 2, and the tail of the item's MENUITEM name.
std::string DeskMenuPathText(ui::TDravoConnection& connection, const ui::TDeskMenuItemRecord& item, bool local,
                             const std::string& localPlace);

struct TAuditDeskMenuRunEvent {
  ui::TDravoConnection* Connection = nullptr;
  ui::TDeskMenuItemRecord Item;
  bool Handled = false;
};

// The reason given for a report run; attached to the object that runs.
class TRequestReasonContext : public ui::TContext {
 public:
  TRequestReasonContext() : ui::TContext(kRequestReasonContextId) {}
  const char* ClassName() const override { return "TRequestReasonContext"; }
  int ReasonCode = 0;  // КодОснЗап
  std::string Remark;
};

struct TAskRequestReasonEvent {
  core::TWBaseClass* Object = nullptr;  // the object about to run; the reason context goes on it
  ui::TDravoConnection* Connection = nullptr;
};

}  // namespace qel
