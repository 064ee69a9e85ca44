// The release-data card (LC_P_OSV): a release certificate linked to a document (КодДокум)
// takes the document's series and number (СерияСправ, "N справки") and they cannot be typed
// over; without a document both fields are cleared and editable again. The handler lives
// as long as the card.
//
//   qel::InstallFormHandlers_LiberDocument(card);
#pragma once

#include "ui/card.h"

namespace qel {

class THFLiberDocument : public ui::TCommonViewEditFormHandler {
 public:
  explicit THFLiberDocument(ui::tCommonViewEditForm& form);
  const char* ClassName() const override { return "THFLiberDocument"; }

 private:
  void CopyCertificate(ui::TDataSet& release);
  void LockCertificate(bool locked);
};

void InstallFormHandlers_LiberDocument(ui::tCommonViewEditForm& form);

}  // namespace qel
