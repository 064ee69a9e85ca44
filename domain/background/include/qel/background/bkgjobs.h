// Start-up of the background-job units: the job component classes registered for reading,
// the ticket server function, and the channel's frame cap from the setting
// "bkg.channel.max_frame_bytes" (configuration defaults; 64 MiB when unset). Finalize
// undoes them and releases the work folders this process holds.
#pragma once

namespace qel {

inline constexpr const char* kBkgChannelMaxFrameSetting = "bkg.channel.max_frame_bytes";

void InstallBkgJobs(bool install);

}  // namespace qel
