/*
 * Opens in the report viewer the content kept with an audit event about copying a report's data.
 * The event's row in AU_EXPRT leads to the earlier event of the report run, the run's record leads
 * to a storage code, and that code leads to an archive that holds the report's template. Template
 * and content are written to temporary files, and the viewer gets their paths. A missing link in
 * this chain, or a source or storage kind that cannot be shown, ends in an EError with its own
 * message for the user.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "archive/archive.h"
#include "core/exceptions.h"
#include "core/files.h"
#include "core/format.h"
#include "qel/audit/auditforms.h"
#include "qel/audit/sqlaudit.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/field.h"
#include "ui/reportbytemplateviewer.h"
#include "ui/selector.h"
#include "ui/tablebindatacache.h"

namespace qel {

namespace {

// The one value of ОткудКопир whose content can be shown; other sources are refused by name.
constexpr int kReportCopySource = 4;
const char* const SNoCopyRow =
    "Не найдена связанная запись в \"Протоколе копирования данных\".\r\nПоказ содержимого невозможен.";
const char* const SSourceNotShown =
    "Показ содержимого для Источника данных \"%s\" не реализован. Обратитесь к разработчику.";
const char* const SNoReportRun = "Не найдена связанная запись о выполнении отчётной формы.\r\nПоказ содержимого невозможен.";
const char* const SNoStoredReport =
    "Не найдена связанная запись о выполняемом отчёте в хранилище.\r\nПоказ содержимого невозможен.";
const char* const SStorageKindNotShown =
    "Показ содержимого для отчёта из Хранилища типа \"%s\" не реализован\r\nОбратитесь к разработчику";
const char* const SNoStoredData = "Отсутствует запись об отчёте в Хранилище (%s)\r\nОбратитесь к региональному администратору";
const char* const SNoTemplateArchive =
    "В ресурсе '%s' хранилища должен содержаться архив 7z отчёта с шаблоном. Содержится не архив или поврежденный архив.";
const char* const kReportItemName = "REPORT";

// The selector filters by equality of one key field, so an unknown key gives an empty dataset and
// callers test IsEmpty before they read a field.
std::unique_ptr<ui::TDataSet> Row(ui::TDravoConnection& connection, const std::string& table,
                                  const std::vector<std::string>& fields, const std::string& key,
                                  const core::Variant& value) {
  return ui::CreateDataSetSelector(connection, table, fields, {{key, value}});
}

// Used for error messages only: a code with no directory row is shown as the code itself, so the
// message still says which value was met.
std::string NameOf(ui::TDravoConnection& connection, const std::string& table, const std::string& key,
                   const core::Variant& value) {
  std::unique_ptr<ui::TDataSet> row = Row(connection, table, {"Наименован"}, key, value);
  return row->IsEmpty() ? value.AsString() : row->Fields(0).AsString();
}

// A temporary file that is removed when it goes out of scope.
struct TTemporaryFile {
  std::string Path;
  ~TTemporaryFile() {
    if (!Path.empty()) std::remove(Path.c_str());
  }
  void Write(const std::string& extension, const std::string& bytes) {
    // Path is set before the stream is opened, so a file left half written by a failed write is
    // still removed by the destructor.
    Path = core::GetTempFileName("auditshow", extension);
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    // Binary mode and an explicit size keep zero bytes and line ends in the data as they are.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw core::EError("Не удалось записать файл " + Path);
  }
};

// The template item saved into the file and the result-open mode: 1, or the mode of the
// container's report form ("REPORT", a JSON object; "open_mode" when it names one).
int SaveTemplate(const std::string& stored, TTemporaryFile& templateFile) {
  // The exceptions thrown here carry short internal texts, because the caller replaces them with
  // one message for the user.
  const std::vector<archives::TArchiveMember> items = archives::ReadArchive(stored);
  const archives::TArchiveMember* found = nullptr;
  int openMode = 1;
  for (const archives::TArchiveMember& item : items) {
    // A prefix test, since the item keeps its own extension: "TEMPLATE.xls" matches,
    // "MYTEMPLATE.xls" does not. The first match wins and later ones are ignored.
    if (!found && item.Name.rfind("TEMPLATE", 0) == 0) found = &item;
    if (item.Name == kReportItemName) {
      // Malformed JSON, or an "open_mode" that is not a number, throws here and makes the whole
      // archive count as unusable; a missing "open_mode" leaves 1.
      const nlohmann::json form = nlohmann::json::parse(item.Data);
      if (!form.is_object()) throw core::EError("report form");
      openMode = form.value("open_mode", 1);
    }
  }
  if (!found) throw core::EError("no template");
  // Only the extension of the item's name is kept, so "TEMPLATE.xls" becomes a temporary file
  // ending in ".xls"; the item's name has no say in the directory or file name.
  templateFile.Write(std::filesystem::path(archives::SafeBaseName(found->Name)).extension().string(), found->Data);
  return openMode;
}

}  // namespace

void ShowAuditContentByTemplate(ui::TDravoConnection& connection, const core::Variant& eventCode,
                                const core::Bytes& content) {
  std::unique_ptr<ui::TDataSet> copy = Row(connection, "AU_EXPRT", {"ОткудКопир", "ПредшСобыт"}, "Событие", eventCode);
  if (copy->IsEmpty()) throw core::EError(SNoCopyRow);
  const core::Variant source = copy->FieldByName("ОткудКопир").get_Value();
  // The null test comes first because AsInt64 is meant for a real value; a null source is refused
  // like a foreign one.
  if (source.IsEmptyOrNull() || source.AsInt64() != kReportCopySource)
    throw core::EError(core::Format(SSourceNotShown, {NameOf(connection, "S_AU_SRC", "КодИстЭксп", source)}));

  std::unique_ptr<ui::TDataSet> run;
  const core::Variant previous = copy->FieldByName("ПредшСобыт").get_Value();
  // Without a preceding event there is nothing to look the run up by, so the lookup is skipped and
  // the same message is given.
  if (previous.IsEmptyOrNull() ||
      !TryGetAuditReportRecLinkedToAuditEvent(connection, dataschema::TFieldValue("LARGEINT", previous),
                                              {"Событие", "КодХран"}, run))
    throw core::EError(SNoReportRun);
  const core::Variant storage = run->FieldByName("КодХран").get_Value();

  std::unique_ptr<ui::TDataSet> stored = Row(connection, "DSKSTRG", {"КодТипРес", "Описание"}, "КодХран", storage);
  // A null storage code and a code without a row in DSKSTRG are the same case for the user: the
  // run is known, its stored report is not.
  if (storage.IsEmptyOrNull() || stored->IsEmpty()) throw core::EError(SNoStoredReport);
  const core::Variant kind = stored->FieldByName("КодТипРес").get_Value();
  // Storage kinds 4 and 8 are accepted; kind 5, for example, is refused with its name from
  // S_STRGTP.
  if (kind.IsEmptyOrNull() || (kind.AsInt64() != 4 && kind.AsInt64() != 8))
    throw core::EError(core::Format(SStorageKindNotShown, {NameOf(connection, "S_STRGTP", "КодТипРес", kind)}));
  const std::string resource = stored->FieldByName("Описание").AsString();

  // This row only supplies the description for the "no stored data" message, so its absence gives
  // an empty text and does not stop the showing.
  std::unique_ptr<ui::TDataSet> runEvent =
      Row(connection, "AUDIT_EV", {"ОписСобАуд"}, "КодСобАуд", run->FieldByName("Событие").get_Value());
  const std::string description = runEvent->IsEmpty() ? std::string() : runEvent->Fields(0).AsString();

  core::Bytes data;
  ui::TTableBinDataCache& cache =
      ui::GetTableBinDataCache(*ui::GetDBLink(&connection), "DSKSTRG", "DSKSTRG", "КодХран", "BinData");
  // An entry that exists but holds no bytes is treated as absent, so the archive reader is not
  // given empty input.
  if (!cache.TryGetData(storage.AsString(), data) || data.empty())
    throw core::EError(core::Format(SNoStoredData, {description}));

  TTemporaryFile templateFile;
  int openMode = 1;
  // Whatever std::exception comes out of unpacking, a missing template and bad JSON included, is
  // reported as one message that names the resource.
  try {
    openMode = SaveTemplate(std::string(data.begin(), data.end()), templateFile);
  } catch (const std::exception&) {
    throw core::EError(core::Format(SNoTemplateArchive, {resource}));
  }
  TTemporaryFile dataFile;
  dataFile.Write(".dat", std::string(content.begin(), content.end()));
  // Both temporary files are removed when this function returns, so the viewer can count on the
  // paths only during this call.
  ui::ShowReportByTemplate(dataFile.Path, templateFile.Path, openMode);
}

}  // namespace qel
