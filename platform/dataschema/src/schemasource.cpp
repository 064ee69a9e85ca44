/*
 * Loads a database description kept as a folder, dictionary.json plus one JSON file per table, and
 * checks it against a lock file that records an accepted version and content hash.
 * LoadSchemaSource feeds the files to a SchemaBuilder and checks the upgrade steps against the
 * built schema. SchemaLockProblem compares lock and schema directly, while
 * SchemaLockUpgradeProblem undoes the upgrade steps and compares the result with the lock. These
 * two return an empty string when they find nothing to report.
 */
#include "dataschema/schemasource.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/schemahash.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
#include "schemajson.h"

namespace dataschema {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Only a failure to open is reported here. An empty file comes back as an empty string, which
// json::parse then rejects.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw core::EError(core::Format("Не удалось прочитать файл %s", {path.string()}));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Errors of one file name the file.
template <typename F>
auto InFile(const fs::path& path, F&& read) {
  // Handlers are tried from the top, so the one for EConvertError must stay above the general
  // EError to keep its "damaged description" wording.
  try {
    return read();
  } catch (const json::exception& e) {
    throw core::EError(
        core::Format("%s: Повреждённое описание базы данных: %s", {path.string(), std::string(e.what())}));
  } catch (const core::EConvertError& e) {
    throw core::EError(
        core::Format("%s: Повреждённое описание базы данных: %s", {path.string(), std::string(e.what())}));
  } catch (const core::EError& e) {
    throw core::EError(core::Format("%s: %s", {path.string(), std::string(e.what())}));
  }
}

}  // namespace

TSchemaSource LoadSchemaSource(const std::string& dir) {
  const fs::path root(dir), head = root / "dictionary.json", tablesDir = root / "tables";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) throw core::EError("Папка описания базы данных не найдена: " + dir);
  json j = InFile(head, [&] { return json::parse(ReadText(head)); });
  // "upgrades" is announced as an extra member because the head reader does not read it itself.
  SchemaBuilder b = InFile(head, [&] { return detail::ReadSchemaHead(j, {"upgrades"}); });
  TSchemaUpgrades upgrades;
  if (j.contains("upgrades"))
    upgrades = InFile(head, [&] { return LoadSchemaUpgradesFromText(j.at("upgrades").dump()); });

  std::vector<fs::path> files;
  // A missing tables folder is no error: the overload with ec returns false and the dictionary
  // simply gets no tables from files.
  if (fs::is_directory(tablesDir, ec)) {
    for (const fs::directory_entry& e : fs::directory_iterator(tablesDir)) {
      if (e.path().extension() == ".json") files.push_back(e.path());
    }
  }
  // A directory iterator gives entries in no particular order; sorting passes the tables to the
  // builder in the same order on every run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    InFile(file, [&] {
      json t = json::parse(ReadText(file));
      detail::ReadSchemaTable(b, t);
      // One file per table, named after it: a table is found by its name alone.
      const std::string name = t.at("name").get<std::string>();
      // The match is exact, letter case included: a table "ORDERS" in Orders.json is refused.
      if (file.stem().string() != name)
        throw core::EError(
            core::Format("файл описывает таблицу \"%s\"; имя файла должно быть \"%s.json\"", {name, name}));
      return 0;
    });
  }
  InFile(head, [&] {
    detail::ReadSchemaSequences(b, j);
    return 0;
  });
  TSchemaSource source;
  source.Schema = InFile(root, [&] { return b.Build(); });
  source.Upgrades = std::move(upgrades);
  // The steps can be checked only against a finished schema, hence after Build. Errors name
  // dictionary.json because that is where the steps are written.
  InFile(head, [&] {
    CheckSchemaUpgrades(*source.Schema, source.Upgrades);
    return 0;
  });
  return source;
}

TSchemaLock ReadSchemaLock(const std::string& path) {
  return InFile(path, [&] {
    json j = json::parse(ReadText(path));
    // An extra member is refused here; a missing one makes at() throw below, and InFile reports
    // either with the path.
    detail::CheckMembers(j, {"version", "sha256"}, "файл блокировки");
    return TSchemaLock{j.at("version").get<std::string>(), j.at("sha256").get<std::string>()};
  });
}

void WriteSchemaLock(const std::string& path, const TSchemaLock& lock) {
  json j{{"version", lock.Version}, {"sha256", lock.Hash}};
  const std::string tmp = path + ".tmp";
  {
    // The inner block closes the stream before the rename. A write error seen here throws while
    // the existing lock file is still untouched.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << j.dump(2) << "\n";
    if (!out) throw core::EError(core::Format("Не удалось записать файл %s", {tmp}));
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) throw core::EError(core::Format("Не удалось записать файл %s: %s", {path, ec.message()}));
}

// The hash leaves the version out, so both values have to be compared. Changed content under the
// same version asks for a version bump and an upgrade step; a version changed from 5 to 6 with the
// same content asks only for a new lock file.
std::string SchemaLockProblem(const TSchemaLock& lock, const IDBSchemaSpec& schema) {
  const std::string hash = SchemaSpecHash(schema);
  if (lock.Hash == hash && lock.Version == schema.Version()) return "";
  if (lock.Version == schema.Version())
    return core::Format(
        "описание базы данных изменилось, а его версия (%s) осталась прежней. Повысьте \"version\" в dictionary.json, "
        "опишите шаг обновления с версии %s в \"upgrades\" и обновите файл блокировки: "
        "cmake --build <папка сборки> --target dictionary-lock",
        {schema.Version(), lock.Version});
  return core::Format(
      "файл блокировки описания базы данных (версия %s) не совпадает с описанием (версия %s). Если версия повышена "
      "намеренно, обновите файл блокировки: cmake --build <папка сборки> --target dictionary-lock",
      {lock.Version, schema.Version()});
}

std::string SchemaLockUpgradeProblem(const TSchemaLock& lock, const TSchemaSource& source) {
  const IDBSchemaSpec& schema = *source.Schema;
  // Steps lead forward only, so a lock at the schema's version or a later one leaves nothing to
  // undo.
  if (CompareSchemaVersions(lock.Version, schema.Version()) >= 0) return "";
  const std::vector<TSchemaUpgrade> path = FindUpgradePath(source.Upgrades, lock.Version, schema.Version());
  if (path.empty()) return "";
  const IDBSchemaSpecPtr implied = SchemaSpecBeforeUpgrades(schema, path);
  if (SchemaSpecHash(*implied) == lock.Hash) return "";
  // A sequence without its step is the one whose absence gives the accepted dictionary.
  for (const TSequenceSpec& q : implied->Sequences()) {
    json j = detail::SchemaSpecToJson(*implied, true);
    json& sequences = j.at("sequences");
    for (auto it = sequences.begin(); it != sequences.end(); ++it) {
      if (it->at("name").get<std::string>() == q.Name) {
        // Erasing invalidates the iterator, so the loop must end at once.
        sequences.erase(it);
        break;
      }
    }
    if (SchemaSpecHash(*LoadSchemaSpecFromText(j.dump())) == lock.Hash)
      return core::Format(
          "последовательность \"%s\" добавлена в описание без шага обновления: добавьте {\"add_sequence\": \"%s\"} "
          "в шаги обновления с версии %s",
          {q.Name, q.Name, lock.Version});
  }
  return core::Format(
      "описание версии %s, которое дают шаги обновления, отличается от принятого в файле блокировки: всё, что "
      "добавлено после версии %s (таблица, поле, индекс, последовательность), должен добавлять шаг обновления",
      {lock.Version, lock.Version});
}

}  // namespace dataschema
