// Project parameters: the named, typed values of an installation (names and chiefs for
// printed forms, switches, input widths, the bindings of the workstation), each with a
// caption, a default and the flags of the editing dialog, held in a parameter storage.
//
//   auto storage = dataschema::CreateProjParamsStorage();   // sends "909W0JUOX"
//   // ... in a handler of "909W0JUOX", payload the TProjParamsStorage:
//   storage.Tuner().Declare("ДежСутки", "Начало дежурных суток", "TIME", 8)
//       .set_Default(core::Variant::FromDateTime(core::EncodeTime(6, 0, 0)));
//   storage->SetSettingsSource(source);  // the SETTINGS rows of a connection (platform/ui)
//   storage->LoadValues();
//   dataschema::SetPublicProjParams(storage);
//   bool on = dataschema::FindPublicProjParam("НовыйКОАП")->AsBoolean();
//
// Where a value lives: a parameter's source location names it. The empty location and
// "SETTINGS" are the SETTINGS row under the parameter's key (the storage's settings
// source); any other location ("STATION": the workstation) is served by the source
// registered under that name. A parameter whose source is missing reads its default, and
// storing a value for it is refused.
//
// What a parameter reads (get_Value): the value set for the session in the current
// configuration-defaults store (configdefaults.h) when there is one, else the stored
// value, else the default. set_Value sets the session value only; StoreValue (the
// editing path) writes to the source, and the stored value is then what every session
// reads that has set none of its own.
//
// Parameters are declared before the storage is published (SetPublicProjParams); from
// then on only values change, and any thread may read and store them.
//
// Errors are EProjParamError naming the key: a key declared twice, a key that was never
// declared, a value or default that does not fit the parameter's type, a typed read of
// another type, a write without a source. Nothing is declared, stored or cached then.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "dataschema/codevalue.h"

namespace dataschema {

// Application event: declare the project parameters; payload the TProjParamsStorage*.
extern const char* const evRegisterPrjParams;  // "909W0JUOX"
// The framework's own parameter, declared before the event is sent (BOOLEAN).
extern const char* const kProjParamLowerCaseLetters;  // "СтрочБуквы"
// The source location of a SETTINGS row (also what the empty location means).
extern const char* const kProjParamSourceSettings;  // "SETTINGS"

class EProjParamError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EProjParamError"; }
};

class TProjParameter : public core::TWBaseClass {
 public:
  // typeName: "STRING", "INTEGER", "TIME", "BYTE", "BOOLEAN", "WORD", "LARGEINT", "CODE"
  // or another value-type name of the dictionary; raises EProjParamError for a name that
  // is none. The default starts as Null.
  TProjParameter(std::string key, std::string caption, std::string typeName, int size);
  const char* ClassName() const override { return "TProjParameter"; }

  const std::string& Key() const { return key_; }
  const std::string& Caption() const { return caption_; }
  const std::string& TypeName() const { return typeName_; }
  int Size() const { return size_; }

  // The default, converted to the parameter's type (raises EProjParamError when it does
  // not fit; the old default stays).
  TProjParameter& set_Default(const core::Variant& value);
  const core::Variant& DefaultValue() const { return default_; }

  // Flags of the editing dialog, all on at declaration.
  TProjParameter& set_InGrid(bool on);
  TProjParameter& set_CanInput(bool on);
  TProjParameter& set_CanEdit(bool on);
  TProjParameter& set_HasValueEditor(bool on);
  bool InGrid() const { return inGrid_; }
  bool CanInput() const { return canInput_; }
  bool CanEdit() const { return canEdit_; }
  bool HasValueEditor() const { return hasValueEditor_; }

  // A dictionary table and field whose values the parameter takes.
  TProjParameter& set_Template(const std::string& table, const std::string& field);
  const std::string& TemplateTable() const { return templateTable_; }
  const std::string& TemplateField() const { return templateField_; }
  // The code layout of a "CODE" parameter: parts of partWidth characters each.
  TProjParameter& set_CodeLayout(int parts, int partWidth);
  int CodeParts() const { return codeParts_; }
  int CodePartWidth() const { return codePartWidth_; }
  // "" or "SETTINGS": the SETTINGS row under the key; any other name: a registered source.
  TProjParameter& set_SourceLocation(const std::string& location);
  const std::string& SourceLocation() const { return sourceLocation_; }
  bool IsSettingsSource() const;

  // The value (see the header's paragraph). A subclass may compute or convert its own.
  virtual core::Variant get_Value() const;
  // The session value in the current configuration-defaults store, converted to the type.
  virtual void set_Value(const core::Variant& value);
  // The stored value when one was read or stored, else the default.
  core::Variant StoredValue() const;
  bool HasStoredValue() const;

  // The value converted to the parameter's type; raises EProjParamError naming the key.
  core::Variant ConvertValue(const core::Variant& value) const;

  // The form a value takes in its source and back (LoadValues, StoreValue): the value
  // itself, unless a parameter keeps its value protected there (a password stored
  // encrypted). What ToSourceForm raises refuses the write.
  virtual core::Variant ToSourceForm(const core::Variant& value) const { return value; }
  virtual core::Variant FromSourceForm(const core::Variant& stored) const { return stored; }

  // Typed reads of get_Value. Raise EProjParamError naming the key when the parameter's
  // type is of another kind. A value without data reads as false, 0, "", 0.0 or the Null
  // code.
  bool AsBoolean() const;              // BOOLEAN
  std::int64_t AsInteger() const;      // INTEGER, BYTE, WORD, LARGEINT
  std::string AsString() const;        // STRING, MEMO
  core::TDateTime AsDateTime() const;  // TIME, DATE, DATETIME
  TCodeValue AsCode() const;           // CODE

