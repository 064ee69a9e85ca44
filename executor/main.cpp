// Nax_Bkg: runs one background job for the program that started it, then ends.
#include <iostream>

#include "bkgexecutor/bkgcommandline.h"
#include "bkgexecutor/bkgstartup.h"

#ifdef NAX_BKG_TEST_JOBS
#include "bkgtestprocess.h"
#endif
#ifdef NAX_TEST_HOOKS
#include "core/testclock.h"
#endif

int main(int argc, char** argv) {
  if (int code = bkgexec::ReadBkgCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
      code >= 0)
    return code;
#ifdef NAX_TEST_HOOKS
  core::InstallTestClockFromEnvironment();
#endif
#ifdef NAX_BKG_TEST_JOBS
  bkgexec::InstallBkgTestJobs(true);
#endif
  return bkgexec::RunBkgExecutorProgram();
}
