// Photographs taken out of the database:
// - ExportImageToExternalEditor puts one picture and its description into a new Word
//   document (a one-cell table: the picture fitted to the cell's width, less 8 mm, with its
//   proportions kept, then a paragraph of the description) written by python-docx in the
//   embedded interpreter under the local "OUT" folder, and shows it through the desktop
//   opener (os/opener.h);
// - the last-photo export of the person browser ("Выгрузка последних фото..."): the stored
//   report of the desk menu (DM_ALIAS "E5235169-422F-48C7-9AA0-3EEC6B381C3C", result kind 7)
//   runs over the browser's persons (50000 at most) and asks the parameter dialog
//   "Параметры выгрузки фото" for its parameters ОдинВид, ВидФото, КаталогЭкс, JpgЭкспорт
//   and МаксРазДок.
//
//   std::string doc = qel::ExportImageToExternalEditor(picture, "Фото 2024 г.");
//   qel::RegisterLicoExportLastPhotoPlugIn(true);   // "InstallLicoExportLastPhotoPlugIn"
#pragma once

#include <string>

#include "image/raster.h"
#include "ui/card.h"
#include "ui/fieldvalidator.h"

namespace ui {
class TDravoConnection;
class TTableBrowser;
}  // namespace ui

namespace report {
class TRWFParamsStorage;
}

namespace qel {

extern const char* const SOpenExportedDocumentFailed;  // "Не удалось открыть на просмотр ... *.rtf.\r"
extern const char* const SExportLastPhotoMenu;         // "Выгрузка последних фото..."
extern const char* const SExportLastPhotoTooMany;      // "Количество записей в выборке превосходит ..."
extern const char* const SExportLastPhotoNoReport;     // "Не найден отчет выгрузки последних фото."
extern const char* const SExportLastPhotoBadReport;    // "Недопустимый тип отчета выгрузки последних фото."
extern const char* const SExportLastPhotoParmsCaption; // "Параметры выгрузки фото"
extern const char* const SDocxFileSizeRange;           // "Размер файла экспорта должен быть от %d до %d Мб."
inline constexpr const char* kExportLastPhotoElement = "E5235169-422F-48C7-9AA0-3EEC6B381C3C";
inline constexpr const char* kExportLastPhotoParmsFrame = "{A2BBFC69-23D4-467D-8827-BDF9BDB50CBB}";
inline constexpr int kExportLastPhotoMaxRecords = 50000;
inline constexpr int kExportLastPhotoReportKind = 7;
inline constexpr int kDocxFileSizeMin = 10;
inline constexpr int kDocxFileSizeMax = 50;

// Writes the Word document of the picture and its description (the text may be empty: the
// paragraph is still there) and shows it; answers the document's path. The picture goes
// through a temporary file of the process's private folder, removed once the document is
// written. A document that cannot be shown raises core::EError with
// SOpenExportedDocumentFailed in front.
std::string ExportImageToExternalEditor(const image::TRasterImage& picture, const std::string& description);

// What the parameter dialog answers.
struct TExportParms {
  bool SinglePhotoKind = false;
  int PhotoKind = 0;        // the kind when single, else 0
  std::string Folder;
  bool Jpeg = false;
  int MaxDocumentSize = 0;  // megabytes, Word documents only, else 0
};

// РазмерДокФайла: 10..50 megabytes.
class TDocxFileSizeFieldValidator : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TDocxFileSizeFieldValidator"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// The parameter dialog over its stored frame: shown by Execute; true when the operator
// confirmed, parms then filled.
class TFHExportLastPhotoParms {
 public:
  explicit TFHExportLastPhotoParms(ui::TDravoConnection& connection);
  ~TFHExportLastPhotoParms();
  bool Execute(TExportParms& parms);
  // Sets the report's five parameters from parms.
  static void FillReportParams(report::TRWFParamsStorage& storage, const TExportParms& parms);

 private:
  ui::TDravoConnection& connection_;
};

// Runs the last-photo export over the browser's persons (what the menu item does).
void ExportLastPhotos(ui::TTableBrowser& browser);

// Registers (true) or removes the plug-in factory "InstallLicoExportLastPhotoPlugIn".
void RegisterLicoExportLastPhotoPlugIn(bool install);

}  // namespace qel
