/*
 * mixer.cpp -- the software mixer.
 *
 * Sources live in a static table; id 0 holds the defaults that a source
 * bound for the first time copies. Sample data is stored as signed 8-bit,
 * signed 16-bit or float, with guard samples past the end that repeat the
 * last one, so linear reads at the last sample need no test.
 *
 * A segment is drawn by stepping: position and gain in double precision,
 * each advanced by adding its step per output, the interpolation fraction
 * in single precision, each product added to the buffer in double precision.
 * Where those steps provably form exact progressions (one binade of
 * doubles), runs are computed lane by lane four outputs at a time with SSE2
 * and give the same bits; reads across an edge and anything else are
 * stepped one output at a time. Loops come from static tables per storage
 * format, interpolation and edge case, so inner loops carry no mode test.
 * Depends on: nothing but the C library; the sample data and the float
 * buffer live on the general heap.
 */
#include "mixer.h"

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MIXER_WIDE 1 /* an AVX2 run loop, chosen at start-up when the processor has it */
#endif

/* Storage formats carry the code of the sample type they are stored as. */
#define MIXER_STORE_NONE 0
#define MIXER_STORE_BYTE MIXER_BYTE
#define MIXER_STORE_SHORT MIXER_SHORT
#define MIXER_STORE_FLOAT MIXER_FLOAT

/* Samples stored past the end, repeating the last: the extra one that
 * linear reads of the last sample use, and one more so that the vector
 * loop's pair loads at the extra sample stay inside the block. */
#define MIXER_GUARD_SAMPLES 2

/* Sample positions at or beyond 2^53 have no fractional part left; segments
 * reaching them draw nothing rather than overflow the index arithmetic. */
#define MIXER_POSITION_LIMIT 9007199254740992.0

typedef struct Mixer_Source {
    int inUse;
    int format;
    int edgeMode;
    int param3;
    int interpolate;
    int loopStart;
    int count;
    void *data;
} Mixer_Source;

typedef struct Mixer_Vertex3 {
    double x; /* output position in samples */
    double s; /* source position, fraction of the source */
    double g; /* gain */
} Mixer_Vertex3;

/* A run of outputs whose positions and gains are exact progressions (below). */
typedef void (*Mixer_RunFunc)(const void *data, float *out, int m, double t, double dt, double g, double dg, int bits);

static struct {
    Mixer_Source sources[MIXER_MAX_SOURCES];
    int capacity;
    int validCount;
    unsigned int boundId;
    Mixer_Source *bound;
    int mode;
    int pending;
    Mixer_Vertex3 a;
    Mixer_Vertex3 b;
    int error;
    int bufferOpen;
    int bufferLength;
    int bufferAllocated;
    float *buffer;
    const Mixer_RunFunc (*runFuncs)[2]; /* the run loops this processor takes */
} mixer_state;

static void Mixer_SetError(int code)
{
    if (mixer_state.error == MIXER_NO_ERROR)
        mixer_state.error = code;
}

static int Mixer_StoredSize(int format)
{
    return format == MIXER_STORE_BYTE ? 1 : format == MIXER_STORE_SHORT ? 2 : 4;
}

/* ---------------------------------------------------------------------- */
/* drawing */

/*
 * A segment's outputs as they are stepped: the position s (in samples) and
 * the gain g (scaled to the storage format) in double precision, each
 * advanced by adding its step once per output.
 */
typedef struct Mixer_Span {
    const void *data;
    int64_t count;
    int64_t loopStart;
    double countSpacing; /* the spacing of doubles just below count */
    float *out;
    int n;
    double s;
    double ds;
    double g;
    double dg;
} Mixer_Span;

typedef void (*Mixer_StepFunc)(Mixer_Span *span, int m);

/* Outputs that are drawn one by one unless a vector run covers at least this many. */
#define MIXER_MIN_RUN 4
/* Runs count positions in integer units of 2^-bits: at most 2^53 of them below 2^(62 - bits) samples. */
#define MIXER_MAX_BITS 62
#define MIXER_STEP_BATCH 8

static inline int64_t Mixer_Floor(double v)
{
    int64_t k = (int64_t)v;

    return (double)k > v ? k - 1 : k;
}

/* 2 to the power of a biased double exponent (1 to 2046). */
static inline double Mixer_PowerOfTwo(int biased)
{
    uint64_t bits = (uint64_t)biased << 52;
    double d;

    memcpy(&d, &bits, 8);
    return d;
}

static inline int Mixer_BiasedExponent(double x)
{
    uint64_t bits;

    memcpy(&bits, &x, 8);
    return (int)((bits >> 52) & 0x7ff);
}

static inline __attribute__((always_inline)) float Mixer_Fetch(const void *data, int format, int64_t k)
{
    if (format == MIXER_STORE_BYTE)
        return (float)((const int8_t *)data)[k];
    if (format == MIXER_STORE_SHORT)
        return (float)((const int16_t *)data)[k];
    return ((const float *)data)[k];
}

/*
 * The sample read at index k under an edge mode; edge 0 is a segment that
 * lies inside the source, whose index count is the extra sample (a run that
 * rounding carries beyond reads the nearest end).
 */
