/*
 * Remembers description files with their expected versions and reads nothing until
 * CreateSchemaSpec is called. Any number can be added, but creation throws unless there is exactly
 * one.
 */
#include "dataschema/schemafilestuner.h"

#include <fstream>
#include <sstream>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/schematext.h"

namespace dataschema {

namespace {

const char* const SNoSchemaFile = "Не задан файл описания базы данных";
const char* const SManySchemaFiles = "Описание базы данных задано %d файлами, ожидается один";
const char* const SSchemaFileUnreadable = "Не удалось прочитать файл описания базы данных %s";
const char* const SSchemaFileRefused = "Файл описания базы данных %s не принят: %s";
const char* const SSchemaFileVersion = "Файл описания базы данных %s имеет версию \"%s\", ожидалась \"%s\"";

}  // namespace

void TFilesLoadSchemaSpecTuner::AddFilePath(const std::string& path, const std::string& version) {
  files_.emplace_back(path, version);
}

IDBSchemaSpecPtr TFilesLoadSchemaSpecTuner::CreateSchemaSpec() const {
  if (files_.empty()) throw core::EError(SNoSchemaFile);
  if (files_.size() > 1) throw core::EError(core::Format(SManySchemaFiles, {static_cast<int>(files_.size())}));
  const auto& [path, version] = files_.front();
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Inserting an empty stream buffer sets the fail bit, so an empty file is reported as unreadable
  // too.
  if (!in || !(text << in.rdbuf())) throw core::EError(core::Format(SSchemaFileUnreadable, {path}));
  IDBSchemaSpecPtr schema;
  // Only core::EError is reworded to name the file; other exceptions pass through unchanged.
  try {
    schema = LoadSchemaSpecFromText(text.str());
  } catch (const core::EError& e) {
    throw core::EError(core::Format(SSchemaFileRefused, {path, std::string(e.what())}));
  }
  // Compared as text: "1.0" does not match "1", although CompareSchemaVersions treats them as
  // equal.
  if (schema->Version() != version)
    throw core::EError(core::Format(SSchemaFileVersion, {path, schema->Version(), version}));
  return schema;
}

}  // namespace dataschema
