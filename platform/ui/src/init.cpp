#include "ui/init.h"

#include "core/init.h"
#include "sqlmodel/init.h"
#include "ui/components.h"
#include "ui/configrecord.h"
#include "ui/form.h"
#include "ui/translators.h"

namespace ui {

namespace {
int initCount = 0;
}

void Initialize() {
  if (initCount++ > 0) return;
  core::Initialize();
  stmtree::Initialize();
  RegisterFormComponentClasses();
  RegisterConfigFrames();
}

void Finalize() {
  if (initCount == 0 || --initCount > 0) return;
  UnRegisterAllTranslators();
  UnRegisterAllFrameResources();
  UnregisterFormComponentClasses();
  SetMemoryDataSetMaker({});
  stmtree::Finalize();
  core::Finalize();
}

}  // namespace ui