static inline __attribute__((always_inline)) float Mixer_Read(const Mixer_Span *span, int format, int edge,
                                                              int64_t k)
{
    const int64_t count = span->count;

    if (k >= 0 && k < count)
        return Mixer_Fetch(span->data, format, k);
    if (edge == 0)
        return Mixer_Fetch(span->data, format, k < 0 ? 0 : count);
    if (edge == MIXER_EDGE_REPEAT) {
        int64_t r = k % count;
        return Mixer_Fetch(span->data, format, r < 0 ? r + count : r);
    }
    if (edge == MIXER_EDGE_LOOP && k >= count)
        return Mixer_Fetch(span->data, format, span->loopStart + (k - span->loopStart) % (count - span->loopStart));
    return 0.0f;
}

/* m outputs stepped one by one, every read through its edge mode: what every other loop must match. */
static inline __attribute__((always_inline)) void Mixer_Step(Mixer_Span *span, int m, int format, int linear,
                                                             int edge)
{
    float *out = span->out;
    double s = span->s;
    double g = span->g;
    const double ds = span->ds;
    const double dg = span->dg;
    int i;

    for (i = 0; i < m; i++) {
        const int64_t k = Mixer_Floor(s);
        float v = Mixer_Read(span, format, edge, k);
        if (linear)
            v = v + (float)(s - (double)k) * (Mixer_Read(span, format, edge, k + 1) - v);
        out[i] = (float)((double)out[i] + (double)v * g);
        s += ds;
        g += dg;
    }
    span->out += m;
    span->n -= m;
    span->s = s;
    span->g = g;
}

#ifdef __SSE2__
/* Samples k and k + 1 of four lanes as floats. */
static inline __attribute__((always_inline)) void Mixer_LoadSamples(const void *data, int format, const int64_t *k,
                                                                   __m128 *a, __m128 *b)
{
    if (format == MIXER_STORE_FLOAT) {
        const float *f = (const float *)data;
        __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64 *)(f + k[0])), (const __m64 *)(f + k[1]));
        __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64 *)(f + k[2])), (const __m64 *)(f + k[3]));
        *a = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        *b = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    } else {
        /* Each lane loads samples k and k + 1 together into its low bytes (x86 is little-endian). */
        const size_t size = format == MIXER_STORE_SHORT ? 2 : 1;
        const unsigned char *bytes = (const unsigned char *)data;
        uint32_t w[4] = {0, 0, 0, 0};
        __m128i pairs, first;
        int lane;

        for (lane = 0; lane < 4; lane++)
            memcpy(&w[lane], bytes + (size_t)k[lane] * size, 2 * size);
        pairs = _mm_set_epi32((int)w[3], (int)w[2], (int)w[1], (int)w[0]);
        if (format == MIXER_STORE_SHORT) {
            first = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
            pairs = _mm_srai_epi32(pairs, 16);
        } else {
            first = _mm_srai_epi32(_mm_slli_epi32(pairs, 24), 24);
            pairs = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 24);
        }
        *a = _mm_cvtepi32_ps(first);
        *b = _mm_cvtepi32_ps(pairs);
    }
}
#endif

/* Outputs i .. m - 1 of a run (below), one at a time. */
static inline __attribute__((always_inline)) void Mixer_RunTail(const void *data, int format, int linear, float *out,
                                                                int i, int m, double t, double dt, double g,
                                                                double dg)
{
    for (; i < m; i++) {
        const double tj = t + (double)i * dt;
        const double gj = g + (double)i * dg;
        const int64_t k = (int64_t)tj;
        float v = Mixer_Fetch(data, format, k);
        if (linear)
            v = v + (float)(tj - (double)k) * (Mixer_Fetch(data, format, k + 1) - v);
        out[i] = (float)((double)out[i] + (double)v * gj);
    }
}

/*
 * A run of m outputs whose stepped positions and gains are exactly
 * t + j x dt and g + j x dg (see Mixer_ExactSteps) and whose reads all lie
 * in the data (t >= 0). The lanes compute each value directly, with the
 * same operations as Mixer_Step, so the results are the same bits.
 */
static inline __attribute__((always_inline)) void Mixer_Run(const void *data, int format, int linear, float *out,
                                                            int m, double t, double dt, double g, double dg, int bits)
{
    int i = 0;

#ifdef __SSE2__
    if (m >= 4) {
        /* The positions in units of 2^-bits, their spacing: exact integers, shifted down to sample indexes. */
        const double unit = Mixer_PowerOfTwo(1023 + bits);
        int64_t pos = (int64_t)(t * unit);
        const int64_t step = (int64_t)(dt * unit);
        __m128d t01 = _mm_set_pd(t + dt, t);
        __m128d t23 = _mm_set_pd(t + 3 * dt, t + 2 * dt);
        __m128d g01 = _mm_set_pd(g + dg, g);
        __m128d g23 = _mm_set_pd(g + 3 * dg, g + 2 * dg);
        const __m128d tStep = _mm_set1_pd(4 * dt);
        const __m128d gStep = _mm_set1_pd(4 * dg);

        for (; i + 4 <= m; i += 4) {
            const int64_t k[4] = {pos >> bits, (pos + step) >> bits, (pos + 2 * step) >> bits,
                                  (pos + 3 * step) >> bits};
            __m128 a, b, v, o;
            __m128d lo, hi;

            pos += 4 * step;
            Mixer_LoadSamples(data, format, k, &a, &b);
            v = a;
            if (linear) {
                /* t >= 0: truncation is the floor */
                const __m128d f01 = _mm_sub_pd(t01, _mm_cvtepi32_pd(_mm_cvttpd_epi32(t01)));
                const __m128d f23 = _mm_sub_pd(t23, _mm_cvtepi32_pd(_mm_cvttpd_epi32(t23)));
                const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(f01), _mm_cvtpd_ps(f23));
                v = _mm_add_ps(a, _mm_mul_ps(f, _mm_sub_ps(b, a)));
            }
            o = _mm_loadu_ps(out + i);
            lo = _mm_add_pd(_mm_cvtps_pd(o), _mm_mul_pd(_mm_cvtps_pd(v), g01));
            hi = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(o, o)), _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), g23));
            _mm_storeu_ps(out + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
            t01 = _mm_add_pd(t01, tStep);
            t23 = _mm_add_pd(t23, tStep);
            g01 = _mm_add_pd(g01, gStep);
            g23 = _mm_add_pd(g23, gStep);
        }
    }
