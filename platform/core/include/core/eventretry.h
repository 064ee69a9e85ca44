// A dispatch whose default procedure may be retried: as TEventList::Send, except that a
// default procedure that raised counts as not run, so a handler that catches its failure
// and calls PassEvent again runs it again (once per pass). A pass after the default
// procedure succeeded runs nothing. The application triggers use it to let a handler
// retry the write after mending the record.
//
//   core::SendRetryingDefault(chain, event, [&](core::TComEvent&) { write(); });
#pragma once

#include "core/events.h"

namespace core {

bool SendRetryingDefault(const TEventList& list, TComEvent& event, const TEventFunction& defaultProc);

}  // namespace core
