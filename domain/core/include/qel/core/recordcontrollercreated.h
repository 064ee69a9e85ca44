// The library's answer when the framework makes a card's record controller
// ("I4CW6EQWP"): the scheduler tables' validators first, then the field-validator chain
// (qelfieldvalidators.h), then the record's presets (recordpresets.h). It neither answers
// the event nor passes it on.
//
// The scheduler validators belong to the background-jobs unit, which fills the slot at
// start-up; while it is empty they are skipped.
#pragma once

#include <functional>

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSetRecordController;
}

namespace qel {

void OnRecordControllerCreated(core::TComEvent& event);

void SetSchedulerFieldValidatorsFactory(std::function<void(ui::TDataSetRecordController&)> factory);

}  // namespace qel
