// Row commands on a dataset (copy, insert, modify, delete, view) and the checkers that may
// refuse them. PerformRowCommand runs, in this order: the access check
// (CheckRowCommandAccess: the framework's user-right checker, then the checkers handlers
// add on "JB3TTUVCQ", each asked in list order until one refuses, then the schema-level
// question "5VCE982OB"); PrepareRowCommand (the dataset of the command, asked for with
// "HUJ62ZM6L" on the source dataset; when no handler of the source answers, the application
// is asked "16W9E8GST" with the source's table name; the source itself when nobody answers
// either, and the command ends silently when a handler aborts (EAbort); a dataset
// made for the command and still closed is opened on the source's record for a modify, a
// delete or a view (below); a dataset
// made for the command is announced as derived from the source with "JL26W518S"
// (objectderived.h); then "I4ZRV03PO" on the source dataset, before the command's state
// is entered; insert inserts a record; copy makes the dataset's record controller and
// inserts a record filled from the source's record (recorddouble.h); modify edits); then a
// delete is confirmed through the port and done, and the other commands show the card
// of the dataset (ui/card.h) modally through the port. The delete's question is the
// framework's own unless a "AZQEACVIZ" handler of the source dataset words it. A refusal shows its message (or
// the framework's denial text) at the port and runs nothing else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace ui {

class TDataSet;

enum TRowCommand : int { rcCopy = 0, rcInsert = 1, rcModify = 2, rcDelete = 3, rcView = 4 };

// The command of a number; ERowCommandError for one outside 0-4.
TRowCommand RowCommandOf(int value);

class ERowCommandError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "ERowCommandError"; }
};

// The framework's access-denied exception; an empty text means the framework's own.
class EAccessDenied : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EAccessDenied"; }
};

extern const char* const evGetRowCommandAccessCheckers;  // "JB3TTUVCQ"
extern const char* const evCheckRowCommandAccess;        // "5VCE982OB"
extern const char* const evCreateRowCommandDataSet;      // "HUJ62ZM6L"
extern const char* const evPrepareRowCommandDataSet;     // "I4ZRV03PO"
extern const char* const evUserRightCheck;               // "4HHEDF97"
// Object event of the dataset a delete is asked for: the text of the confirmation
// (payload TDeletionQuestionEvent); a handler writes Text and marks the event handled.
extern const char* const evDeletionQuestionText;  // "AZQEACVIZ"

struct TDeletionQuestionEvent {
  std::string Text;
};

// A checker answers CheckAccess by returning (allowed) or by RaiseCheckerAccessDenied.
class TRowCommandAccessChecker : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TRowCommandAccessChecker"; }
  virtual void CheckAccess(TDataSet& dataSet, TRowCommand command, bool flag) = 0;

 protected:
  [[noreturn]] static void RaiseCheckerAccessDenied(const std::string& message);
};

using TRowCommandAccessCheckerList = std::vector<std::unique_ptr<TRowCommandAccessChecker>>;

// Payload of "JB3TTUVCQ": handlers add (or remove) checkers of the dataset.
struct TGetRowCommandAccessCheckersEvent {
  TDataSet* DataSet = nullptr;
  TRowCommandAccessCheckerList* Checkers = nullptr;
};

// Payload of "5VCE982OB": a handler may set Allowed (true when nobody answers).
struct TCheckRowCommandAccessEvent {
  TDataSet* DataSet = nullptr;
  TRowCommand RowCommand = rcView;
  bool Allowed = true;
};

// Payload of "4HHEDF97" on the user-right checker: handlers name the user responsible
// for the record when Check is set.
struct TUserRightCheckEvent {
  TDataSet* DataSet = nullptr;
  core::Variant ResponsibleUser;
  bool Check = false;
};

// The framework's checker of the user's own records, first in every list: for modify and
// delete it asks "4HHEDF97" who is responsible for the record; a responsible user other
// than 0 who is not the connection's user ("ЛичныйКод" of its user record) is refused.
// Nobody answering leaves the record free.
class TRowCommandUserRightAccessChecker : public TRowCommandAccessChecker {
 public:
  const char* ClassName() const override { return "TRowCommandUserRightAccessChecker"; }
  void CheckAccess(TDataSet& dataSet, TRowCommand command, bool flag) override;
};

// The checkers of a dataset: the user-right checker, then what "JB3TTUVCQ" handlers add.
TRowCommandAccessCheckerList CollectRowCommandAccessCheckers(TDataSet& dataSet);
// True when allowed; otherwise message holds the refusal's text (the framework's denial
// text when the refusal gave none).
bool CheckRowCommandAccess(TDataSet& dataSet, TRowCommand command, std::string* message = nullptr);

// The dataset of the command in the command's state (see the header's note). owned
// receives the dataset when a "HUJ62ZM6L" handler made a new one (null when the source
// itself is used).
TDataSet* PrepareRowCommand(TDataSet& source, TRowCommand command, std::unique_ptr<TDataSet>* owned = nullptr);

// Payload of "HUJ62ZM6L": a handler sets Result (and hands over Owned when it made it).
struct TCreateRowCommandDataSetEvent {
  TDataSet* Source = nullptr;
  TRowCommand RowCommand = rcView;
  TDataSet* Result = nullptr;
  std::unique_ptr<TDataSet> Owned;
};

// Application event asked when no handler of the source answered "HUJ62ZM6L": the dataset
// the card of a command shows (payload TPrepareObjectSearchSectionEvent). A handler that
// makes one sets DataSet and marks the event handled; one that forbids the command throws
// EAbort, which ends the command without a word. A synchronizer handed back lives as long
// as the dataset made.
extern const char* const evPrepareObjectSearchSection;  // "16W9E8GST"

struct TPrepareObjectSearchSectionEvent {
  TDataSet* Source = nullptr;
  std::unique_ptr<TDataSet> DataSet;  // the dataset the card will show, when made
  std::string TableName;              // the source's table name
  TRowCommand RowCommand = rcView;
  std::unique_ptr<core::TWBaseClass> Synchronizer;
  std::uint8_t Flag = 1;  // cleared by a handler that positioned DataSet itself
};

// Object event of the dataset "16W9E8GST" made, asked by the framework before it opens that
// dataset on the source's record when the dataset lacks one of the record-id fields of the
// source's table: whether the two show one object all the same (payload
// TObjectSearchPairEvent, First the source, Second the dataset made). A yes positions the
// dataset on the source's "КодОбъекта"; otherwise, or when nobody answers, the command ends
// silently, since no record of the dataset is known to be the source's.
extern const char* const evIsObjectSearchPair;  // "3LJG4H6ST"

struct TObjectSearchPairEvent {
  TDataSet* First = nullptr;
  TDataSet* Second = nullptr;
  bool Result = false;
};

// Payload of "I4ZRV03PO".
struct TPrepareRowCommandDataSetEvent {
  TDataSet* Source = nullptr;
  TDataSet* DataSet = nullptr;
  TRowCommand RowCommand = rcView;
};

// Runs the command (see the header's note); answers the card's modal result (mrOk for a
// delete done), mrNone when refused or not confirmed. frameGuid names the card's frame
// ("" for the default card).
int PerformRowCommand(TDataSet& dataSet, TRowCommand command, const std::string& frameGuid = {});

}  // namespace ui
