// Local program parameters: what one workstation user's program remembers between runs,
// in the table PARAMS of the workstation's local database (dataschema::ConnectToSQlite).
// Keys that begin "CU." are the signed-in user's preferences; they roam with the user
// (paramstousers.h). Each thread has its own provider with its own connection, made on
// first use; the program's end (qel::Finalize) releases them all.
//
//   core::Variant frame;
//   if (qel::GetProgramParamProvider()->TryGetParam("CU.form_preferences.SLOVO1", frame)) ...
#pragma once

#include <memory>
#include <string>

#include "core/variant.h"
#include "core/wbase.h"
#include "dataschema/sqlitedb.h"

namespace qel {

// The table and its columns.
extern const char* const kParamsTable;             // "PARAMS"
extern const char* const kParamsKey;               // "Key"
extern const char* const kParamsStrValue;          // "StrValue"
extern const char* const kParamsBinValue;          // "BinValue"
extern const char* const kParamsModified;          // "Modified"
extern const char* const kCurrentUserParamPrefix;  // "CU."

class TProgramParamProvider : public core::TWBaseClass {
 public:
  // Opens the default local database and makes PARAMS when it is missing.
  TProgramParamProvider();
  ~TProgramParamProvider() override;
  const char* ClassName() const override { return "TProgramParamProvider"; }

  // True, with the value as text, when the key holds a value that is neither null nor
  // empty (a deleted parameter answers false).
  bool TryGetParam(const std::string& key, core::Variant& value);
  // Writes the value's text and marks the row modified (a new row when the key is new).
  void SetParam(const std::string& key, const core::Variant& value);
  // Empties the value (text and bytes) and marks the row modified; the row stays so that
  // the deletion roams.
  void DeleteParam(const std::string& key);

  sqlite3* Connection() const { return db_.get(); }

 private:
  dataschema::SqliteDb db_;
};

// The calling thread's provider (made on first use, or anew after a release).
std::shared_ptr<TProgramParamProvider> GetProgramParamProvider();
// The program ends: every thread's provider is dropped (a thread's own at its next use or
// its end) and the next use opens the local database again.
void ReleaseProgramParamProviders();

// The source of the project parameters located at the workstation ("STATION"): the value's
// text form in PARAMS under the parameter's key, through the calling thread's provider.
// Installing twice installs once; false removes the source.
extern const char* const kWorkstationProjParamSource;  // "STATION"
void InstallWorkstationProjParamSource(bool install);

}  // namespace qel
