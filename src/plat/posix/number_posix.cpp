// The C locale's strtod on POSIX: strtod_l with a locale object of our own.
#include "plat/number.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace plat {

double decimalToDouble(const std::string& number, bool& outOfRange) {
    // Made once and kept for the process's life; newlocale of "C" cannot fail for want of data.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    errno = 0;
    double value = c ? strtod_l(number.c_str(), nullptr, c) : std::strtod(number.c_str(), nullptr);
    outOfRange = errno == ERANGE;
    return value;
}

} // namespace plat