 private:
  friend class TProjParamsStorage;
  void SetStoredValue(std::optional<core::Variant> value);

  std::string key_, caption_, typeName_;
  int size_ = 0;
  core::Variant default_ = core::Variant::Null();
  bool inGrid_ = true, canInput_ = true, canEdit_ = true, hasValueEditor_ = true;
  std::string templateTable_, templateField_;
  int codeParts_ = 0, codePartWidth_ = 0;
  std::string sourceLocation_;
  mutable std::mutex storedLock_;  // sessions on other threads read while one stores
  std::optional<core::Variant> stored_;
};

// Where the values of a source location live. Values travel in the parameter's type.
class IProjParamSource {
 public:
  virtual ~IProjParamSource() = default;
  // False when nothing is stored for the parameter.
  virtual bool TryReadValue(const TProjParameter& param, core::Variant& value) = 0;
  virtual void WriteValue(const TProjParameter& param, const core::Variant& value) = 0;
};
using IProjParamSourcePtr = std::shared_ptr<IProjParamSource>;

// The registry of sources other than SETTINGS, by location name (without regard to
// case). A second registration of one name raises EProjParamError and keeps the first.
void RegisterProjParamSource(const std::string& location, IProjParamSourcePtr source);
void UnregisterProjParamSource(const std::string& location);
IProjParamSourcePtr FindProjParamSource(const std::string& location);

class TProjParamsStorage;

// What declares parameters in a storage.
class TProjParamsTuner {
 public:
  explicit TProjParamsTuner(TProjParamsStorage& storage) : storage_(storage) {}
  // A new parameter; raises EProjParamError "Параметр \"%s\" уже объявлен" for a key
  // declared before (without regard to case).
  TProjParameter& Declare(const std::string& key, const std::string& caption, const std::string& typeName, int size);
  // A declared parameter; raises EProjParamError "Параметр \"%s\" не объявлен".
  TProjParameter& Find(const std::string& key);
  // A ready parameter object (a subclass with its own value); the storage takes it, also
  // when its key is refused as declared before.
  TProjParameter& Insert(std::unique_ptr<TProjParameter> param);
  // The editing path: see TProjParamsStorage::StoreValue.
  void StoreValue(const std::string& key, const core::Variant& value);

 private:
  TProjParamsStorage& storage_;
};

class TProjParamsStorage {
 public:
  TProjParamsStorage();
  ~TProjParamsStorage();
  TProjParamsStorage(const TProjParamsStorage&) = delete;
  TProjParamsStorage& operator=(const TProjParamsStorage&) = delete;

  TProjParamsTuner Tuner() { return TProjParamsTuner(*this); }
  TProjParameter* Find(const std::string& key) const;  // nullptr when never declared
  TProjParameter& Get(const std::string& key) const;   // raises "Параметр \"%s\" не объявлен"
  // In the order declared.
  std::vector<TProjParameter*> Params() const;

  // The source of the SETTINGS rows (nullptr: none, so such parameters read defaults).
  void SetSettingsSource(IProjParamSourcePtr source);
  IProjParamSourcePtr SettingsSource() const { return settings_; }
  // Reads every parameter's stored value from its source. A stored value that does not
  // fit its parameter raises EProjParamError naming the key, and no value changes.
  void LoadValues();
  // Converts the value to the parameter's type, writes it to the parameter's source and
  // keeps it as the stored value; the current store's session value of the key is
  // dropped, so the stored value is what reads back. Raises EProjParamError "Значение
  // параметра \"%s\" некуда сохранить: нет источника \"%s\"" when the source is missing.
  void StoreValue(const std::string& key, const core::Variant& value);

 private:
  friend class TProjParamsTuner;
  TProjParameter& Add(std::unique_ptr<TProjParameter> param);
  IProjParamSourcePtr SourceOf(const TProjParameter& param) const;

  std::vector<std::unique_ptr<TProjParameter>> params_;  // in declaration order
  std::map<std::string, TProjParameter*> byKey_;         // by folded key
  IProjParamSourcePtr settings_;
};

// The text form of a parameter's value in a SETTINGS row: no data as the empty text
// (for a STRING parameter the empty string), BOOLEAN "1" or "0" ("true" and "false" are
// read too), integers in decimal, TIME "HH:MM:SS", DATE "YYYY-MM-DD", DATETIME
// "YYYY-MM-DD HH:MM:SS", CODE as hex of every byte, text as it is. A text that does not
// read as the parameter's type raises EProjParamError naming the key.
std::string ProjParamValueToText(const TProjParameter& param, const core::Variant& value);
core::Variant ProjParamValueFromText(const TProjParameter& param, const std::string& text);

// A new storage with the framework's own parameter "СтрочБуквы" declared (BOOLEAN,
// default false), then "909W0JUOX" sent with it so the program declares its own. The
// settings source is set before the event, so a handler may read the installation's own
// defaults through it. What a handler raises reaches the caller, and the storage is dropped.
std::shared_ptr<TProjParamsStorage> CreateProjParamsStorage(IProjParamSourcePtr settingsSource = nullptr);

// The public storage of the process (the one configuration defaults read through).
void SetPublicProjParams(std::shared_ptr<TProjParamsStorage> storage);
std::shared_ptr<TProjParamsStorage> PublicProjParams();
// A parameter of the public storage, kept alive with it; nullptr when there is no
// public storage or the key is not declared there.
std::shared_ptr<TProjParameter> FindPublicProjParam(const std::string& key);

}  // namespace dataschema
