// The cards of pictures and files kept for an accounting object: photos (OB_PHOTO) and
// file documents (OB_FILE).
// - The photo card takes only pictures: before a file is loaded into DBEditFrame_Photo it
//   refuses a file that is no supported picture ("Файл не является изображением.") or one
//   with several pages; after the load a picture that is not JPEG is converted to JPEG in
//   the field (quality ui::ScanJpegQuality()). While the control makes a load of its own
//   ("BVN0Z4K5A") both steps are left out. A new picture clears the compression data of
//   an earlier one.
// - The file card names the record after the loaded file: the file name without folder,
//   cut before its first point, upper-cased; the description is cleared.
// Both cards pair the object with its category (TFHObjectCategory). Handlers live as long as
// their card; a named component missing on the card raises core::EError.
//
//   qel::InstallFormHandlers_ObPhoto(card);
#pragma once

#include <string>

#include "core/saferef.h"
#include "ui/card.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDataSet;
class TDBEditFrame;
class TField;
}  // namespace ui

namespace qel {

extern const char* const SFileIsNotImage;        // "Файл не является изображением."
extern const char* const SMultiPageImage;        // "... сохранения в "%s" (многостраничный TIFF и т. п.) ..."

// A card handler of the file events of one edit frame's input controller. The frame makes
// its controller anew on every reset: Attach runs for each new one (a derived class calls
// Follow at the end of its constructor, once it can take the call).
class TFileFrameHandler : public ui::TCommonViewEditFormHandler {
 public:
  TFileFrameHandler(ui::tCommonViewEditForm& form, const std::string& frameName);
  const char* ClassName() const override { return "TFileFrameHandler"; }
  ui::TDBEditFrame* Frame() const { return frame_.Get(); }

 protected:
  virtual void Attach(core::TWBaseClass& controller) = 0;
  void Follow();

 private:
  void OnControlReset(core::TComEvent& event);
  core::TSafeRef<ui::TDBEditFrame> frame_;
  core::TSafeRef<core::TWBaseClass> attached_;
};

class TFHObPhotoGraphicFormatCheck : public TFileFrameHandler {
 public:
  explicit TFHObPhotoGraphicFormatCheck(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHObPhotoGraphicFormatCheck"; }

 protected:
  void Attach(core::TWBaseClass& controller) override;

 private:
  void OnFileChosen(core::TComEvent& event);
  void OnFileLoaded(core::TComEvent& event);
  void OnFileAcquired(core::TComEvent& event);
  bool suspended_ = false;
};

class TFHClearCompressionDataFields : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHClearCompressionDataFields(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHClearCompressionDataFields"; }
};

class TFHRefreshFileFields : public TFileFrameHandler {
 public:
  explicit TFHRefreshFileFields(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHRefreshFileFields"; }

 protected:
  void Attach(core::TWBaseClass& controller) override;

 private:
  void OnFileLoaded(core::TComEvent& event);
};

// The edit frame name of the card, or core::EError naming it.
ui::TDBEditFrame& CardEditFrame(ui::tCommonViewEditForm& form, const std::string& name);
// The table a card's dataset stands for: a database-object name is mapped to its table.
std::string SatelliteCardTable(ui::TDataSet& data);

// The record name of a loaded file: the name after the last folder separator ("/" or
// "\"), cut before its first point, upper-cased.
std::string FileRecordName(const std::string& path);

// The object-category pair of a satellite card (DBEditFrame_ObjectCategory and
// DBEditFrame_Object). A frame's scratch dataset DataSet_Virtual_ObjectCategory that holds
// no dataset yet is given a memory row with КатгОбъект first.
void InstallObjectCategoryPair(ui::tCommonViewEditForm& form);

void InstallFormHandlers_ObPhoto(ui::tCommonViewEditForm& form);
void InstallFormHandlers_Ob_File(ui::tCommonViewEditForm& form);
// The appearance, account-restriction, fingerprint-card and nickname cards: the pair only.
void InstallFormHandlers_OB_P_VN(ui::tCommonViewEditForm& form);
void InstallFormHandlers_OB_ACNTS(ui::tCommonViewEditForm& form);
void InstallFormHandlers_OB_P_DTF(ui::tCommonViewEditForm& form);
void InstallFormHandlers_OB_P_NCK(ui::tCommonViewEditForm& form);
// The owners card: the pair, and the kind of information preset for new records when the
// choice DBEditFrame_NotificationType offers exactly one kind (a card without that frame
// raises core::EError).
void InstallFormHandlers_OB_OWNER(ui::tCommonViewEditForm& form);

}  // namespace qel
