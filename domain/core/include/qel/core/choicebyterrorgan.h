// Record choices limited to the user's territorial organ.
//
// When a record choice is prepared ("55KF8CDYN"), "H7ORLI9A8" asks which scopes it may
// show: the CSV settings of choicerestrictiondata.h, else the default rule (a chosen
// table with "КодОМ" that is no directory table: the own organ only). A restricted
// choice gets a TDBOCHChoiceByTerrOrgan (attribute "9S3BPJ6HQ"): its own list is narrowed
// at once (request "VSJ93C64"), its browser gets a scope frame when two or more scopes
// are allowed (TBHChoiceByTerrOrgan), and a chosen record outside the scope is refused.
// A few tables and fields get fixed narrowings of their choices as well.
//
//   qel::InstallChoiceHandlers(true);   // start-up; false removes them
#pragma once

#include <string>

#include "core/saferef.h"
#include "core/wbase.h"
#include "qel/core/choicerestrictiondata.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TComponent;
class TDataSet;
class TDBObjectChoice;
class TDravoConnection;
class TFrame;
class TTableBrowser;
}  // namespace ui

namespace qel {

extern const char* const evTryGetChoiceByTerrOrgan;  // "H7ORLI9A8" (object event of the choice)
extern const char* const kChoiceByTerrOrganAttr;     // "9S3BPJ6HQ"
// Named requests of choices and their datasets.
extern const char* const kRequestTerritorial;            // "VSJ93C64"
extern const char* const kRequestTerritorialOrgansOnly;  // "9ZD9U7FU7"
extern const char* const kRequestDepartsOfUserOrgan;     // "EMX4177CF"
extern const char* const kRequestNewCodeOffences;        // "CFO50DLBH"
extern const char* const kRequestColouringGroup;         // "C3T31IIY7"
// The scope frames: for accounting-object tables, and for the others.
extern const char* const kChoiceScopeFrameAccObject;  // "{0F9FD14D-E727-4DDD-B666-FD2948FAFB54}"
extern const char* const kChoiceScopeFrameOther;      // "{3AE08908-6B72-4D20-B778-FA48A4982E41}"

// Payload of "H7ORLI9A8".
struct TEvent_DBObjectChoice_TryGetChoiceByTerrOrganParams {
  ui::TDBObjectChoice* Choice = nullptr;
  TRecordBelongSet AllowedBelongs;
  TRecordBelong DefaultBelong = belong_Own;
  std::string FieldDest;
  bool Found = false;
};

// Sends "H7ORLI9A8" to the choice (the settings or the default rule answer unless a
// handler does); answers params.Found.
bool TryGetChoiceByTerrOrgan(ui::TDBObjectChoice& choice, TEvent_DBObjectChoice_TryGetChoiceByTerrOrganParams& params);

// The condition (on tableName under alias) that keeps the rows of the scope: nullptr for
// belong_Other. Accounting-object tables compare fieldDest itself with the user's
// territorial code (equal, or at or below it); other tables go through S_OVD: the
// department's territorial organ equal to the user's, or below it.
stmtree::IPredicatePtr TerritorialCondition(ui::TDravoConnection& connection, const std::string& tableName,
                                            const std::string& fieldDest, TRecordBelong belong,
                                            const std::string& alias);

// Raises when the user has no territorial department code: core::EError, or
// ui::EAbortValidation when validation asks.
void CheckUserTerritorialCode(ui::TDravoConnection& connection, bool validation);

// The choice's restriction asked anew, for a choice whose table or "H7ORLI9A8" handlers
// changed after it was prepared: the restriction it had goes (with its narrowing) and the
// new answer's, if any, takes its place.
void RenewChoiceByTerrOrgan(ui::TDBObjectChoice& choice);

// The restriction of a choice: its attribute "9S3BPJ6HQ" holds it.
class TDBOCHChoiceByTerrOrgan : public core::TWBaseClass {
 public:
  // Freed with the choice; narrows the choice's list at once.
  TDBOCHChoiceByTerrOrgan(ui::TDBObjectChoice& choice, TRecordBelongSet allowed, TRecordBelong defaultBelong,
                          std::string fieldDest);
  ~TDBOCHChoiceByTerrOrgan() override;
  const char* ClassName() const override { return "TDBOCHChoiceByTerrOrgan"; }

  TRecordBelongSet AllowedBelongs() const { return allowed_; }
  TRecordBelong DefaultBelong() const { return defaultBelong_; }
  const std::string& FieldDest() const { return fieldDest_; }

 private:
  // The allowed scopes joined with or; nullptr when belong_Other is allowed.
  stmtree::IPredicatePtr AllowedCondition(ui::TDravoConnection& connection) const;
  void OnPrepareChoiceBrowser(core::TComEvent& event);
  void OnValidateField(core::TComEvent& event);

  core::TSafeRef<ui::TDBObjectChoice> choice_;
  TRecordBelongSet allowed_;
  TRecordBelong defaultBelong_;
  std::string fieldDest_;
};

// The scope switch above a choice's browser. With two or more scopes allowed the frame
// is loaded into owner above the browser; the browser starts at defaultBelong.
class TBHChoiceByTerrOrgan : public core::TWBaseClass {
 public:
  TBHChoiceByTerrOrgan(ui::TComponent& owner, ui::TTableBrowser& browser, const std::string& frameId,
                       std::string fieldDest, TRecordBelong defaultBelong, TRecordBelongSet allowed);
  ~TBHChoiceByTerrOrgan() override;
  const char* ClassName() const override { return "TBHChoiceByTerrOrgan"; }

  ui::TFrame* ScopeFrame() const { return frame_.Get(); }
  TRecordBelong CurrentBelong() const { return current_; }
  // Narrows the browser's dataset to the scope and requeries it when open.
  void SetBelong(TRecordBelong belong);

 private:
  void OnCalcHeight(core::TComEvent& event);
  void OnActionExecute(core::TComEvent& event);
  void OnActionUpdate(core::TComEvent& event);

  core::TSafeRef<ui::TComponent> owner_;
  core::TSafeRef<ui::TTableBrowser> browser_;
  core::TSafeRef<ui::TFrame> frame_;
  TRecordBelong current_ = belong_Own;
  std::string fieldDest_;
};

// Refuses a chosen professional-accounting record without release data.
class TDBOCHProfAccWithReleaseData : public core::TWBaseClass {
 public:
  TDBOCHProfAccWithReleaseData(ui::TDBObjectChoice& choice, std::string subjectText);
  ~TDBOCHProfAccWithReleaseData() override;
  const char* ClassName() const override { return "TDBOCHProfAccWithReleaseData"; }

 private:
  void OnValidateField(core::TComEvent& event);
  core::TSafeRef<ui::TDBObjectChoice> choice_;
  std::string subjectText_;
};

// A department choice whose field is preset to the territorial organ offers organs only.
void AddTerOrganRestriction(ui::TDravoConnection& connection, ui::TDataSet& dataSet, const std::string& fieldName,
                            ui::TDBObjectChoice& choice);

// The handlers of "55KF8CDYN" and "BTPYXVESC" (installed in that order).
void InstallChoiceHandlers(bool install);

}  // namespace qel
