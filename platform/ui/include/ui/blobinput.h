// The BLOB input of an edit frame whose field holds bytes ("BLOB"): it shows the field's
// content through the BLOB viewer in the content type its provider answers, and opens it in
// an external editor.
//
// The frame sets it up in ResetControl: "3WE63SAHP" goes out on the frame (payload
// TBlobInputSetupEvent), where handlers give the input a content-type provider and hook its
// actions; the input lives with the frame until the frame's next ResetControl (FindBlobInput).
// Its two actions (actions.h), unless a handler answers:
//   "Action_BlobView"          update: enabled while the field holds content; execute: the
//                              content and its content type go to the BLOB viewer
//                              (SetBlobViewer; without one core::EError SNoBlobViewer);
//   "Action_BlobOpenExternal"  update: the same; execute: the content is written to a new file
//                              of this process's private temporary folder (its extension from the
//                              content type) and opened with the desktop's program
//                              (os::OpenWithDesktop, a child process); without a desktop
//                              core::EError SNoExternalEditor.
//
//   core::InstallEventHandler(frame, ui::evBlobInputSetup, handler);  // then frame->ResetControl()
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace core {
struct TComEvent;
}

namespace ui {

class TActionComponent;
class TDBEditFrame;
class TField;

extern const char* const evBlobInputSetup;  // "3WE63SAHP" (on the edit frame; TBlobInputSetupEvent)
extern const char* const SNoBlobViewer;     // "Просмотр содержимого недоступен"
extern const char* const SNoExternalEditor;  // "Открыть содержимое во внешнем редакторе невозможно: нет рабочего стола"

// What a BLOB holds: a content-type id of the viewer ("97XMCBBBH" text, "HQ72GNHU5" JPEG image,
// ...; "" unknown) and its parameters ("encoding" of a text).
struct TContentType {
  std::string Id;
  std::map<std::string, std::string> Params;
};

// The file extension of a content type (".txt", ".jpg"; ".bin" for any other).
std::string ContentTypeExtension(const TContentType& type);

// Answers the content type of a BLOB input's field; the base knows none.
class TContentTypeProvider : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TContentTypeProvider"; }
  virtual TContentType GetContentType(TField& field);
};

class TBlobInput : public core::TWBaseClass {
 public:
  explicit TBlobInput(TDBEditFrame& frame);
  ~TBlobInput() override;
  const char* ClassName() const override { return "TBlobInput"; }

  TDBEditFrame* Frame() const { return frame_.Get(); }
  // The field the frame edits; nullptr when the frame has no dataset or the dataset no such field.
  TField* Field() const;
  // The field's bytes (empty when null or no field).
  core::Bytes Content() const;

  void SetContentTypeProvider(std::unique_ptr<TContentTypeProvider> provider);
  TContentTypeProvider& ContentTypeProvider() const { return *provider_; }
  // The provider's answer for the field (empty without a field).
  TContentType ContentType() const;

  TActionComponent& ViewAction() const { return *view_; }
  TActionComponent& OpenExternalAction() const { return *openExternal_; }

 private:
  void OnUpdate(core::TComEvent& event);
  void OnView(core::TComEvent& event);
  void OnOpenExternal(core::TComEvent& event);

  core::TSafeRef<TDBEditFrame> frame_;
  std::unique_ptr<TContentTypeProvider> provider_;
  std::unique_ptr<TActionComponent> view_;
  std::unique_ptr<TActionComponent> openExternal_;
};

// Payload of "3WE63SAHP".
struct TBlobInputSetupEvent {
  TDBEditFrame* Frame = nullptr;
  TBlobInput* Input = nullptr;
};

// The frame's BLOB input; nullptr when the frame has none (its field is no BLOB, or it has not
// made its control yet).
TBlobInput* FindBlobInput(const TDBEditFrame& frame);
// Makes the frame's BLOB input anew when its field is a BLOB (ResetControl calls it); nullptr
// otherwise.
TBlobInput* SetupBlobInput(TDBEditFrame& frame);

// The BLOB viewer: the program's shell sets it (tests record what it gets).
using TBlobViewer = std::function<void(const core::Bytes& content, const TContentType& type)>;
// Sets the viewer (an empty one removes it); answers the one it replaces.
TBlobViewer SetBlobViewer(TBlobViewer viewer);
void ShowBlobContent(const core::Bytes& content, const TContentType& type);

}  // namespace ui
