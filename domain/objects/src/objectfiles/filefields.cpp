/*
 * Names a file record after the file loaded through the card's file frame and empties its
 * description. The handler follows the frame's input controller, and each load reported there is
 * written to the card's dataset.
 */
#include "qel/objects/objectfilecards.h"

#include "core/casefold.h"
#include "core/events.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/filefield.h"
#include "ui/objectchoice.h"

namespace qel {

namespace {

constexpr const char* kObFileFrame = "DBFrame_FileSelect";

}  // namespace

// The name is cut at its first dot, not its last: C:\in\act.v2.pdf gives ACT. A name that begins
// with a dot gives an empty string.
std::string FileRecordName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  name = name.substr(0, name.find('.'));
  return core::UpperCase(name);
}

TFHRefreshFileFields::TFHRefreshFileFields(ui::tCommonViewEditForm& form) : TFileFrameHandler(form, kObFileFrame) {
  Follow();
}

void TFHRefreshFileFields::Attach(core::TWBaseClass& controller) {
  core::InstallEventHandler(&controller, ui::evFileLoaded, core::EventMethod(this, &TFHRefreshFileFields::OnFileLoaded));
}

void TFHRefreshFileFields::OnFileLoaded(core::TComEvent& event) {
  core::PassEvent(event);
  ui::TDataSet* data = GetDataSet();
  if (!data) return;
  // Fields can be written only in edit or insert state; an insert in progress is kept.
  if (data->State() != ui::dsEdit && data->State() != ui::dsInsert) data->Edit();
  data->FieldByName("ИмяФайла").set_Value(core::Variant(FileRecordName(event.DataAs<ui::TFileLoadedEvent>()->FileName)));
  data->FieldByName("Описание").Clear();
}

}  // namespace qel
