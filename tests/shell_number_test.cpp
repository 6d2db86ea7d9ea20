/*
 * The shell's number texts: the fast "%f" printer and the fast readers must
 * give exactly what snprintf, strtod and atoi give, over random and edge
 * values alike.
 */
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "shell_local.h"
#include "system.h"

namespace {

std::string Reference(double x)
{
    char text[512];
    System_snprintf(text, sizeof(text), "%f", (double)(float)x);
    return text;
}

/* Same bits: tells -0 from 0 and compares NaNs. */
bool SameDouble(double a, double b)
{
    return memcmp(&a, &b, sizeof(a)) == 0;
}

/* The fast text; the number kept beside it must be what the text reads as. */
std::string Fast(double x)
{
    char text[64];
    double value = 0;
    size_t length = Shell_FormatFloat(text, x, &value);
    EXPECT_EQ(length, strlen(text));
    EXPECT_TRUE(SameDouble(value, System_strtod(text, NULL))) << text;
    return text;
}

float FromBits(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

std::vector<double> EdgeValues()
{
    std::vector<double> values = {
        0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, 999.0, 1000.0, 0.1, 0.2, 0.3, 1.0 / 3.0,
        FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, -FLT_TRUE_MIN, DBL_MAX, -DBL_MAX, DBL_MIN,
        INFINITY, -INFINITY, NAN, -NAN,
        0.0000005, 0.0000015, 0.0000025, 0.00000049999, 0.0000005000001, 999999.5, 9999999.5, 0.9999995,
        8796093022208.0, 8796093022207.0, 8796093022209.0, -8796093022208.0, 4398046511104.0, 1e12, 1e13, 1e30,
        16777216.0, 16777217.0, 33554431.0, 123456.789, -98765.4321, 3.14159265358979,
    };
    /* Exact ties at the sixth decimal: k / 2^n, and their neighbours. */
    for (int n = 1; n <= 30; n++)
        for (int k = -40; k <= 40; k++) {
            double x = ldexp((double)k, -n);
            values.push_back(x);
            values.push_back(nextafterf((float)x, INFINITY));
            values.push_back(nextafterf((float)x, -INFINITY));
        }
    for (int e = -150; e <= 128; e++) {
        values.push_back(ldexp(1.0, e));
        values.push_back(-ldexp(1.5, e));
    }
    return values;
}

TEST(ShellNumber, PrintsEveryFloatLikeTheFormatter)
{
    for (double x : EdgeValues())
        ASSERT_EQ(Fast(x), Reference(x)) << x;

    std::mt19937 random(12345);
    /* Every float is as likely as every other: all exponents, subnormals, NaNs. */
    for (int i = 0; i < 2000000; i++) {
        double x = FromBits((uint32_t)random());
        ASSERT_EQ(Fast(x), Reference(x)) << x;
    }
    /* Values scripts meet: sums and quotients of modest numbers, and doubles narrowed on the way. */
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 1000000; i++) {
        double x = unit(random) * pow(10.0, (double)(random() % 16) - 7.0);
        ASSERT_EQ(Fast(x), Reference(x)) << x;
        x = (double)(int)(random() % 2000001 - 1000000) / (double)(1 + random() % 1000);
        ASSERT_EQ(Fast(x), Reference(x)) << x;
    }
}

std::string RandomDecimal(std::mt19937 &random)
{
    static const char *const signs[] = {"", "", "-", "+"};
    std::string text = signs[random() % 4];
    int whole = 1 + (int)(random() % 20);
    int decimals = (int)(random() % 25) - 2;
    for (int i = 0; i < whole; i++)
        text += (char)('0' + random() % 10);
    if (decimals >= 0) {
        text += '.';
        for (int i = 0; i < decimals; i++)
            text += (char)('0' + random() % 10);
    }
    return text;
}

TEST(ShellNumber, ReadsLikeStrtodAndAtoi)
{
    std::vector<std::string> texts = {
        "", "-", "+", ".", "5.", ".5", "-.5", "1e5", "1E-3", " 5", "\t-2", "0x10", "inf", "-nan", "12ab", "1.2.3",
        "-0", "+0", "0.000000", "-0.000000", "9007199254740992", "9007199254740993", "9007199254740993.5",
        "18446744073709551616", "99999999999999999999", "1.0000000000000000000001", "0.0000000000000000000000001",
        "4294967296", "2147483647", "2147483648", "-2147483649", "999999999", "1000000000", "-999999999", "007",
        "1.000000", "999.000000", "-3.500000", "123456789012345678.5", "5;", "5 ", "+-5", "--5",
    };
    std::mt19937 random(6789);
    for (int i = 0; i < 200000; i++) {
        texts.push_back(RandomDecimal(random));
        texts.push_back(Fast(FromBits((uint32_t)random())));
    }
    for (const std::string &text : texts) {
        ASSERT_TRUE(SameDouble(Shell_ParseDouble(text.c_str()), System_strtod(text.c_str(), NULL))) << text;
        ASSERT_EQ(Shell_ParseInt(text.c_str()), atoi(text.c_str())) << text;
    }
}

} // namespace
