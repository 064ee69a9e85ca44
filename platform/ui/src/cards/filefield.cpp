/*
 * Loads a file from disk into the field an edit frame is bound to, with events on the frame's
 * input controller around the work. An acquired file passes through an event of its own, whose
 * action leads into the ordinary load. That load announces the chosen name, reads the whole file,
 * assigns the bytes and then reports the file as loaded. The frame must already have an input
 * controller, otherwise these calls raise EError.
 */
#include "ui/filefield.h"

#include "core/events.h"
#include "core/exceptions.h"
#include "core/streams.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/objectchoice.h"

namespace ui {

const char* const evFileDialogFilter = "7T4ZSVUTL";
const char* const evFileChosen = "K8SRHXJ61";
const char* const evFileLoaded = "E137XOK8A";
const char* const evFileAcquired = "BVN0Z4K5A";

namespace {

TDBInputController& Controller(TDBEditFrame& frame) {
  TDBInputController* controller = frame.InputController();
  if (!controller) throw core::EError("У поля \"" + frame.Name() + "\" нет элемента ввода");
  return *controller;
}

}  // namespace

std::string FileDialogFilter(TDBEditFrame& frame) {
  TFileDialogFilterEvent event;
  core::SendEvent(&Controller(frame), evFileDialogFilter, &event);
  return event.Filter;
}

void LoadFileIntoField(TDBEditFrame& frame, const std::string& fileName) {
  TDBInputController& controller = Controller(frame);
  TFileChosenEvent chosen{fileName};
  core::SendEvent(&controller, evFileChosen, &chosen);
  TDataSet* dataSet = EditFrameDataSet(frame);
  TField* field = dataSet ? dataSet->FindField(frame.FieldName) : nullptr;
  if (!field) throw core::EError("Поле \"" + frame.FieldName + "\" не найдено");
  // The name comes from the event, not from the argument, so a handler can substitute another
  // file.
  core::TFileStream stream(chosen.FileName, core::FileMode::OpenRead);
  core::Bytes bytes(static_cast<std::size_t>(stream.Size()));
  // An empty file skips the read and stores zero bytes; a short read raises before the field
  // changes.
  if (!bytes.empty() && stream.Read(bytes.data(), bytes.size()) != bytes.size())
    throw core::EError("Не удалось прочитать файл \"" + chosen.FileName + "\"");
  field->set_Value(core::Variant(std::move(bytes)));
  TFileLoadedEvent loaded{chosen.FileName};
  core::SendEvent(&controller, evFileLoaded, &loaded);
}

void LoadAcquiredFileIntoField(TDBEditFrame& frame, const std::string& fileName) {
  TFileAcquiredEvent acquired{fileName};
  core::SendEventEx(&Controller(frame), evFileAcquired, &acquired,
                    [&frame, &acquired](core::TComEvent&) { LoadFileIntoField(frame, acquired.FileName); });
}

}  // namespace ui
