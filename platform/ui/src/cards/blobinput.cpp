/*
 * Gives an edit frame on a blob field two actions, one to view the content and one to open it in
 * an external editor. SetupBlobInput creates the input, hangs it on the frame as an attribute and
 * announces it by event, so that a handler can supply a content type provider. Both actions read
 * the field at the moment they run and ask the provider for its type. Viewing goes through one
 * process-wide viewer that SetBlobViewer installs, while external opening writes a temporary file.
 */
#include "ui/blobinput.h"

#include <cstdio>
#include <fstream>
#include <utility>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/files.h"
#include "core/textcodec.h"
#include "dataschema/fieldtypes.h"
#include "os/opener.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/objectchoice.h"

namespace ui {

const char* const evBlobInputSetup = "3WE63SAHP";
const char* const SNoBlobViewer = "Просмотр содержимого недоступен";
const char* const SNoExternalEditor = "Открыть содержимое во внешнем редакторе невозможно: нет рабочего стола";

namespace {

const char* const kBlobInputAttr = "BLOBINPUT";
const char* const kTextContent = "97XMCBBBH";
const char* const kJpegContent = "HQ72GNHU5";

// The function-local static is built on first use, so a viewer can be installed even while other
// static objects are still being initialized.
TBlobViewer& BlobViewer() {
  static TBlobViewer viewer;
  return viewer;
}

// The bytes an editor of this system reads: a text in another encoding is made UTF-8.
std::string ExternalFileBytes(const core::Bytes& content, const TContentType& type) {
  std::string bytes(content.begin(), content.end());
  if (type.Id != kTextContent) return bytes;
  const auto encoding = type.Params.find("encoding");
  // A text without an encoding parameter, or with one other than cp866 and cp1251, is written byte
  // for byte.
  if (encoding == type.Params.end()) return bytes;
  if (encoding->second == "cp866") return core::Cp866ToUtf8(bytes);
  if (encoding->second == "cp1251") return core::Cp1251ToUtf8(bytes);
  return bytes;
}

}  // namespace

std::string ContentTypeExtension(const TContentType& type) {
  if (type.Id == kTextContent) return ".txt";
  if (type.Id == kJpegContent) return ".jpg";
  return ".bin";
}

TContentType TContentTypeProvider::GetContentType(TField&) { return {}; }

TBlobInput::TBlobInput(TDBEditFrame& frame)
    : frame_(&frame),
      provider_(std::make_unique<TContentTypeProvider>()),
      view_(std::make_unique<TActionComponent>("Action_BlobView")),
      openExternal_(std::make_unique<TActionComponent>("Action_BlobOpenExternal")) {
  view_->Caption = "Просмотреть содержимое";
  openExternal_->Caption = "Открыть содержимое во внешнем редакторе";
  for (TActionComponent* action : {view_.get(), openExternal_.get()})
    core::InstallEventHandler(action, evActionUpdate, core::EventMethod(this, &TBlobInput::OnUpdate));
  core::InstallEventHandler(view_.get(), evActionExecute, core::EventMethod(this, &TBlobInput::OnView));
  core::InstallEventHandler(openExternal_.get(), evActionExecute,
                            core::EventMethod(this, &TBlobInput::OnOpenExternal));
}

TBlobInput::~TBlobInput() {
  // Helpers hung on the input go while its actions are still there.
  NotifyDestroying();
}

// Nothing is cached: the frame, its dataset and the field are looked up on each call. The result
// is null when one of them is missing, and the callers treat that as empty content or a default
// type.
TField* TBlobInput::Field() const {
  TDBEditFrame* frame = frame_.Get();
  TDataSet* dataSet = frame ? EditFrameDataSet(*frame) : nullptr;
  return dataSet ? dataSet->FindField(frame->FieldName) : nullptr;
}

core::Bytes TBlobInput::Content() const {
  TField* field = Field();
  return field && !field->IsNull() ? field->AsBytes() : core::Bytes();
}

void TBlobInput::SetContentTypeProvider(std::unique_ptr<TContentTypeProvider> provider) {
  // A null provider puts the default one back, so provider_ stays set and ContentType can use it
  // unchecked.
  provider_ = provider ? std::move(provider) : std::make_unique<TContentTypeProvider>();
}

TContentType TBlobInput::ContentType() const {
  TField* field = Field();
  return field ? provider_->GetContentType(*field) : TContentType{};
}

void TBlobInput::OnUpdate(core::TComEvent& event) {
  auto* action = event.DataAs<TActionEvent>()->Action;
  // Both actions share this handler, so a null or empty field disables viewing and external
  // opening alike.
  action->Enabled = !Content().empty();
  event.Handled = true;
}

void TBlobInput::OnView(core::TComEvent& event) {
  ShowBlobContent(Content(), ContentType());
  event.Handled = true;
}

void TBlobInput::OnOpenExternal(core::TComEvent& event) {
  const TContentType type = ContentType();
  const std::string path = core::GetTempFileName("blob", ContentTypeExtension(type));
  {
    // The inner block ends the stream's life, so the file is closed before the desktop is asked to
    // open it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string bytes = ExternalFileBytes(Content(), type);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw core::EError("Не удалось записать файл " + path);
  }
  // After a successful open the file is left in place, because the editor works on it after this
  // method returns; it is removed here when the open is refused.
  if (!os::OpenWithDesktop(path)) {
    std::remove(path.c_str());
    throw core::EError(SNoExternalEditor);
  }
  event.Handled = true;
}

TBlobInput* FindBlobInput(const TDBEditFrame& frame) {
  return dynamic_cast<TBlobInput*>(frame.get_AttrObject(kBlobInputAttr));
}

TBlobInput* SetupBlobInput(TDBEditFrame& frame) {
  // The old input goes first, so a frame whose field is no longer a blob ends up with none.
  frame.DeleteAttr(kBlobInputAttr);
  TDataSet* dataSet = EditFrameDataSet(frame);
  TField* field = dataSet ? dataSet->FindField(frame.FieldName) : nullptr;
  if (!field || !dataschema::FieldTypeIDIs(field->DataType(), {dataschema::kFieldTypeBlob})) return nullptr;
  auto* input = new TBlobInput(frame);
  // Attached before the event is sent, so a handler can already find the input with FindBlobInput.
  frame.set_Attr(kBlobInputAttr, input, true);
  TBlobInputSetupEvent setup{&frame, input};
  core::SendEvent(&frame, evBlobInputSetup, &setup);
  return input;
}

// Returns the viewer that was installed before, which lets a caller put it back later.
TBlobViewer SetBlobViewer(TBlobViewer viewer) { return std::exchange(BlobViewer(), std::move(viewer)); }

void ShowBlobContent(const core::Bytes& content, const TContentType& type) {
  if (!BlobViewer()) throw core::EError(SNoBlobViewer);
  BlobViewer()(content, type);
}

}  // namespace ui
