// Database objects: a named object of the framework (OBJECT_PERSON) whose records are
// spread over several tables of the dictionary, the object's parts, joined by links on
// their key fields. A description is a tree of the persistent component model, stored as
// component JSON (the resource store's kind "dbobject"):
//
//   TDBObjectSpec "object_Person" (ObjectName OBJECT_PERSON, BasePartSpec PERSON)
//     TDBObjectSpecLoader  (ResourceName: the GUID of another description, here the abstract one)
//     TDBObjectTablePartSpec "PERSON" (TableName O_LICO)
//     TDBObjectPartLinkSpec (Master "AbstractObjectSpec.ABSTRACT", Detail "PERSON",
//                            MasterFields "КодОбъекта;КодОбъекта", DetailFields "КодОбъекта;КодЛица")
//
// A part of a loaded description is named by the loaded description's component name, a point and the
// part's name; names inside a loaded description are read relative to it. The fields of the base
// part keep their names in the object; every other part's field is named
// `JoinFieldName(part, field)`, "{PART}.field", unless a rename rule of the description (or of a
// description it loads), "regex=replacement" matching that whole name, gives it another.
//
// Each connection keeps a registry of the descriptions it knows: created when the connection
// connects, filled by the handlers of "3XXC1HFTQ" and freed at disconnect. A description is
// checked against the connection's dictionary when it is registered: a part naming no
// table, a link naming no part or no field or with field lists of different length, a
// part not linked to the base part, links that run in a circle, a bad rule or two fields
// given one name raise EDBObjectSpecError naming the object and what is wrong, and
// nothing is registered.
#pragma once

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/wbase.h"
#include "dataschema/component.h"
#include "dataschema/schemaspec.h"

namespace ui {

class TDataSet;

class TDravoConnection;
class TDBObjectSpec;

// Application event: a connection's registry of database objects is to be filled; payload
// TRegisterDBObjectSpecsData*.
extern const char* const evRegisterDBObjectSpecs;  // "3XXC1HFTQ"

// A description that cannot be read, resolved or registered, or an object name nobody knows.
class EDBObjectSpecError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EDBObjectSpecError"; }
};

// A record of a database object whose row in one of its part tables is missing.
// Application event asked before a database-object error is raised: the text to show
// (payload TEvent_DBObjectErrorText; a handler may replace Text). The object dataset asks it
// for every part it cannot find (dbobject.h).
extern const char* const evDBObjectErrorText;  // "IWOSRSOHF"

struct TEvent_DBObjectErrorText {
  const std::exception* Error = nullptr;
  std::string Text;  // in: the error's text as it would be shown; out: the text to show
};

class EDBObjectTablePart_CantFindObjectPart : public core::EError {
 public:
  EDBObjectTablePart_CantFindObjectPart(const std::string& objectName, const std::string& tableName);
  // The error with the text the application chose for it.
  EDBObjectTablePart_CantFindObjectPart(const EDBObjectTablePart_CantFindObjectPart& error, const std::string& text);
  // Raises the error for the part, with the text "IWOSRSOHF" answers.
  [[noreturn]] static void Raise(const std::string& objectName, const std::string& tableName);
  const char* ClassName() const override { return "EDBObjectTablePart_CantFindObjectPart"; }
  const std::string& TableName() const { return tableName_; }

 private:
  std::string tableName_;
};

// One table of an object.
class TDBObjectTablePartSpec : public dataschema::TPersistentComponent {
 public:
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string TableName;
};

// Master and Detail name parts; the field lists are separated by ";" and pair up in order.
class TDBObjectPartLinkSpec : public dataschema::TPersistentComponent {
 public:
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Master;
  std::string Detail;
  std::string MasterFields;
  std::string DetailFields;
};

// Brings in the description stored under ResourceName; ReadDBObjectSpec loads it.
class TDBObjectSpecLoader : public dataschema::TPersistentComponent {
 public:
  TDBObjectSpecLoader();
  ~TDBObjectSpecLoader() override;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string ResourceName;
  // nullptr until loaded.
  TDBObjectSpec* LoadedSpec() const { return loaded_.get(); }
  void SetLoadedSpec(std::unique_ptr<TDBObjectSpec> spec);

 private:
  std::unique_ptr<TDBObjectSpec> loaded_;
};

class TDBObjectSpec : public dataschema::TPersistentComponent {
 public:
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

  // "{PART}.field": the name of another part's field in the object.
  static std::string JoinFieldName(const std::string& partName, const std::string& fieldName);

  std::string ObjectName;
  std::string ObjectTitle;
  // The published name of the schema the description describes ("DBC"); a description is always read
  // against the dictionary of the connection it is registered on.
  std::string DBSchemaSpecObject;
  std::string BasePartSpec;  // empty: the first table part
  std::vector<std::string> FieldRenameRules;
};

