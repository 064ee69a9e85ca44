// The document card (OBJECT_DOCUMENT): a document whose state belongs to the state group
// that forbids editing (GRDOCSTS group 155) shows a warning hint over Frame_DOC each time
// the card stands on it; the issuing subdivision КодПодрПВС is enabled only for document
// types of type group 46 (GR_DOC). Handlers live as long as the card; a missing Frame_DOC
// raises core::EError while the card is prepared.
//
//   qel::InstallFormHandlers_Document(card);
#pragma once

#include <string>

#include "ui/card.h"

namespace core {
struct TComEvent;
}

namespace qel {

// "Состояние данного документа "%s"!\r\nЗапрещена операция редактирования такого документа!"
extern const char* const SDocumentStateForbidsEditing;

class TFHDocument_CheckStatus : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDocument_CheckStatus(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "TFHDocument_CheckStatus"; }

 private:
  void Check();
  void OnScroll(core::TComEvent& event);
  void OnShow(core::TComEvent& event);
  void ShowPending();
  std::string pending_;
  bool shown_ = false;
};

// Whether the document state is one of the group that forbids editing.
bool IsDocumentStateLocked(ui::TDravoConnection& connection, const core::Variant& state);

void InstallFormHandlers_Document(ui::tCommonViewEditForm& form);

}  // namespace qel
