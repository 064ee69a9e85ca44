// The about box: "DZB9VDRN0" shows TNaxAboutForm modally, with the program's name, version
// and copyright line (no contact lines).
#pragma once

#include "ui/form.h"

namespace adminutil {

class TNaxAboutForm : public ui::TForm {
 public:
  TNaxAboutForm();
  const char* ClassName() const override { return "TNaxAboutForm"; }
};

void InstallAboutBox(bool install);

}  // namespace adminutil
