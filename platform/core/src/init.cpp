#include "core/init.h"

#include <unicode/uclean.h>

#include <atomic>

#include "core/exceptions.h"

namespace core {

namespace {
std::atomic<int> gInitCount{0};
}

void Initialize() {
  if (gInitCount.fetch_add(1) == 0) {
    // Load ICU's data now rather than at the first comparison on some worker thread.
    UErrorCode status = U_ZERO_ERROR;
    u_init(&status);
    if (U_FAILURE(status)) {
      gInitCount.fetch_sub(1);
      throw EWException(std::string("Не удается загрузить данные ICU: ") + u_errorName(status));
    }
  }
}

void Finalize() {
  int v = gInitCount.load();
  while (v > 0 && !gInitCount.compare_exchange_weak(v, v - 1)) {
  }
}

bool IsInitialized() { return gInitCount.load() > 0; }

}  // namespace core
