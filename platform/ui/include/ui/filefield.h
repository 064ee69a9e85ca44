// Loading a file into the BLOB field an edit frame edits. The frame's input controller
// carries these object events:
// - "7T4ZSVUTL" asks for the file dialog's filter (payload TFileDialogFilterEvent);
// - "K8SRHXJ61", before the load, tells the file the person chose (payload
//   TFileChosenEvent); a handler refuses the file by raising (EAbort: silently), and the
//   field keeps its content;
// - "E137XOK8A", after the file's bytes are in the field (payload TFileLoadedEvent, the
//   file's path); a handler may rework the field's value there;
// - "BVN0Z4K5A" wraps a load the control makes on its own account (payload
//   TFileAcquiredEvent): the load itself is the event's default procedure, so handlers see
//   the two events above nested inside it.
//
//   ui::LoadFileIntoField(*frame, "/home/user/help.rtf");
#pragma once

#include <string>

namespace ui {

class TDBEditFrame;

extern const char* const evFileDialogFilter;  // "7T4ZSVUTL"
extern const char* const evFileChosen;        // "K8SRHXJ61"
extern const char* const evFileLoaded;        // "E137XOK8A"
extern const char* const evFileAcquired;      // "BVN0Z4K5A"

struct TFileDialogFilterEvent {
  std::string Filter;  // "description|mask|..."; empty: every file
};

struct TFileChosenEvent {
  std::string FileName;
  bool Checked = false;  // set by a handler that examined the file
};

struct TFileLoadedEvent {
  std::string FileName;
};

struct TFileAcquiredEvent {
  std::string FileName;
};

// The filter the frame's file dialog offers ("" when nobody answers).
std::string FileDialogFilter(TDBEditFrame& frame);
// Announces the chosen file on the frame's controller, then writes the file's bytes into
// the frame's field (its dataset must be in edit or insert). core::EError when the frame
// has no controller, field or dataset, or the file cannot be read.
// The field's value is written only after every "K8SRHXJ61" handler passed; "E137XOK8A"
// follows the write.
void LoadFileIntoField(TDBEditFrame& frame, const std::string& fileName);
// The control's own load of fileName: "BVN0Z4K5A" around LoadFileIntoField (which a
// handler may skip by setting Handled).
void LoadAcquiredFileIntoField(TDBEditFrame& frame, const std::string& fileName);

}  // namespace ui
