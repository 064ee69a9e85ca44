// The text a field or record check refuses with, "" when it passes.
#pragma once

#include <string>

#include "ui/fieldvalidator.h"

namespace qel_test {

template <class F>
std::string Refusal(F&& check) {
  try {
    check();
  } catch (const ui::EAbortValidation& e) {
    return e.what();
  }
  return {};
}

}  // namespace qel_test
