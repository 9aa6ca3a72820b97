// Decimal numbers read as the C locale reads them, whatever locale the process was put in (a
// library the launcher loads, such as a desktop toolkit, may set the user's locale, where the
// decimal point can be a comma).
#pragma once

#include <string>

namespace plat {

// strtod in the "C" locale over `number`, which holds nothing but a decimal floating-point
// number (sign, digits, point, exponent). outOfRange tells that the value overflowed or
// underflowed a double (strtod's ERANGE); the value is then strtod's.
double decimalToDouble(const std::string& number, bool& outOfRange);

} // namespace plat
