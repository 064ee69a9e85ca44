// Compound keys: duplicate-search rules. A key names a table and fields whose values may
// occur in one record only; before a dataset posts a record (insert or edit), every key
// registered under the dataset's name (`GetTableName`, compared without regard to case)
// looks for another record of the key table with the same key values and, when it finds
// one, raises `ECompoundError` with the key's message: nothing is written and the
// dataset keeps its state and its edit buffer. The check runs just before the post's
// transaction scope opens (inside a transaction the caller holds, which the refusal
// leaves usable), before the triggers.
//
//   auto key = std::make_unique<TCompoundKey>("PERSONS",
//       std::vector<TCompoundKeyFieldSpec>{{"Фамилия"}, {"ДатаРожд", true}});
//   key->set_Message("Такое лицо уже есть");
//   GetDictionaryCache(connection).AddStaticRule("PERSONS", std::move(key));
//
// A key runs three object events, each with a default procedure; a handler that sets
// Handled replaces the default (or, passing the event on first, adds to it):
// - "2JW8R048B" (`evCompoundKeyCheck`, payload TCompoundKeyCheckData): the check
//   itself; the default searches and raises. A handler setting Handled skips the key
//   for that record.
// - "5H1S9GKOB" (`evCompoundKeyChecksum`, TCompoundKeyChecksumData): feeds the key's
//   values into the checksum counter; the default feeds each key field. An edit whose
//   checksum over the new values equals the one over the values the record was read
//   with changed nothing of the key and is not searched.
// - "KPWEC1SQ3" (`evCompoundKeyCondition`, TCompoundKeyConditionData): appends request
//   strings (requeststring.h) to the search condition; the default appends
//   `GenerateCompoundKeyFieldCondition` of each key field.
// A key field with the year-only flag compares the year of its date; a key field that
// is empty matches empty values. An edited record is never its own duplicate: the
// search leaves out the row of the key table's record id.
//
// The two option flags are held for the rules that set them; the search does not read
// them yet. Attribute "1GC43Q3DR" of a key holds the name of the database unique
// constraint that enforces the same key: when the server refuses a post of a dataset
// with a unique-constraint error naming it ("ORA-00001: unique constraint
// (NAX.<name>) violated", as both engines word it), the post raises that key's
// `ECompoundError` instead (with the key's message and an empty conflict request), so
// a clash the check could not see (another station writing the same value meanwhile)
// reads as the same duplicate. Any other error of the post passes unchanged.
//
// The cache of the rules lives on the connection (made on first use, freed when the
// connection closes or is destroyed).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace ui {

class TDataSet;
class TDravoConnection;
class TDBLink;
class TField;
class TCompoundKey;

extern const char* const evCompoundKeyCheck;          // "2JW8R048B"
extern const char* const evCompoundKeyChecksum;       // "5H1S9GKOB"
extern const char* const evCompoundKeyCondition;      // "KPWEC1SQ3"
extern const char* const kAttrCompoundKeyConstraint;  // "1GC43Q3DR"

// A duplicate found by a compound key: the key's message, the key table, the condition
// that found the other record (a request string on the table) and the dataset posted.
class ECompoundError : public core::EError {
 public:
  ECompoundError(const std::string& message, std::string tableName, std::string conflictRequest, TDataSet* dataSet);
  const char* ClassName() const override { return "ECompoundError"; }
  const std::string& TableName() const { return tableName_; }
  const std::string& ConflictRequest() const { return conflictRequest_; }
  // The dataset whose post was refused; nullptr once it is gone.
  TDataSet* DataSet() const { return dataSet_.Get(); }
  // The server's unique-constraint error the key stands for ("" when the key's own search
  // found the duplicate): a server that reports the refusal on to a client reports this,
  // so that the client's keys read it as theirs.
  const std::string& ConstraintErrorText() const { return constraintErrorText_; }
  void SetConstraintErrorText(std::string text) { constraintErrorText_ = std::move(text); }

 private:
  std::string tableName_;
  std::string conflictRequest_;
  core::TSafeRef<TDataSet> dataSet_;
  std::string constraintErrorText_;
};

struct TCompoundKeyFieldSpec {
  std::string FieldName;
  bool YearOnly = false;
};

// Collects the values of a key; two counters fed the same values in the same order
// give the same Value(). A counter reads either the record's new values or the ones it
// was read with (ValueOf gives the one it counts).
class TCompoundKeyChecksum {
 public:
  explicit TCompoundKeyChecksum(bool oldValues = false) : oldValues_(oldValues) {}
  bool OldValues() const { return oldValues_; }
  core::Variant ValueOf(const TField& field) const;
  void AddField(const TField& field);
  void AddString(const std::string& text);
  const std::string& Value() const { return value_; }

