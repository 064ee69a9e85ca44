/*
 * Turns one picture and its description into a .docx and opens it on the desktop.
 * ExportImageToExternalEditor reserves the document's name, writes the picture to a temporary
 * JPEG, hands both paths and the text to a python-docx script as variables, then opens the result
 * and returns its path. The JPEG is needed only while the script runs; the document stays.
 */
#include <filesystem>
#include <fstream>

#include "core/exceptions.h"
#include "core/files.h"
#include "os/opener.h"
#include "python/context.h"
#include "python/engine.h"
#include "qel/audit/photoexport.h"

namespace qel {

const char* const SOpenExportedDocumentFailed =
    "Не удалось открыть на просмотр результат выполнения данной формы. Проверьте работоспособность приложения, "
    "которое необходимо для просмотра файлов *.rtf.\r";

namespace {

constexpr int kExportPictureQuality = 100;
const char* const kNoDesktopToShowDocument = "Нет программы для просмотра документа ";

// python-docx has no keep-aspect flag: the picture is fitted into the square box here.
const char* const kPhotoDocumentScript = R"py(
from docx import Document
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.image.image import Image
from docx.shared import Emu, Mm

document = Document()
table = document.add_table(0, 1)
cell = table.add_row().cells[0]
paragraph = cell.paragraphs[0]
paragraph.alignment = WD_ALIGN_PARAGRAPH.LEFT
section = document.sections[0]
cell_width = cell.width or (section.page_width - section.left_margin - section.right_margin)
box = Mm(round(cell_width / 36000) - 8)
picture = Image.from_file(picture_file_name)
scale = box / max(picture.px_width, picture.px_height)
paragraph.add_run().add_picture(picture_file_name, width=Emu(int(picture.px_width * scale)),
                                height=Emu(int(picture.px_height * scale)))
cell.add_paragraph(description)
document.save(doc_file_name)
)py";

// The picture's temporary file, removed on every path.
class TExportPictureFile {
 public:
  // The stream is local to the constructor, so the file is closed before the script opens it by
  // Path().
  explicit TExportPictureFile(const image::TRasterImage& picture) : path_(core::GetTempFileName("PHOTO", ".jpg")) {
    const core::Bytes jpeg = image::EncodeJpeg(picture, kExportPictureQuality);
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    if (!out) throw core::EError("Не удалось записать временный файл " + path_);
  }
  ~TExportPictureFile() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string ExportImageToExternalEditor(const image::TRasterImage& picture, const std::string& description) {
  // The document stays in the user's local "OUT" folder, never below the current folder.
  const std::string document = core::CreateExclusiveFileIn(core::GetLocalDir("OUT"), "PHOTO", ".docx");
  {
    // Declared before the context and so destroyed after it: the JPEG is there for as long as the
    // context exists.
    TExportPictureFile file(picture);
    pyengine::EnsureStarted();
    pyengine::TPEContext context;
    context.SetVariable("picture_file_name", core::Variant(file.Path()));
    context.SetVariable("description", core::Variant(description));
    context.SetVariable("doc_file_name", core::Variant(document));
    // The script fits the picture's longer side to the cell width less 8 mm (36000 EMU are 1 mm):
    // in a 160 mm cell the box is 152 mm, and 600 x 800 pixels become 114 x 152 mm.
    context.Run(kPhotoDocumentScript);
  }
  try {
    if (!os::OpenWithDesktop(document)) throw core::EError(kNoDesktopToShowDocument + document);
  } catch (const core::EWException& e) {
    throw core::EError(std::string(SOpenExportedDocumentFailed) + e.what());
  }
  return document;
}

}  // namespace qel
