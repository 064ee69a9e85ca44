/*
 * Checks a picture file when it is chosen for the photo frame and turns the loaded picture into
 * JPEG. A file that is no image, or holds several pages, is refused with a message before it is
 * loaded. Both steps are suspended while an acquired file is being handled, through a flag that
 * OnFileAcquired sets around the rest of the event chain.
 */
#include "qel/objects/objectfilecards.h"

#include "core/events.h"
#include "core/format.h"
#include "core/streams.h"
#include "image/qelimageutils.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/filefield.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"
#include "ui/scansettings.h"

namespace qel {

const char* const SFileIsNotImage = "Файл не является изображением.";
const char* const SMultiPageImage =
    "Изображение имеет недопустимый формат для сохранения в \"%s\" (многостраничный TIFF и т. п.). Выберите "
    "другое изображение.";

namespace {

constexpr const char* kPhotoFrame = "DBEditFrame_Photo";

// Falls back from the caption of the table spec to the table name; without a dataset the text is
// empty.
std::string PhotoTableCaption(ui::TDataSet* data) {
  if (!data) return {};
  dataschema::ITableSpecPtr spec = data->GetTableSpec();
  return spec ? spec->Caption() : ui::GetTableName(*data);
}

}  // namespace

TFHObPhotoGraphicFormatCheck::TFHObPhotoGraphicFormatCheck(ui::tCommonViewEditForm& form)
    : TFileFrameHandler(form, kPhotoFrame) {
  Follow();
}

void TFHObPhotoGraphicFormatCheck::Attach(core::TWBaseClass& controller) {
  core::InstallEventHandler(&controller, ui::evFileChosen,
                            core::EventMethod(this, &TFHObPhotoGraphicFormatCheck::OnFileChosen));
  core::InstallEventHandler(&controller, ui::evFileLoaded,
                            core::EventMethod(this, &TFHObPhotoGraphicFormatCheck::OnFileLoaded));
  core::InstallEventHandler(&controller, ui::evFileAcquired,
                            core::EventMethod(this, &TFHObPhotoGraphicFormatCheck::OnFileAcquired));
}

void TFHObPhotoGraphicFormatCheck::OnFileChosen(core::TComEvent& event) {
  auto* chosen = event.DataAs<ui::TFileChosenEvent>();
  // Set before the suspension test, so the event is marked as checked even when the checks are
  // skipped.
  chosen->Checked = true;
  if (suspended_) return;
  core::TFileStream file(chosen->FileName, core::FileMode::OpenRead);
  if (!image::IsImageFormatSupported(file)) {
    ui::MessageDlg(ui::mtWarning, SFileIsNotImage, {ui::mrOk}, ui::mrOk);
    // The user has already seen the message; the abort breaks off the choice.
    throw ui::EAbort();
  }
  if (!image::IsSinglePageImage(file)) {
    ui::MessageDlg(ui::mtWarning, core::Format(SMultiPageImage, {PhotoTableCaption(GetDataSet())}), {ui::mrOk},
                   ui::mrOk);
    throw ui::EAbort();
  }
}

void TFHObPhotoGraphicFormatCheck::OnFileLoaded(core::TComEvent& event) {
  // The rest of the chain runs first, so that the field is read after the other handlers have
  // dealt with the load.
  core::PassEvent(event);
  if (suspended_) return;
  ui::TDBEditFrame* frame = Frame();
  ui::TDataSet* data = frame ? ui::EditFrameDataSet(*frame) : nullptr;
  ui::TField* field = data ? data->FindField(frame->FieldName) : nullptr;
  // An empty field, or one that does not hold bytes, has no picture to convert.
  if (!field || field->get_Value().Type() != core::VarType::Bytes) return;
  core::TMemoryStream picture(field->get_Value().AsBytes());
  // A JPEG stays as it is, since encoding it again would lose quality.
  if (image::IsImageFormatJPEG(picture)) return;
  image::ConvertStreamToJPEG(picture, ui::ScanJpegQuality());
  // The bytes are moved out of the stream, which must not be used after this.
  field->set_Value(core::Variant(std::move(picture.Data())));
}

void TFHObPhotoGraphicFormatCheck::OnFileAcquired(core::TComEvent& event) {
  // Choice and load events raised while the acquired event is passed on find the flag set and skip
  // their work. The flag is reset on the exception path too, or later pictures would go unchecked.
  // It is a plain boolean, so a nested acquired event would end the suspension early.
  suspended_ = true;
  try {
    core::PassEvent(event);
  } catch (...) {
    suspended_ = false;
    throw;
  }
  suspended_ = false;
}

}  // namespace qel
