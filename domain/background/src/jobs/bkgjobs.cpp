/*
 * Switches background job support on or off: component classes and the ticket function both ways,
 * the channel's frame limit on install, the work folders' locks on removal.
 */
#include "qel/background/bkgjobs.h"

#include "dataschema/configdefaults.h"
#include "os/channel.h"
#include "qel/background/bkgcomponents.h"
#include "qel/background/bkgticket.h"
#include "qel/background/bkgworkdir.h"

namespace qel {

void InstallBkgJobs(bool install) {
  RegisterBkgComponentClasses(install);
  InstallBkgTicketServerFunction(install);
  if (install) {
    const std::int64_t cap = dataschema::ReadIntegerDefault(
        kBkgChannelMaxFrameSetting, static_cast<std::int64_t>(os::kDefaultMaxFramePayload));
    // Zero or a negative setting, such as -1, falls back to the default.
    os::SetMaxFramePayload(cap > 0 ? static_cast<std::size_t>(cap) : os::kDefaultMaxFramePayload);
  } else {
    ReleaseBkgWorkDirectories();
  }
}

}  // namespace qel
