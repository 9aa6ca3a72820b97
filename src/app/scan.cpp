// Number readers: white space · "%d" · decimal floating-point prefix · atof.
#include "app/scan.h"

#include "plat/number.h"

#include <climits>
#include <cmath>
#include <string>

namespace {

// The C locale's isspace, independent of whatever locale the process runs in.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Returns the index of the first non-digit at or after i: i itself when there is none there,
// text.size() when digits run to the end.
size_t skipDigits(std::string_view text, size_t i) {
    while (i < text.size() && isDigit(text[i]))
        ++i;
    return i;
}

// Where the decimal exponent of a number found out of range puts it: above 0
// means it overflowed, otherwise it underflowed. Only the sign of the result matters.
long long roughMagnitude(std::string_view number) {
    size_t i = 0;
    long long leadingDigits = 0;
    bool seenNonZero = false;
    while (i < number.size() && isDigit(number[i])) {
        seenNonZero = seenNonZero || number[i] != '0';
        if (seenNonZero) ++leadingDigits;
        ++i;
    }
    // Zeros after the point count down only while the integer part was all zeros, so "0.0001"
    // gives -3 and "12.001" keeps 2.
    if (!seenNonZero && i < number.size() && number[i] == '.') {
        ++i;
        while (i < number.size() && number[i] == '0') {
            --leadingDigits;
            ++i;
        }
    }
    i = number.find_first_of("eE");
    long long exponent = 0;
    if (i != std::string_view::npos) {
        ++i;
        bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
        for (; i < number.size() && isDigit(number[i]); ++i)
            if (exponent < 1000000000) exponent = exponent * 10 + (number[i] - '0');
        if (negative) exponent = -exponent;
    }
    return leadingDigits + exponent;
}

} // namespace

// Like strtol in base 10: skips white space and one sign, and needs a digit next; otherwise it
// returns NoNumber with pos and value untouched. Otherwise pos ends after every digit, even on
// overflow, where value is clamped to INT_MIN or INT_MAX.
ScanResult scanInt(std::string_view text, size_t& pos, int& value) {
    size_t i = pos;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || !isDigit(text[i])) return ScanResult::NoNumber;
    // Accumulated as a negative number so that INT_MIN itself fits.
    long long acc = 0;
    bool overflow = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        // Digits after an overflow are still consumed, so pos lands past the whole run.
        if (overflow) continue;
        acc = acc * 10 - (text[i] - '0');
        // Example: "2147483648" reaches -2147483648, which is not below the bound; negated, it
        // exceeds INT_MAX and becomes an Overflow with INT_MAX.
        if (acc < static_cast<long long>(INT_MIN) - 1) overflow = true;
    }
    pos = i;
    if (!negative) acc = -acc;
    if (overflow || acc > INT_MAX || acc < INT_MIN) {
        value = negative ? INT_MIN : INT_MAX;
        return ScanResult::Overflow;
    }
    value = static_cast<int>(acc);
    return ScanResult::Ok;
}

// The length of the longest prefix that forms a decimal number: at least one digit before or after
// the point is required, so "-" or "." alone give 0, "-.5" gives 3 and "1.5e+" gives 3. Hex, "inf"
// and "nan" are never accepted.
size_t decimalNumberLength(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t intEnd = skipDigits(text, i);
    size_t mantissaDigits = intEnd - i;
    i = intEnd;
    if (i < text.size() && text[i] == '.') {
        size_t fracEnd = skipDigits(text, i + 1);
        mantissaDigits += fracEnd - (i + 1);
        i = fracEnd;
    }
    if (mantissaDigits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        size_t expEnd = skipDigits(text, j);
        if (expEnd > j) i = expEnd; // an exponent without digits is not part of the number
    }
    return i;
}

// Like atof in the C locale: leading white space is skipped and 0.0 comes back when no number
// starts there. The sign is removed first and reapplied at the end, so roughMagnitude always sees
// digits first.
double scanDouble(std::string_view text) {
    size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    std::string_view rest = text.substr(start);
    size_t length = decimalNumberLength(rest);
    if (length == 0) return 0.0;
    std::string_view number = rest.substr(0, length);
    bool negative = number[0] == '-';
    if (number[0] == '+' || number[0] == '-') number.remove_prefix(1);

    bool outOfRange = false;
    double value = plat::decimalToDouble(std::string(number), outOfRange);
    // An out-of-range value becomes HUGE_VAL or zero by its rough magnitude: "1e400" gives
    // HUGE_VAL and "-1e-400" gives -0.0.
    if (outOfRange) value = roughMagnitude(number) > 0 ? HUGE_VAL : 0.0;
    return negative ? -value : value;
}
