// Nax_Bkg: runs one background job for the program that started it, then ends.
#include "bkgexecutor/bkgstartup.h"

#ifdef NAX_BKG_TEST_JOBS
#include "bkgtestprocess.h"
#endif
#ifdef NAX_TEST_HOOKS
#include "core/testclock.h"
#endif

int main() {
#ifdef NAX_TEST_HOOKS
  core::InstallTestClockFromEnvironment();
#endif
#ifdef NAX_BKG_TEST_JOBS
  bkgexec::InstallBkgTestJobs(true);
#endif
  return bkgexec::RunBkgExecutorProgram();
}