inline std::string JoinFieldName(const std::string& partName, const std::string& fieldName) {
  return TDBObjectSpec::JoinFieldName(partName, fieldName);
}

// Reads a description from a resource text ({"id": ..., "component": {...}}) and loads the descriptions
// its loaders name from the store (a chain deeper than kMaxDBObjectSpecNesting, as a
// description loading itself makes, is refused). Errors raise EDBObjectSpecError naming id.
inline constexpr int kMaxDBObjectSpecNesting = 8;
std::unique_ptr<TDBObjectSpec> ReadDBObjectSpec(std::string_view text, const std::string& id);
// The stored description of that GUID; EDBObjectSpecError naming it when the store has none.
std::unique_ptr<TDBObjectSpec> LoadDBObjectSpec(const std::string& resourceName);

// A description resolved against a dictionary: its parts in the order they are joined (the base
// part first, each later one linked to one before it), its links, the object's fields
// and the order of writes (every master before its details).
struct TDBObjectPart {
  std::string Name;  // the part's own name, used in joined field names
  std::string Path;  // qualified by the loaded descriptions it comes through
  dataschema::ITableSpecPtr Table;
};

struct TDBObjectLink {
  std::string Name;
  int Master = -1;  // index into Parts
  int Detail = -1;
  std::vector<std::string> MasterFields;
  std::vector<std::string> DetailFields;
};

struct TDBObjectField {
  std::string Name;  // in the object
  int Part = -1;
  dataschema::IFieldSpecPtr Spec;
};

struct TDBObjectStructure {
  std::string ObjectName;
  std::string ObjectTitle;
  std::vector<TDBObjectPart> Parts;
  std::vector<TDBObjectLink> Links;
  std::vector<TDBObjectField> Fields;
  std::vector<int> WriteOrder;  // part indexes, masters first

  // Index into Fields of a part's field; -1 when absent.
  int FieldIndex(int part, std::string_view fieldName) const;

  static TDBObjectStructure Resolve(const TDBObjectSpec& spec, const dataschema::IDBSchemaSpec& schema);
};

// A connection's database objects by name (without regard to case).
class TDBObjectSpecRegistry : public core::TWBaseClass {
 public:
  explicit TDBObjectSpecRegistry(dataschema::IDBSchemaSpecPtr schema);
  ~TDBObjectSpecRegistry() override;
  const char* ClassName() const override { return "TDBObjectSpecRegistry"; }

  // Resolves the description against the dictionary and keeps it; a bad description, one without an
  // object name or a name already registered raises EDBObjectSpecError and keeps nothing.
  void Register(std::unique_ptr<TDBObjectSpec> spec);
  const TDBObjectSpec* Find(std::string_view objectName) const;
  const TDBObjectStructure* FindStructure(std::string_view objectName) const;
  std::vector<std::string> ObjectNames() const;

 private:
  struct TEntry {
    std::unique_ptr<TDBObjectSpec> Spec;
    TDBObjectStructure Structure;
  };
  dataschema::IDBSchemaSpecPtr schema_;
  std::map<std::string, TEntry> entries_;  // by folded object name
};

struct TRegisterDBObjectSpecsData {
  TDravoConnection* Connection = nullptr;
  dataschema::IDBSchemaSpecPtr Schema;
  TDBObjectSpecRegistry* Registry = nullptr;
};

// The component classes above, registered by Initialize.
void RegisterDBObjectSpecClasses();
void UnregisterDBObjectSpecClasses();

// Makes the connection's registry and sends "3XXC1HFTQ"; the connection calls it while it
// connects, after its features.
void RegisterDBObjectSpecs(TDravoConnection& connection);
// The connection's registry; nullptr when it is not connected.
TDBObjectSpecRegistry* GetDBObjectSpecRegistry(const TDravoConnection& connection);
// EDBObjectSpecError when the connection is not connected or the description is refused.
void RegisterDBObjectSpec(TDravoConnection& connection, std::unique_ptr<TDBObjectSpec> spec);
// nullptr when the connection knows no object of that name.
const TDBObjectSpec* TryGetDBObjectSpec(const TDravoConnection& connection, std::string_view objectName);

// Application event: the database object a dataset shows (payload
// TGetDataSetDBObjectSpecEvent); the connection kind that knows answers and marks it handled.
extern const char* const evGetDataSetDBObjectSpec;  // "4FNO70157"

struct TGetDataSetDBObjectSpecEvent {
  TDataSet* DataSet = nullptr;
  const TDBObjectSpec* DBObjectSpec = nullptr;  // out
};

// Asks "4FNO70157"; nullptr when nobody names an object. Cards ask it to tell datasets of
// database objects (they get the technical-data frame, card.h).
const TDBObjectSpec* TryGetDataSetDBObjectSpec(TDataSet& dataSet);

}  // namespace ui
