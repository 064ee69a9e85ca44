// A program that starts like an executor but never says ready (it waits until ended).
#include <unistd.h>

#include "os/process.h"

int main() {
  std::unique_ptr<os::TChannel> customer = os::TakeInheritedChannel();
  for (;;) pause();
}
