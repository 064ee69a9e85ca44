// The test environment of the framework's tests: the libraries started once.
#pragma once

#include <gtest/gtest.h>

#include "ui/init.h"

namespace ui_test {

class TUiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ui::Initialize(); }
  void TearDown() override { ui::Finalize(); }
};

// The message of the exception E that f raises; "<no exception>" or "<other: ...>".
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("<other: ") + e.what() + ">";
  }
  return "<no exception>";
}

}  // namespace ui_test
