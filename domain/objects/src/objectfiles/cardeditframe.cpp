/*
 * Finds edit frames on a card and keeps a handler attached to the input controller its frame uses
 * at the moment. Follow is called by the derived handler once it is constructed and again here
 * after a control reset, and it calls Attach when the controller has changed.
 */
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/qeldbo.h"
#include "qel/objects/objectfilecards.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/components.h"
#include "ui/objectchoice.h"

namespace qel {

ui::TDBEditFrame& CardEditFrame(ui::tCommonViewEditForm& form, const std::string& name) {
  auto* frame = form.FindComponentAs<ui::TDBEditFrame>(name);
  if (!frame) throw core::EError(core::Format("Поле ввода %s не найдено на карточке", {name}));
  return *frame;
}

std::string SatelliteCardTable(ui::TDataSet& data) {
  const std::string name = ui::GetTableName(data);
  std::string table;
  return TryGetTableNameByDBObjectName(name, table) && !table.empty() ? table : name;
}

// Follow is left to the derived constructor: during this one a virtual call to Attach would not
// reach the derived class.
TFileFrameHandler::TFileFrameHandler(ui::tCommonViewEditForm& form, const std::string& frameName)
    : TCommonViewEditFormHandler(form), frame_(&CardEditFrame(form, frameName)) {
  core::CloseSelf(this, &form);
  core::InstallEventHandler(frame_.Get(), ui::evEditFrameResetControl,
                            core::EventMethod(this, &TFileFrameHandler::OnControlReset));
}

void TFileFrameHandler::OnControlReset(core::TComEvent& event) {
  core::PassEvent(event);
  Follow();
}

void TFileFrameHandler::Follow() {
  ui::TDBEditFrame* frame = frame_.Get();
  core::TWBaseClass* controller = frame ? frame->InputController() : nullptr;
  // Attaching again to the same controller would install its event handlers twice.
  if (!controller || controller == attached_.Get()) return;
  attached_ = controller;
  Attach(*controller);
}

}  // namespace qel
