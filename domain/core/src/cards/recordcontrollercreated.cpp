#include "qel/core/recordcontrollercreated.h"

#include <mutex>

#include "core/events.h"
#include "presets/recordpresets.h"
#include "qel/core/qelfieldvalidators.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {
std::mutex g_schedulerMutex;
std::function<void(ui::TDataSetRecordController&)> g_schedulerFieldValidators;
}  // namespace

void SetSchedulerFieldValidatorsFactory(std::function<void(ui::TDataSetRecordController&)> factory) {
  std::lock_guard lock(g_schedulerMutex);
  g_schedulerFieldValidators = std::move(factory);
}

void OnRecordControllerCreated(core::TComEvent& event) {
  auto* controller = event.DataAs<ui::TDataSetRecordController>();
  if (!controller) return;
  std::function<void(ui::TDataSetRecordController&)> scheduler;
  {
    std::lock_guard lock(g_schedulerMutex);
    scheduler = g_schedulerFieldValidators;
  }
  if (scheduler) scheduler(*controller);
  CreateQelFieldValidators(*controller);
  AddRecordPresets(*controller);
}

}  // namespace qel
