// Number syntax of the prompted number input.
#pragma once

#include <string_view>

#include "console/real_number.h"

namespace console {

enum class ScanOutcome : unsigned char {
    Number,        // `value` holds the number
    BadInput,      // not exactly one number
    Overflow,      // too large for a Real (or for a double)
    TypeMismatch,  // a "%" or "&" suffix that does not fit the number
};

struct ScanResult {
    ScanOutcome outcome = ScanOutcome::BadInput;
    Real value = 0;
    friend bool operator==(const ScanResult&, const ScanResult&) = default;
};

// Turns a typed line (up to 255 characters) into a Real. Pure; writes nothing.
ScanResult scan_number(std::string_view text);

}  // namespace console