#else
    (void)bits;
#endif
    Mixer_RunTail(data, format, linear, out, i, m, t, dt, g, dg);
}

#ifdef MIXER_WIDE
/*
 * Mixer_Run with four double lanes per register, for
 * processors with AVX2: the same operations on each value, so the same bits.
 */
static inline __attribute__((always_inline, target("avx2"))) void Mixer_RunWide(const void *data, int format,
                                                                              int linear, float *out, int m, double t,
                                                                              double dt, double g, double dg, int bits)
{
    int i = 0;

    if (m >= 4) {
        const double unit = Mixer_PowerOfTwo(1023 + bits);
        int64_t pos = (int64_t)(t * unit);
        const int64_t step = (int64_t)(dt * unit);
        __m256d tv = _mm256_set_pd(t + 3 * dt, t + 2 * dt, t + dt, t);
        __m256d gv = _mm256_set_pd(g + 3 * dg, g + 2 * dg, g + dg, g);
        const __m256d tStep = _mm256_set1_pd(4 * dt);
        const __m256d gStep = _mm256_set1_pd(4 * dg);

        for (; i + 4 <= m; i += 4) {
            const int64_t k[4] = {pos >> bits, (pos + step) >> bits, (pos + 2 * step) >> bits,
                                  (pos + 3 * step) >> bits};
            __m128 a, b, v;

            pos += 4 * step;
            Mixer_LoadSamples(data, format, k, &a, &b);
            v = a;
            if (linear) {
                const __m128 f = _mm256_cvtpd_ps(_mm256_sub_pd(tv, _mm256_floor_pd(tv)));
                v = _mm_add_ps(a, _mm_mul_ps(f, _mm_sub_ps(b, a)));
            }
            _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(out + i)),
                                                                 _mm256_mul_pd(_mm256_cvtps_pd(v), gv))));
            tv = _mm256_add_pd(tv, tStep);
            gv = _mm256_add_pd(gv, gStep);
        }
    }
    Mixer_RunTail(data, format, linear, out, i, m, t, dt, g, dg);
}
#endif

/* m outputs that read silence: each still adds 0 x gain (a NaN or infinite gain makes it NaN). */
static void Mixer_Silence(float *out, int m, double g, double dg)
{
    int i;

    for (i = 0; i < m; i++)
        out[i] = (float)((double)out[i] + 0.0 * (g + (double)i * dg));
}

#define MIXER_STEP_FUNC(name, format, linear, edge) \
    static void name(Mixer_Span *span, int m) { Mixer_Step(span, m, format, linear, edge); }

#define MIXER_RUN_FUNC(name, format, linear)                                                                  \
    static void name(const void *data, float *out, int m, double t, double dt, double g, double dg, int bits) \
    {                                                                                                         \
        Mixer_Run(data, format, linear, out, m, t, dt, g, dg, bits);                                          \
    }

#ifdef MIXER_WIDE
#define MIXER_WIDE_FUNC(name, format, linear)                                                                 \
    __attribute__((target("avx2"))) static void name(const void *data, float *out, int m, double t, double dt,  \
                                                     double g, double dg, int bits)                             \
    {                                                                                                           \
        Mixer_RunWide(data, format, linear, out, m, t, dt, g, dg, bits);                                        \
    }
#else
#define MIXER_WIDE_FUNC(name, format, linear)
#endif

