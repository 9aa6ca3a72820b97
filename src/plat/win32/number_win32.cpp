// The C locale's strtod on Windows: _strtod_l with a locale object of our own.
#include "plat/number.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace plat {

double decimalToDouble(const std::string& number, bool& outOfRange) {
    static const _locale_t c = _create_locale(LC_NUMERIC, "C");
    errno = 0;
    double value = c ? _strtod_l(number.c_str(), nullptr, c) : std::strtod(number.c_str(), nullptr);
    outOfRange = errno == ERANGE;
    return value;
}

} // namespace plat
