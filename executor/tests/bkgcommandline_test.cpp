// Nax_Bkg's command line: help, and every other word refused with the code of a start by hand.
#include "bkgexecutor/bkgcommandline.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(BkgCommandLine, HelpRunOnOrRefusal) {
  const struct {
    std::vector<std::string> args;
    int code;
    const char* out;  // the start of standard output
    const char* err;  // the start of standard error
  } cases[] = {
      {{}, -1, "", ""},
      {{"--help"}, 0, "usage: Nax_Bkg [--help]\n", ""},
      {{"-h"}, 0, "usage: Nax_Bkg [--help]\n", ""},
      {{"--job", "x"}, 2, "", "Nax_Bkg: Неизвестный ключ --job\nusage: Nax_Bkg"},
      {{"--job=x"}, 2, "", "Nax_Bkg: Неизвестный ключ --job\n"},
      {{"job"}, 2, "", "Nax_Bkg: Лишний аргумент: job\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::ostringstream out, err;
    EXPECT_EQ(bkgexec::ReadBkgCommandLine(c.args, out, err), c.code);
    EXPECT_EQ(out.str().rfind(c.out, 0), 0u) << out.str();
    EXPECT_EQ(err.str().rfind(c.err, 0), 0u) << err.str();
    if (c.code == 0) { EXPECT_NE(out.str().find("Коды завершения"), std::string::npos) << out.str(); }
  }
}

}  // namespace
