// Every test of the program runs with the framework initialised: one global environment for
// the whole program (ui::Initialize counts its callers, so a test file that registers one of
// its own as well changes nothing).
#include <gtest/gtest.h>

#include "test_main_env.h"

namespace {

const ::testing::Environment* const kUiEnvironment =
    ::testing::AddGlobalTestEnvironment(new ui_test::TUiEnvironment);

}  // namespace