#define MIXER_FORMAT_FUNCS(prefix, format)                                   \
    MIXER_STEP_FUNC(prefix##_Nearest_Inside, format, 0, 0)                   \
    MIXER_STEP_FUNC(prefix##_Nearest_Silence, format, 0, MIXER_EDGE_SILENCE) \
    MIXER_STEP_FUNC(prefix##_Nearest_Repeat, format, 0, MIXER_EDGE_REPEAT)   \
    MIXER_STEP_FUNC(prefix##_Nearest_Loop, format, 0, MIXER_EDGE_LOOP)       \
    MIXER_STEP_FUNC(prefix##_Linear_Inside, format, 1, 0)                    \
    MIXER_STEP_FUNC(prefix##_Linear_Silence, format, 1, MIXER_EDGE_SILENCE)  \
    MIXER_STEP_FUNC(prefix##_Linear_Repeat, format, 1, MIXER_EDGE_REPEAT)    \
    MIXER_STEP_FUNC(prefix##_Linear_Loop, format, 1, MIXER_EDGE_LOOP)        \
    MIXER_RUN_FUNC(prefix##_Nearest_Run, format, 0)                          \
    MIXER_RUN_FUNC(prefix##_Linear_Run, format, 1)                           \
    MIXER_WIDE_FUNC(prefix##_Nearest_Wide, format, 0)                        \
    MIXER_WIDE_FUNC(prefix##_Linear_Wide, format, 1)

MIXER_FORMAT_FUNCS(Mixer_Byte, MIXER_STORE_BYTE)
MIXER_FORMAT_FUNCS(Mixer_Short, MIXER_STORE_SHORT)
MIXER_FORMAT_FUNCS(Mixer_Float, MIXER_STORE_FLOAT)

#define MIXER_STEP_ROW(prefix)                                                                           \
    {{prefix##_Nearest_Inside, prefix##_Nearest_Silence, prefix##_Nearest_Repeat, prefix##_Nearest_Loop}, \
     {prefix##_Linear_Inside, prefix##_Linear_Silence, prefix##_Linear_Repeat, prefix##_Linear_Loop}}

/* [storage: byte, short, float][nearest, linear][inside, silence, repeat, loop] */
static const Mixer_StepFunc mixer_stepFuncs[3][2][4] = {
    MIXER_STEP_ROW(Mixer_Byte),
    MIXER_STEP_ROW(Mixer_Short),
    MIXER_STEP_ROW(Mixer_Float),
};

/* [storage][nearest, linear] */
static const Mixer_RunFunc mixer_runFuncs[3][2] = {
    {Mixer_Byte_Nearest_Run, Mixer_Byte_Linear_Run},
    {Mixer_Short_Nearest_Run, Mixer_Short_Linear_Run},
    {Mixer_Float_Nearest_Run, Mixer_Float_Linear_Run},
};

#ifdef MIXER_WIDE
static const Mixer_RunFunc mixer_wideRunFuncs[3][2] = {
    {Mixer_Byte_Nearest_Wide, Mixer_Byte_Linear_Wide},
    {Mixer_Short_Nearest_Wide, Mixer_Short_Linear_Wide},
    {Mixer_Float_Nearest_Wide, Mixer_Float_Linear_Wide},
};
#endif

/*
 * How many steps of x += dx in double precision give exactly x + j x step.
 * Doubles in one binade [2^e, 2^(e+1)) are the multiples of its spacing u,
 * so while every sum stays inside it (away from its ends by u), each rounds
 * to x plus the multiple of u nearest dx: the same increment every time,
 * unless dx lies exactly halfway between two multiples (rounding to even
 * then alternates), which is refused. The values x_0 .. x_m are exact for
 * the m returned (at most limit; 0 when the first step leaves the binade).
 * A step that leaves x unchanged leaves it so for good. spacing gets u.
 */
static int Mixer_ExactSteps(double x, double dx, int limit, double *step, double *spacing)
{
    const double next = x + dx;
    const int biased = Mixer_BiasedExponent(x);
    double low, high, half, m;
    int j;

    *step = 0.0;
    if (x == 0.0) {
        *spacing = INFINITY;
    } else {
        if (biased < 64 || biased > 2000) /* tiny, huge, infinite or NaN */
            return 0;
        *spacing = Mixer_PowerOfTwo(biased - 52);
    }
    if (next == x)
        return limit;
    if (x == 0.0 || !isfinite(next))
        return 0;

    /* The binade's interior, in the sign of x. */
    low = Mixer_PowerOfTwo(biased) + *spacing;
    high = Mixer_PowerOfTwo(biased + 1) - *spacing;
    if (x < 0) {
        double t = -low;
        low = -high;
        high = t;
    }
    if (!(next >= low && next <= high))
        return 0;
    half = dx / *spacing * 2.0; /* a power-of-two scaling: exact */
    if (half == floor(half) && fmod(fabs(half), 2.0) == 1.0)
        return 0;

    *step = next - x; /* exact: both lie in the binade */
    m = floor(((*step > 0 ? high : low) - x) / *step);
    j = m < (double)limit ? (int)m : limit;
    while (j > 0 && !(x + j * *step >= low && x + j * *step <= high))
        j--;
    return j;
}

/* The count of j in 0 .. cap - 1 with t + j x dt in [low, high), t inside, all values exact. */
static int Mixer_CountWithin(double t, double dt, int cap, double low, double high)
{
    double c;
    int j;

    if (dt > 0)
        c = ceil((high - t) / dt);
    else if (dt < 0)
        c = floor((t - low) / -dt) + 1;
    else
        return cap;
    j = c < (double)cap ? (c > 0 ? (int)c : 0) : cap;
    while (j > 0 && !(t + (j - 1) * dt >= low && t + (j - 1) * dt < high))
        j--;
    while (j < cap && t + j * dt >= low && t + j * dt < high)
        j++;
    return j;
}

static void Mixer_Advance(Mixer_Span *span, int m, double ds, double dg)
{
    span->out += m;
    span->n -= m;
    span->s += (double)m * ds;
    span->g += (double)m * dg;
}

/*
 * Draws a span. Wherever the stepped positions and gains are exact
 * progressions, runs that read inside the data (a whole number of repeat
 * or loop periods away, when the shifted positions stay exact) take the
 * vector loop and runs that read only silence the silence loop; the
 * outputs that read across an edge, and any where the steps are not
 * progressions, are stepped one by one.
 */
static void Mixer_DrawSpan(Mixer_Span *span, int formatIndex, int linear, int edge)
{
    const Mixer_StepFunc step = mixer_stepFuncs[formatIndex][linear][edge];
    const Mixer_RunFunc run = mixer_state.runFuncs[formatIndex][linear];
    const int64_t count = span->count;
    const int64_t loopStart = span->loopStart;
    /* The highest k whose reads k .. k + linear lie in the data; inside, the extra sample counts. */
    const int64_t kHigh = (edge == 0 ? count : count - 1) - linear;

    while (span->n > 0) {
        double ds, dg, spacing, gainSpacing, low = 0.0, high = 0.0;
        int64_t k, shift = 0;
        int m, c, bits, inRun = 0, silent = 0;

        m = Mixer_ExactSteps(span->s, span->ds, span->n, &ds, &spacing);
        if (m >= MIXER_MIN_RUN)
            m = Mixer_ExactSteps(span->g, span->dg, m, &dg, &gainSpacing);
        if (m < MIXER_MIN_RUN) {
            step(span, span->n < MIXER_STEP_BATCH ? span->n : MIXER_STEP_BATCH);
            continue;
        }

        k = Mixer_Floor(span->s);
        if (k >= 0 && k <= kHigh) {
            inRun = 1;
            low = 0.0;
        } else if (edge == MIXER_EDGE_REPEAT) {
            int64_t r = k % count;
            shift = k - (r < 0 ? r + count : r);
            inRun = k - shift <= kHigh;
            low = 0.0;
        } else if (edge == MIXER_EDGE_LOOP && k >= count) {
            shift = (k - loopStart) / (count - loopStart) * (count - loopStart);
            inRun = k - shift <= kHigh;
            low = (double)loopStart;
        } else if (edge != 0 && k + linear < 0) {
            silent = 1;
            low = -INFINITY;
            high = (double)-linear;
        } else if (edge == MIXER_EDGE_SILENCE && k >= count) {
            silent = 1;
            low = (double)count;
            high = INFINITY;
        }

        /* Shifted positions are exact when their doubles are at least as fine as the data's;
         * the run counts positions in units of the spacing, 2^-bits. */
        bits = spacing > 1.0 ? 0 : 1023 - Mixer_BiasedExponent(spacing);
        if (inRun && (shift == 0 || spacing >= span->countSpacing) && bits <= MIXER_MAX_BITS) {
            const double t = span->s - (double)shift;
            c = Mixer_CountWithin(t, ds, m, low, (double)(kHigh + 1));
            run(span->data, span->out, c, t, ds, span->g, dg, bits);
            Mixer_Advance(span, c, ds, dg);
        } else if (silent) {
            c = Mixer_CountWithin(span->s, ds, m, low, high);
            Mixer_Silence(span->out, c, span->g, dg);
            Mixer_Advance(span, c, ds, dg);
        } else {
            step(span, 1);
        }
    }
}

static void Mixer_DrawSegment(Mixer_Vertex3 a, Mixer_Vertex3 b)
{
    const Mixer_Source *source = mixer_state.bound;
    Mixer_Span span;
    double first, last, dx, ds, dg, s0, s1, scale;
    int formatIndex, edge, i0, i1;

    if (!mixer_state.bufferOpen || !source || !source->data || source->count <= 0)
        return;
    if (!isfinite(a.x) || !isfinite(a.s) || !isfinite(b.x) || !isfinite(b.s))
        return;
    switch (source->format) {
    case MIXER_STORE_BYTE: formatIndex = 0; scale = 1.0 / 128.0; break;
    case MIXER_STORE_SHORT: formatIndex = 1; scale = 1.0 / 32768.0; break;
    case MIXER_STORE_FLOAT: formatIndex = 2; scale = 1.0; break;
    default: return;
    }
    if (a.x > b.x) {
        Mixer_Vertex3 t = a;
        a = b;
        b = t;
    }
    first = floor(a.x);
    last = floor(b.x);
    if (first < 0)
        first = 0;
    if (last > mixer_state.bufferLength)
        last = mixer_state.bufferLength;
    if (first >= last)
        return;
    i0 = (int)first;
    i1 = (int)last;

    dx = b.x - a.x;
    ds = (b.s - a.s) / dx;
    dg = (b.g - a.g) / dx;
    s0 = a.s + ds * (i0 - a.x);
    s1 = s0 + ds * (i1 - i0);
    if (s0 >= 0 && s0 < 1 && s1 >= 0 && s1 < 1) {
        edge = 0;
    } else {
        edge = source->edgeMode;
        if (edge < MIXER_EDGE_SILENCE || edge > MIXER_EDGE_LOOP)
            return;
        /* Both ends bound the whole (linear) run of positions. */
        if (!(fabs(s0 * source->count) < MIXER_POSITION_LIMIT) ||
            !(fabs(s1 * source->count) < MIXER_POSITION_LIMIT))
            return;
    }

    span.data = source->data;
    span.count = source->count;
    span.loopStart = source->loopStart;
    span.countSpacing = Mixer_PowerOfTwo(Mixer_BiasedExponent((double)source->count) - 52);
    span.out = mixer_state.buffer + i0;
    span.n = i1 - i0;
    span.s = s0 * source->count;
    span.ds = ds * source->count;
    span.g = (a.g + dg * (i0 - a.x)) * scale;
    span.dg = dg * scale;
    Mixer_DrawSpan(&span, formatIndex, source->interpolate ? 1 : 0, edge);
}

/* ---------------------------------------------------------------------- */
/* read-back */

static inline int Mixer_HostIsLittleEndian(void)
{
    const uint16_t one = 1;
    unsigned char first;

    memcpy(&first, &one, 1);
    return first == 1;
}

/* floor(v) clamped to [lo, hi] (v is never NaN here). */
static inline double Mixer_ClampFloor(double v, double lo, double hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return (double)Mixer_Floor(v);
}

/* NaN (a non-finite gain or float data) reads back as silence. */
static inline float Mixer_Finite(float v)
{
    return v == v ? v : 0.0f;
}

static inline uint16_t Mixer_Swap16(uint16_t v)
{
    return (uint16_t)((v >> 8) | (v << 8));
}

static inline uint32_t Mixer_Swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

static void Mixer_WriteSamples(const float *in, int n, int base, int swap, int stride, unsigned char *out)
{
    int i;

    for (i = 0; i < n; i++, out += stride) {
        float v = Mixer_Finite(in[i]);
        uint16_t u16 = 0;
        uint32_t u32 = 0;
        int wide = 0;
        double d;

        switch (base) {
        case MIXER_BYTE:
            *out = (unsigned char)(int8_t)Mixer_ClampFloor(v * 127.5f, -128, 127);
            continue;
        case MIXER_UNSIGNED_BYTE:
            *out = (unsigned char)Mixer_ClampFloor(v * 127.5f + 128.0f, 0, 255);
            continue;
        case MIXER_SHORT:
            u16 = (uint16_t)(int16_t)Mixer_ClampFloor(v * 32767.5f, -32768, 32767);
            break;
        case MIXER_UNSIGNED_SHORT:
            u16 = (uint16_t)Mixer_ClampFloor(v * 32767.5f + 32768.0f, 0, 65535);
            break;
        case MIXER_INT:
            d = v < -1.0f ? -1.0 : v > 1.0f ? 1.0 : (double)v;
            u32 = (uint32_t)(int32_t)Mixer_Floor(d * 2147483647.5);
            wide = 1;
            break;
        case MIXER_UNSIGNED_INT:
            d = v < -1.0f ? -1.0 : v > 1.0f ? 1.0 : (double)v;
            u32 = (uint32_t)Mixer_Floor(d * 2147483647.5 + 2147483648.0);
            wide = 1;
            break;
        default: /* MIXER_FLOAT, the mix as it is */
            memcpy(&u32, &in[i], 4);
            wide = 1;
            break;
        }
        if (wide) {
            if (swap)
                u32 = Mixer_Swap32(u32);
            memcpy(out, &u32, 4);
        } else {
            if (swap)
                u16 = Mixer_Swap16(u16);
            memcpy(out, &u16, 2);
        }
    }
}

/* The base type of a read-back type and whether its bytes are reversed; 0 when unknown. */
static int Mixer_ReadBackType(int type, int *swap)
{
    int little = Mixer_HostIsLittleEndian();

    *swap = 0;
    if (type >= MIXER_BYTE && type <= MIXER_FLOAT)
        return type;
    if (type >= MIXER_SHORT_SWAPPED && type <= MIXER_FLOAT_SWAPPED) {
        *swap = 1;
        return type - MIXER_SHORT_SWAPPED + MIXER_SHORT;
    }
    if (type >= MIXER_SHORT_LE && type <= MIXER_FLOAT_LE) {
        *swap = !little;
        return type - MIXER_SHORT_LE + MIXER_SHORT;
    }
    if (type >= MIXER_SHORT_BE && type <= MIXER_FLOAT_BE) {
        *swap = little;
        return type - MIXER_SHORT_BE + MIXER_SHORT;
    }
    return 0;
}

/* ---------------------------------------------------------------------- */
/* life cycle */

static void Mixer_FreeAll(void)
{
    int i;

    for (i = 0; i < mixer_state.validCount; i++)
        free(mixer_state.sources[i].data);
    free(mixer_state.buffer);
    memset(&mixer_state, 0, sizeof(mixer_state));
}

void Mixer_Init(void)
{
    Mixer_Source *defaults;

    Mixer_FreeAll();
    mixer_state.capacity = MIXER_MAX_SOURCES;
    mixer_state.validCount = 1;
    defaults = &mixer_state.sources[0];
    defaults->inUse = 1;
    defaults->format = MIXER_STORE_BYTE;
    defaults->edgeMode = MIXER_EDGE_SILENCE;
    defaults->param3 = 1;
    defaults->interpolate = 1;
    mixer_state.boundId = 0;
    mixer_state.bound = defaults;
    mixer_state.runFuncs = mixer_runFuncs;
#ifdef MIXER_WIDE
    if (__builtin_cpu_supports("avx2"))
        mixer_state.runFuncs = mixer_wideRunFuncs;
#endif
}

void Mixer_Shutdown(void)
{
    Mixer_FreeAll();
}

int Mixer_GetError(void)
{
    int code = mixer_state.error;

    mixer_state.error = MIXER_NO_ERROR;
    return code;
}

void Mixer_GetInteger(int query, int *out)
{
    if (query != MIXER_BUFFER_LENGTH) {
        Mixer_SetError(MIXER_INVALID_ENUM);
        return;
    }
    if (!mixer_state.bufferOpen) {
        Mixer_SetError(MIXER_INVALID_OPERATION);
        return;
    }
    if (out)
        *out = mixer_state.bufferLength;
}

/* ---------------------------------------------------------------------- */
/* sources */

int Mixer_GenSources(int n, unsigned int *ids)
{
    int id, found;

    if (n <= 0 || !ids) {
        Mixer_SetError(MIXER_INVALID_VALUE);
        return 0;
    }
    /* Count first, so a request that cannot be met hands out nothing. */
    for (id = 1, found = 0; id < mixer_state.capacity && found < n; id++)
        if (!mixer_state.sources[id].inUse)
            found++;
    if (found < n) {
        Mixer_SetError(MIXER_OUT_OF_MEMORY);
        return 0;
    }
    for (id = 1, found = 0; found < n; id++) {
        if (mixer_state.sources[id].inUse)
            continue;
        mixer_state.sources[id].inUse = 1;
        ids[found++] = (unsigned int)id;
        if (id >= mixer_state.validCount)
            mixer_state.validCount = id + 1;
    }
    return 1;
}

void Mixer_DeleteSources(int n, const unsigned int *ids)
{
    int i;

    for (i = 0; ids && i < n; i++) {
        unsigned int id = ids[i];
        if (id == 0 || id >= (unsigned int)mixer_state.validCount)
            continue;
        if (id == mixer_state.boundId)
            Mixer_BindSource(0);
        free(mixer_state.sources[id].data);
        memset(&mixer_state.sources[id], 0, sizeof(mixer_state.sources[id]));
    }
}

void Mixer_BindSource(unsigned int id)
{
    Mixer_Source *source;

    if (id >= MIXER_MAX_SOURCES || id >= (unsigned int)mixer_state.capacity) {
        Mixer_SetError(MIXER_OUT_OF_MEMORY);
        return;
    }
    if (mixer_state.bound && id == mixer_state.boundId)
        return;
    if (id >= (unsigned int)mixer_state.validCount)
        mixer_state.validCount = (int)id + 1;
    source = &mixer_state.sources[id];
    if (source->format == MIXER_STORE_NONE) {
        /* A fresh source takes the defaults, never source 0's samples. */
        *source = mixer_state.sources[0];
        source->count = 0;
        source->data = NULL;
        source->inUse = 1;
    }
    mixer_state.boundId = id;
    mixer_state.bound = source;
}

static void *Mixer_StoreSamples(int count, int type, int stride, const void *data, int *format)
{
    const unsigned char *in = (const unsigned char *)data;
    size_t step, size;
    void *stored;
    int i;

    switch (type) {
    case MIXER_BYTE:
    case MIXER_UNSIGNED_BYTE: *format = MIXER_STORE_BYTE; step = 1; break;
    case MIXER_SHORT:
    case MIXER_UNSIGNED_SHORT: *format = MIXER_STORE_SHORT; step = 2; break;
    case MIXER_DOUBLE: *format = MIXER_STORE_FLOAT; step = 8; break;
    default: *format = MIXER_STORE_FLOAT; step = 4; break;
    }
    size = (size_t)Mixer_StoredSize(*format);
    stored = malloc(((size_t)count + MIXER_GUARD_SAMPLES) * size);
    if (!stored)
        return NULL;
    step *= (size_t)stride;

    for (i = 0; i < count; i++, in += step) {
        switch (type) {
        case MIXER_BYTE: {
            int8_t v;
            memcpy(&v, in, 1);
            ((int8_t *)stored)[i] = v;
            break;
        }
        case MIXER_UNSIGNED_BYTE:
            ((int8_t *)stored)[i] = (int8_t)(*in - 128);
            break;
        case MIXER_SHORT: {
            int16_t v;
            memcpy(&v, in, 2);
            ((int16_t *)stored)[i] = v;
            break;
        }
        case MIXER_UNSIGNED_SHORT: {
            uint16_t v;
            memcpy(&v, in, 2);
            ((int16_t *)stored)[i] = (int16_t)((int)v - 32768);
            break;
        }
        case MIXER_INT: {
            int32_t v;
            memcpy(&v, in, 4);
            ((float *)stored)[i] = (float)((double)v / 2147483648.0);
            break;
        }
        case MIXER_UNSIGNED_INT: {
            uint32_t v;
            memcpy(&v, in, 4);
            ((float *)stored)[i] = (float)((double)v / 2147483648.0 - 1.0);
            break;
        }
        case MIXER_FLOAT: {
            float v;
            memcpy(&v, in, 4);
            ((float *)stored)[i] = v;
            break;
        }
        default: {
            double v;
            memcpy(&v, in, 8);
            ((float *)stored)[i] = (float)v;
            break;
        }
        }
    }
    /* The guard samples repeat the last one. */
    for (i = 0; i < MIXER_GUARD_SAMPLES; i++)
        memcpy((unsigned char *)stored + ((size_t)count + (size_t)i) * size,
               (unsigned char *)stored + ((size_t)count - 1) * size, size);
    return stored;
}

void Mixer_SourceData(int count, int type, int stride, const void *data)
{
    Mixer_Source *source = mixer_state.bound;
    void *stored;
    int format = MIXER_STORE_NONE;

    if (count <= 0 || stride <= 0 || !data) {
        Mixer_SetError(MIXER_INVALID_VALUE);
        return;
    }
    if (type < MIXER_BYTE || type > MIXER_DOUBLE) {
        Mixer_SetError(MIXER_INVALID_ENUM);
        return;
    }
    if (!source)
        return;
    stored = Mixer_StoreSamples(count, type, stride, data, &format);
    if (!stored) {
        Mixer_SetError(MIXER_OUT_OF_MEMORY);
        return;
    }
    free(source->data);
    source->data = stored;
    source->format = format;
    source->count = count;
    /* Loop reads must stay within the data. */
    if (source->loopStart >= count)
        source->loopStart = 0;
}

void Mixer_SourceParam(int parameter, int value)
{
    Mixer_Source *source = mixer_state.bound;
    int *field;

    switch (parameter) {
    case MIXER_EDGE_MODE:
        if (value < MIXER_EDGE_SILENCE || value > MIXER_EDGE_LOOP) {
            Mixer_SetError(MIXER_INVALID_ENUM);
            return;
        }
        field = source ? &source->edgeMode : NULL;
        break;
    case MIXER_LOOP_START:
        if (!source || value < 0 || value >= source->count) {
            Mixer_SetError(MIXER_INVALID_VALUE);
            return;
        }
        field = &source->loopStart;
        break;
    case MIXER_PARAM3:
    case MIXER_INTERPOLATE:
        if (value != 0 && value != 1) {
            Mixer_SetError(MIXER_INVALID_VALUE);
            return;
        }
        field = !source ? NULL : parameter == MIXER_PARAM3 ? &source->param3 : &source->interpolate;
        break;
    default:
        Mixer_SetError(MIXER_INVALID_ENUM);
        return;
    }
    if (field)
        *field = value;
}

/* ---------------------------------------------------------------------- */
/* buffer and primitives */

void Mixer_BeginBuffer(int n)
{
    if (mixer_state.bufferOpen) {
        Mixer_SetError(MIXER_INVALID_OPERATION);
        return;
    }
    if (n < 1 || n > MIXER_MAX_BUFFER) {
        Mixer_SetError(MIXER_INVALID_VALUE);
        return;
    }
    if (n != mixer_state.bufferAllocated) {
        float *buffer = (float *)realloc(mixer_state.buffer, (size_t)n * sizeof(float));
        if (!buffer) {
            Mixer_SetError(MIXER_OUT_OF_MEMORY);
            return;
        }
        mixer_state.buffer = buffer;
        mixer_state.bufferAllocated = n;
    }
    memset(mixer_state.buffer, 0, (size_t)n * sizeof(float));
    mixer_state.bufferLength = n;
    mixer_state.bufferOpen = 1;
}

void Mixer_Begin(int mode)
{
    if (mixer_state.mode) {
        Mixer_SetError(MIXER_INVALID_OPERATION);
        return;
    }
    if (mode != MIXER_SEGMENTS && mode != MIXER_SEGMENT_STRIP) {
        Mixer_SetError(MIXER_INVALID_ENUM);
        return;
    }
    mixer_state.mode = mode;
    mixer_state.pending = 0;
}

void Mixer_Vertex(double outputPosition, double sourcePosition, double gain)
{
    if (!mixer_state.mode) {
        Mixer_SetError(MIXER_INVALID_OPERATION);
        return;
    }
    mixer_state.a = mixer_state.b;
    mixer_state.b.x = outputPosition;
    mixer_state.b.s = sourcePosition;
    mixer_state.b.g = gain;
    if (++mixer_state.pending < 2)
        return;
    Mixer_DrawSegment(mixer_state.a, mixer_state.b);
    mixer_state.pending = mixer_state.mode == MIXER_SEGMENTS ? 0 : 1;
}

void Mixer_End(void)
{
    if (!mixer_state.mode) {
        Mixer_SetError(MIXER_INVALID_OPERATION);
        return;
    }
    mixer_state.mode = 0;
    mixer_state.pending = 0;
}

void Mixer_ReadBuffer(int n, int type, int stride, void *out)
{
    int base, swap;

    if (!mixer_state.bufferOpen) {
        Mixer_SetError(MIXER_INVALID_OPERATION);
        return;
    }
    if (n != mixer_state.bufferLength || stride <= 0 || !out) {
        Mixer_SetError(MIXER_INVALID_VALUE);
        return;
    }
    mixer_state.bufferOpen = 0;
    base = Mixer_ReadBackType(type, &swap);
    if (!base) {
        Mixer_SetError(MIXER_INVALID_ENUM);
        return;
    }
    Mixer_WriteSamples(mixer_state.buffer, n, base, swap, stride, (unsigned char *)out);
}
