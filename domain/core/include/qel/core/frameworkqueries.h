// The domain library's answers to small questions the framework and the programs put on
// the event bus, and the start-up rows that install them (with the login defaults of
// logindefaults.h):
//
//   qel::FillFrameworkQueryRows();   // before qel::StartQelcnstr()
//
// - "D5G7BOTOO" may the user change project options: the rest of the chain answers first;
//   when nobody said yes, yes exactly when the connection is open and the user holds the
//   right (the rights lookup is a slot: without it the right is not granted).
// - "IWOSRSOHF" the text of a database-object error: a missing A_OBJEKT part of an object
//   gets the text SAbstractPartNotFound; any other error keeps its text.
// - "6NB45Q9I" the table behind a database object, for user help: answered (handled) when
//   the database-object map knows the name.
// - "JIRDGHK9A" the memo fields a text search looks in: for a grid over an accounting-object
//   table or A_OBJEKT, the first OB_D_FAB "Фабула" of the list moves to the front.
// - "IXTTUEQBT" is a field one of the event's date and time fields left to fill: the rest
//   of the chain answers first; when nobody said yes, yes for an empty "ДатаСоверш",
//   "ВремяСовер", "ДатаСообщ", "КодФормПос", "КодСпсПост" or "Отв.Дежурн" of OBJECT_EVENT.
// None of them sets the handled flag except the help lookup.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace core {
struct TComEvent;
}

namespace ui {
class TDravoConnection;
class TDataSet;
class TField;
}  // namespace ui

namespace qel {

extern const char* const evMayChangePrjOptions;      // "D5G7BOTOO"
extern const char* const evGetTableNameForFormHelp;  // "6NB45Q9I"
extern const char* const evMemoSearchFields;         // "JIRDGHK9A"
extern const char* const evDateTimeFieldPairs;       // "IXTTUEQBT"
extern const char* const SAbstractPartNotFound;

struct TEvent_MayChangePrjOptions {
  ui::TDravoConnection* Connection = nullptr;
  bool Answer = false;
};

struct TEvent_GetTableNameForFormHelp {
  std::string Name;       // the database object asked
  std::string TableName;  // out
};

// One memo field a text search looks in.
struct TMemoSearchField {
  std::string TableName;
  std::string FieldName;
};

struct TEvent_MemoSearchFields {
  ui::TDataSet* GridDataSet = nullptr;  // the dataset the grid shows
  std::vector<TMemoSearchField> Fields;
};

struct TEvent_DateTimeFieldPairs {
  ui::TField* Field = nullptr;
  bool Answer = false;
};

void OnMayChangePrjOptions(void* data, core::TComEvent& event);
void OnDBObjectErrorText(void* data, core::TComEvent& event);
void OnGetTableNameForFormHelp(void* data, core::TComEvent& event);
void OnMemoSearchFields(void* data, core::TComEvent& event);
void OnDateTimeFieldPairs(void* data, core::TComEvent& event);

// GetChangePrjOptionsRight: whether the signed-in user of the connection may change project
// options. Empty (the default): nobody may.
void SetChangePrjOptionsRight(std::function<bool(ui::TDravoConnection&)> right);

// Fills the start-up rows 19, 20, 28, 30, 31 and 32 with the handlers above and the login
// defaults' OnAfterLogIn.
void FillFrameworkQueryRows();

}  // namespace qel
