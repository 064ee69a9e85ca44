// The framework started once for the report runtime's tests.
#include <gtest/gtest.h>

#include "ui/init.h"

namespace {

class ReportEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ui::Initialize(); }
  void TearDown() override { ui::Finalize(); }
};

const auto* const kReportEnvironment = ::testing::AddGlobalTestEnvironment(new ReportEnvironment);

}  // namespace