 private:
  bool oldValues_;
  std::string value_;
};

struct TCompoundKeyCheckData {
  TDataSet* DataSet = nullptr;
  TCompoundKey* Key = nullptr;
};

struct TCompoundKeyChecksumData {
  TDataSet* DataSet = nullptr;
  TCompoundKey* Key = nullptr;
  TCompoundKeyChecksum* Checksum = nullptr;
};

struct TCompoundKeyConditionData {
  TDataSet* DataSet = nullptr;
  TCompoundKey* Key = nullptr;
  std::string* Condition = nullptr;  // a request string; handlers append to it
};

class TCompoundKey : public core::TWBaseClass {
 public:
  // At least one field; names are checked against the key table at the first check.
  TCompoundKey(std::string tableName, std::vector<TCompoundKeyFieldSpec> fields);
  ~TCompoundKey() override;
  const char* ClassName() const override { return "TCompoundKey"; }

  const std::string& TableName() const { return tableName_; }
  const std::vector<TCompoundKeyFieldSpec>& Fields() const { return fields_; }
  std::vector<std::string> FieldNames() const;
  // The message of a duplicate; "" gives the framework's own (DefaultMessage).
  const std::string& get_Message() const { return message_; }
  void set_Message(const std::string& message) { message_ = message; }
  std::string DefaultMessage() const;
  bool get_FirstOption() const { return firstOption_; }
  void set_FirstOption(bool on) { firstOption_ = on; }
  bool get_SecondOption() const { return secondOption_; }
  void set_SecondOption(bool on) { secondOption_ = on; }

  // "2JW8R048B" with DefaultCheck as its default procedure.
  void Check(TDataSet& dataSet);
  // The search itself: raises ECompoundError when another record has the key's values.
  void DefaultCheck(TDataSet& dataSet);
  // "5H1S9GKOB" over the new (or the old) values of the dataset's record.
  std::string Checksum(TDataSet& dataSet, bool oldValues);
  // "KPWEC1SQ3": the search condition of the dataset's record.
  std::string Condition(TDataSet& dataSet);

 private:
  std::string tableName_;
  std::vector<TCompoundKeyFieldSpec> fields_;
  std::string message_;
  bool firstOption_ = false;
  bool secondOption_ = false;
};

// The rules of one connection, by rule name, each in the order added; owns the keys.
class TDictionaryCache : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TDictionaryCache"; }
  // Takes the key (also when it raises); a rule name may carry several keys.
  void AddStaticRule(const std::string& ruleName, std::unique_ptr<TCompoundKey> key);
  // The keys of a rule name (without regard to case), in the order added.
  std::vector<TCompoundKey*> Rules(const std::string& ruleName) const;
  // Every rule in the order added: its name as given and its key.
  std::vector<std::pair<std::string, TCompoundKey*>> AllRules() const;

 private:
  struct TRule {
    std::string Name;
    std::string FoldedName;
    std::unique_ptr<TCompoundKey> Key;
  };
  std::vector<TRule> rules_;
};

// The link's cache, made on first use and freed with the link (so its rules belong to one
// opening of the connection).
TDictionaryCache& GetDictionaryCache(TDBLink& link);
TDictionaryCache* TryGetDictionaryCache(const TDBLink& link);
// The cache of the connection's link; the first raises when the connection is not open.
TDictionaryCache& GetDictionaryCache(TDravoConnection& connection);
TDictionaryCache* TryGetDictionaryCache(TDravoConnection& connection);

// The standard condition of one key field for the dataset's record (a request string):
// equal to the field's value (empty when the field is empty); for a year-only field,
// within the year of its date.
std::string GenerateCompoundKeyFieldCondition(TDataSet& dataSet, const TCompoundKeyFieldSpec& field);

// Runs every key registered under the dataset's name on its record (insert or edit
// state); what a post calls before it writes.
void CheckKeyDuplicates(TDataSet& dataSet);

// The key registered under the dataset's name whose attribute "1GC43Q3DR" is the
// constraint a server error text names as violated (ORA-00001); nullptr when the text is
// no unique-constraint error or no key names that constraint.
TCompoundKey* FindKeyOfViolatedConstraint(TDataSet& dataSet, const std::string& errorText);
// The same for the keys registered under a name on the connection.
TCompoundKey* FindKeyOfViolatedConstraint(TDravoConnection& connection, const std::string& name,
                                          const std::string& errorText);
// The key's duplicate for the server's error text that named the key's constraint (the
// key's message; the text kept as ConstraintErrorText).
ECompoundError ViolatedConstraintError(TCompoundKey& key, const std::string& errorText, TDataSet* dataSet);

}  // namespace ui
