// Loading a file into the BLOB field an edit frame edits. The frame's input controller
// carries two object events: "7T4ZSVUTL" asks for the file dialog's filter (payload
// TFileDialogFilterEvent) and "K8SRHXJ61" tells the file the person chose (payload
// TFileChosenEvent); a handler of the second refuses a file by raising. Only then is the
// file read into the field.
//
//   ui::LoadFileIntoField(*frame, "/home/user/help.rtf");
#pragma once

#include <string>

namespace ui {

class TDBEditFrame;

extern const char* const evFileDialogFilter;  // "7T4ZSVUTL"
extern const char* const evFileChosen;        // "K8SRHXJ61"

struct TFileDialogFilterEvent {
  std::string Filter;  // "description|mask|..."; empty: every file
};

struct TFileChosenEvent {
  std::string FileName;
};

// The filter the frame's file dialog offers ("" when nobody answers).
std::string FileDialogFilter(TDBEditFrame& frame);
// Announces the chosen file on the frame's controller, then writes the file's bytes into
// the frame's field (its dataset must be in edit or insert). core::EError when the frame
// has no controller, field or dataset, or the file cannot be read.
void LoadFileIntoField(TDBEditFrame& frame, const std::string& fileName);

}  // namespace ui
