// Format: the classic printf-like formatter of the framework's messages.
// Supports %s, %d, %u, %x, %f, %g, %.Nf, %% and index/width forms like %0:s and %5d.
// Arguments are Variants; numbers are written culture-free.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace core {

class Variant;

std::string Format(const std::string& fmt, std::initializer_list<Variant> args);
std::string FormatV(const std::string& fmt, const std::vector<Variant>& args);

}  // namespace core
