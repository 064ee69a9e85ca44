// TFilesLoadSchemaSpecTuner: makes a data dictionary from dictionary text files, each given
// with the version it must carry. A client that receives the dictionary at login writes
// it to a file and hands the file here; a file whose dictionary is not of the version the
// server named is refused, so a client never works on a dictionary other than the one the
// server announced.
//
//   TFilesLoadSchemaSpecTuner tuner;
//   tuner.AddFilePath(path, "1.3.0");
//   IDBSchemaSpecPtr schema = tuner.CreateSchemaSpec();
//
// Only one file is taken: the system's dictionary comes whole in one text, and there is no
// way to join two dictionaries into one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dataschema/schemaspec.h"

namespace dataschema {

class TFilesLoadSchemaSpecTuner {
 public:
  void AddFilePath(const std::string& path, const std::string& version);
  const std::vector<std::pair<std::string, std::string>>& Files() const { return files_; }
  // Reads and checks the file; raises core::EError (the file, the reason) when there is no
  // file or more than one, the file cannot be read, the loader refuses its text or its
  // version differs from the one given.
  IDBSchemaSpecPtr CreateSchemaSpec() const;

 private:
  std::vector<std::pair<std::string, std::string>> files_;  // path, version
};

}  // namespace dataschema
