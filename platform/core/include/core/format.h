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

// A double as printf's "%.17g" writes it in the C locale ("0.10000000000000001", "1e+20"):
// enough digits to read back the same value, always with '.', whatever the process locale
// or the format settings say. For texts another program reads (SQL, parameters).
std::string PlainFloatText(double value);

}  // namespace core
