/*
 * shell_number.cpp -- the shell's number texts: results printed with "%f"
 * after narrowing to a float, arguments read back with atof and atoi.
 *
 * Every arithmetic result goes through here twice (printed, then read by
 * the next word), so both directions have an exact fast path and leave the
 * rest to the standard functions:
 * - printing: a float is m * 2^e with m below 2^24, so its value times 10^6
 *   is m * 15625 * 2^(e + 6), an integer shifted by a few bits; rounding
 *   the dropped bits to nearest, ties to even, gives the six decimals "%f"
 *   prints. Values of 2^43 and above, infinities and NaNs go to the
 *   formatter.
 * - reading: a plain decimal ([sign] digits [. digits], the form "%f"
 *   prints) whose digits make an integer n of at most 2^53 with k <= 22
 *   decimals is n / 10^k: both are exact doubles, so one correctly rounded
 *   division gives the correctly rounded value strtod gives. Anything else
 *   goes to strtod.
 * Depends on: system (the formatter and strtod in the "C" locale).
 */
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "shell_local.h"
#include "system.h"

#define SHELL_FLOAT_FASTMAX 8796093022208.0 /* 2^43: value * 10^6 stays below 2^63 */
#define SHELL_EXACTMAX (1ull << 53)

/* "00" to "99": two digits at a time. */
static const char Shell_DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

static const double Shell_PowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

/*
 * The text of f times 10^6 (its digits without the point), rounded to
 * nearest, ties to even; 0 when f is out of the fast path's range (the
 * formatter prints it).
 */
static int Shell_FloatScaled(float f, uint64_t *out)
{
    uint32_t bits;
    uint64_t mantissa;
    uint64_t scaled;
    int exponent;
    int shift;

    memcpy(&bits, &f, sizeof(bits));
    if (((bits >> 23) & 0xff) == 0xff || (double)(f < 0 ? -f : f) >= SHELL_FLOAT_FASTMAX)
        return 0;
    mantissa = bits & 0x7fffff;
    exponent = (int)((bits >> 23) & 0xff);
    if (exponent) {
        mantissa |= 0x800000;
        exponent -= 150;
    } else {
        exponent = -149;
    }
    /* value * 10^6 = mantissa * 15625 * 2^(exponent + 6) */
    scaled = mantissa * 15625;
    shift = exponent + 6;
    if (shift >= 0) {
        scaled <<= shift;
    } else if (shift > -64) {
        int k = -shift;
        uint64_t rest = scaled & ((1ull << k) - 1);
        uint64_t half = 1ull << (k - 1);
        scaled >>= k;
        if (rest > half || (rest == half && (scaled & 1)))
            scaled++;
    } else {
        scaled = 0; /* below 2^-58: far under half a millionth */
    }
    *out = scaled;
    return 1;
}

int Shell_FloatNumber(float f, double *value)
{
    uint64_t scaled;

    /* A whole number below 2^24 prints exactly and reads back as itself (-0 too). */
    if ((f < 16777216.0f && f > -16777216.0f) && (float)(int32_t)f == f) {
        *value = f;
        return 1;
    }

    /* The text's digits make the integer scaled: below 2^53 it reads back as scaled / 10^6. */
    if (!Shell_FloatScaled(f, &scaled) || scaled > SHELL_EXACTMAX)
        return 0;
    *value = signbit(f) ? -((double)scaled / 1e6) : (double)scaled / 1e6;
    return 1;
}

size_t Shell_FormatFloat(char *out, double x, double *value)
{
    float f = (float)x;
    uint64_t scaled;
    size_t length = 0;
    size_t digits = 1;
    uint64_t whole;
    uint64_t below = 10;
    uint32_t fraction;
    char *p;

    if (!Shell_FloatScaled(f, &scaled)) {
        int written = System_snprintf(out, 64, "%f", (double)f);
        *value = Shell_ParseDouble(out);
        return written < 0 ? 0 : (size_t)written < 64 ? (size_t)written : 63;
    }
    if (scaled <= SHELL_EXACTMAX)
        *value = signbit(f) ? -((double)scaled / 1e6) : (double)scaled / 1e6;
    whole = scaled / 1000000;
    fraction = (uint32_t)(scaled % 1000000);
    if (signbit(f))
        out[length++] = '-';
    /* whole is below 2^63 / 10^6, so it has at most 13 digits. */
    while (digits < 13 && whole >= below) {
        digits++;
        below *= 10;
    }
    length += digits;
    p = out + length;
    while (whole >= 100) {
        p -= 2;
        memcpy(p, Shell_DigitPairs + 2 * (whole % 100), 2);
        whole /= 100;
    }
    if (whole >= 10)
        memcpy(p - 2, Shell_DigitPairs + 2 * whole, 2);
    else
        p[-1] = (char)('0' + whole);
    out[length++] = '.';
    memcpy(out + length, Shell_DigitPairs + 2 * (fraction / 10000), 2);
    memcpy(out + length + 2, Shell_DigitPairs + 2 * (fraction / 100 % 100), 2);
    memcpy(out + length + 4, Shell_DigitPairs + 2 * (fraction % 100), 2);
    length += 6;
    out[length] = 0;
    if (scaled > SHELL_EXACTMAX)
        *value = Shell_ParseDouble(out);
    return length;
}

double Shell_ParseDouble(const char *text)
{
    const char *p = text;
    uint64_t n = 0;
    int digits = 0;
    int decimals = 0;
    int negative = 0;
    double value;

    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return System_strtod(text, NULL);
    for (; *p >= '0' && *p <= '9'; p++, digits++)
        n = n * 10 + (uint64_t)(*p - '0');
    if (*p == '.')
        for (p++; *p >= '0' && *p <= '9'; p++, digits++, decimals++)
            n = n * 10 + (uint64_t)(*p - '0');
    /* 19 digits cannot wrap around 2^64. */
    if (*p || digits > 19 || n > SHELL_EXACTMAX || decimals > 22)
        return System_strtod(text, NULL);
    value = (double)n;
    if (decimals)
        value /= Shell_PowersOfTen[decimals];
    return negative ? -value : value;
}

int Shell_ParseInt(const char *text)
{
    const char *p = text;
    int n = 0;
    int digits = 0;
    int negative = 0;

    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    for (; *p >= '0' && *p <= '9'; p++) {
        if (++digits > 9)
            return atoi(text);
        n = n * 10 + (*p - '0');
    }
    if (!digits)
        return atoi(text);
    return negative ? -n : n;
}
