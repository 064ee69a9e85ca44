// A child program for the channel and process tests. argv[1] picks its behaviour:
//   echo    says ready, then answers each sent frame with its payload's length and posts
//           back the payload of each posted frame; ends when the channel closes
//   fds     says ready and answers the first sent frame with the number of descriptors it
//           has open above the channel's
//   silent  never says ready and ignores SIGTERM (only SIGKILL ends it)
//   exit    ends at once with code 7
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "os/process.h"

namespace {

int OpenDescriptorsAbove(int fd) {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    const int n = std::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && n > fd && n != own) ++count;
  }
  closedir(dir);
  return count;
}

void SayReady(os::TChannel& channel) {
  os::TFrame ready;
  ready.Kind = os::TFrameKind::Ready;
  channel.WriteFrame(ready);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exit") return 7;
  std::unique_ptr<os::TChannel> channel = os::TakeInheritedChannel();
  if (!channel) return 2;
  if (mode == "silent") {
    signal(SIGTERM, SIG_IGN);
    for (;;) pause();
  }
  SayReady(*channel);
  try {
    for (;;) {
      std::optional<os::TFrame> frame = channel->Receive(-1);
      if (!frame) continue;
      if (mode == "fds" && frame->Kind == os::TFrameKind::Sent) {
        channel->Reply(*frame, OpenDescriptorsAbove(os::kInheritedChannelFd));
      } else if (frame->Kind == os::TFrameKind::Sent) {
        channel->Reply(*frame, static_cast<std::int64_t>(frame->Payload.size()));
      } else if (frame->Kind == os::TFrameKind::Posted) {
        channel->Send(frame->Message, 0, 0, 9, "echo:" + std::to_string(frame->WParam), {});
      }
    }
  } catch (const os::EChannelClosed&) {
    return 0;
  }
}
