/*
 * Starts and stops the user interface and the layers below it, counting nested calls so that the
 * first Initialize and the last matching Finalize do the work. Core starts first and stops last.
 */
#include "ui/init.h"

#include "core/init.h"
#include "sqlmodel/init.h"
#include "ui/components.h"
#include "ui/configrecord.h"
#include "ui/dbobjectspec.h"
#include "ui/form.h"
#include "ui/requesttranslator.h"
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
  RegisterDBObjectSpecClasses();
  RegisterConfigFrames();
}

void Finalize() {
  // A Finalize without a matching Initialize is ignored, which keeps the count from going
  // negative.
  if (initCount == 0 || --initCount > 0) return;
  UnRegisterAllTranslators();
  UnRegisterAllRequestTranslators();
  UnRegisterAllFrameResources();
  UnregisterDBObjectSpecClasses();
  UnregisterFormComponentClasses();
  SetMemoryDataSetMaker({});
  stmtree::Finalize();
  core::Finalize();
}

}  // namespace ui
