/*
 * mixer.cpp -- the software mixer.
 *
 * Sources live in a static table; id 0 holds the defaults that a source
 * bound for the first time copies. Sample data is stored as signed 8-bit,
 * signed 16-bit or float, with guard samples past the end that repeat the
 * last one, so linear reads at the last sample need no test.
 *
 * Drawing goes through static tables of loops, one per storage format,
 * interpolation and edge case, so inner loops carry no mode test. The common
 * loop steps a fixed-point position over a run that stays inside the samples
 * (four outputs at a time with SSE2); a segment that crosses an edge is cut
 * into such runs, skipped silence, wraps by whole periods and single outputs
 * across the edge. Double-precision loops serve positions too far out for
 * fixed point.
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

/* Storage formats carry the code of the sample type they are stored as. */
#define MIXER_STORE_NONE 0
#define MIXER_STORE_BYTE MIXER_BYTE
#define MIXER_STORE_SHORT MIXER_SHORT
#define MIXER_STORE_FLOAT MIXER_FLOAT

/* Samples stored past the end: the one that linear reads of the last sample
 * use, and one more for positions that rounding carries onto the end. */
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

/*
 * One segment's run over the buffer, positions in samples: as doubles (s,
 * ds) for the general loops, and as fixed point with 32 fraction bits (pos,
 * step) for the common ones. Integer stepping is exact, so a fixed run knows
 * beforehand exactly which samples it will read.
 */
typedef struct Mixer_Span {
    const void *data;
    int count;
    int loopStart;
    float *out;
    int n;
    double s;
    double ds;
    int64_t pos;
    int64_t step;
    float g;
    float dg;
} Mixer_Span;

typedef void (*Mixer_SpanFunc)(const Mixer_Span *span);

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
/* span loops */

#define MIXER_FIXED_ONE 4294967296.0
#define MIXER_FIXED_UNIT ((int64_t)1 << 32)
/* Fixed runs keep positions and steps within +-2^28 samples, so no sum overflows. */
#define MIXER_FIXED_LIMIT 268435456.0

static inline int64_t Mixer_Floor(double v)
{
    int64_t k = (int64_t)v;

    return (double)k > v ? k - 1 : k;
}

static inline __attribute__((always_inline)) float Mixer_Fetch(const void *data, int format, int64_t k)
{
    if (format == MIXER_STORE_BYTE)
        return (float)((const int8_t *)data)[k];
    if (format == MIXER_STORE_SHORT)
        return (float)((const int16_t *)data)[k];
    return ((const float *)data)[k];
}

/* A read outside the source under an edge mode: the index it maps to, or -1 for silence. */
static inline __attribute__((always_inline)) int64_t Mixer_EdgeIndex(const Mixer_Span *span, int edge, int64_t k)
{
    int64_t count = span->count;

    if (k >= 0 && k < count)
        return k;
    if (edge == MIXER_EDGE_REPEAT) {
        int64_t r = k % count;
        return r < 0 ? r + count : r;
    }
    if (edge == MIXER_EDGE_LOOP && k >= count)
        return span->loopStart + (k - span->loopStart) % (count - span->loopStart);
    return -1;
}

static inline __attribute__((always_inline)) float Mixer_EdgeFetch(const Mixer_Span *span, int format, int edge,
                                                                   int64_t k)
{
    int64_t index = Mixer_EdgeIndex(span, edge, k);

    return index < 0 ? 0.0f : Mixer_Fetch(span->data, format, index);
}

/* The general loops, on double positions; edge 0: the whole span lies inside the source. */
static inline __attribute__((always_inline)) void Mixer_DrawSpan(const Mixer_Span *span, int format, int linear,
                                                                 int edge)
{
    const void *data = span->data;
    float *out = span->out;
    double s = span->s;
    const double ds = span->ds;
    float g = span->g;
    const float dg = span->dg;
    const int n = span->n;
    int i;

    for (i = 0; i < n; i++) {
        float v;
        if (edge == 0) {
            /* Inside, s > -1, and truncation is the floor (drift onto -0.x reads sample 0). */
            int64_t k = (int64_t)s;
            v = Mixer_Fetch(data, format, k);
            if (linear)
                v += (float)(s - (double)k) * (Mixer_Fetch(data, format, k + 1) - v);
        } else {
            int64_t k = Mixer_Floor(s);
            v = Mixer_EdgeFetch(span, format, edge, k);
            if (linear)
                v += (float)(s - (double)k) * (Mixer_EdgeFetch(span, format, edge, k + 1) - v);
        }
        out[i] += v * g;
        s += ds;
        g += dg;
    }
}

/* The fraction of a fixed position in single precision: its top 23 bits as a float mantissa. */
static inline float Mixer_FixedFraction(int64_t pos)
{
    uint32_t bits = ((uint32_t)pos >> 9) | 0x3f800000u;
    float f;

    memcpy(&f, &bits, 4);
    return f - 1.0f;
}

#ifdef __SSE2__
/* Samples k and k + 1 of four lanes, each pair in the low bytes of a 32-bit lane. */
static inline __attribute__((always_inline)) __m128i Mixer_LoadPairs(const void *data, size_t size, int64_t k0,
                                                                    int64_t k1, int64_t k2, int64_t k3)
{
    const unsigned char *bytes = (const unsigned char *)data;
    uint32_t w[4] = {0, 0, 0, 0};

    memcpy(&w[0], bytes + k0 * (int64_t)size, 2 * size);
    memcpy(&w[1], bytes + k1 * (int64_t)size, 2 * size);
    memcpy(&w[2], bytes + k2 * (int64_t)size, 2 * size);
    memcpy(&w[3], bytes + k3 * (int64_t)size, 2 * size);
    return _mm_set_epi32((int)w[3], (int)w[2], (int)w[1], (int)w[0]);
}
#endif

/*
 * The common loop: a fixed run whose every read (k, and k + 1 when linear)
 * lies within the samples and guard samples. Four outputs at a time where
 * SSE2 is there; the scalar loop computes the same values.
 */
static inline __attribute__((always_inline)) void Mixer_RunFixed(const Mixer_Span *span, int format, int linear)
{
    const void *data = span->data;
    float *out = span->out;
    int64_t pos = span->pos;
    const int64_t step = span->step;
    float g = span->g;
    const float dg = span->dg;
    const int n = span->n;
    int i = 0;

#ifdef __SSE2__
    if (n >= 4) {
        __m128 gains = _mm_set_ps(g + 3 * dg, g + 2 * dg, g + dg, g);
        const __m128 gainStep = _mm_set1_ps(4 * dg);
        __m128i fractions = _mm_set_epi32((int)(uint32_t)(pos + 3 * step), (int)(uint32_t)(pos + 2 * step),
                                          (int)(uint32_t)(pos + step), (int)(uint32_t)pos);
        const __m128i fractionStep = _mm_set1_epi32((int)(uint32_t)(4 * step));
        const __m128i one = _mm_set1_epi32(0x3f800000);
        const __m128 oneF = _mm_set1_ps(1.0f);

        for (; i + 4 <= n; i += 4) {
            const int64_t k0 = pos >> 32, k1 = (pos + step) >> 32, k2 = (pos + 2 * step) >> 32,
                          k3 = (pos + 3 * step) >> 32;
            __m128 a, b;
            pos += 4 * step;
            /* Each lane loads sample k and k + 1 together (x86 is little-endian). */
            if (format == MIXER_STORE_FLOAT) {
                const float *f = (const float *)data;
                __m128 lo = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64 *)(f + k0)),
                                         (const __m64 *)(f + k1));
                __m128 hi = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), (const __m64 *)(f + k2)),
                                         (const __m64 *)(f + k3));
                a = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
                b = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
            } else {
                __m128i pairs, lowHalf;
                if (format == MIXER_STORE_SHORT) {
                    pairs = Mixer_LoadPairs(data, 2, k0, k1, k2, k3);
                    lowHalf = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
                    pairs = _mm_srai_epi32(pairs, 16);
                } else {
                    pairs = Mixer_LoadPairs(data, 1, k0, k1, k2, k3);
                    lowHalf = _mm_srai_epi32(_mm_slli_epi32(pairs, 24), 24);
                    pairs = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 24);
                }
                a = _mm_cvtepi32_ps(lowHalf);
                b = _mm_cvtepi32_ps(pairs);
            }
            if (linear) {
                __m128 f = _mm_sub_ps(_mm_castsi128_ps(_mm_or_si128(_mm_srli_epi32(fractions, 9), one)), oneF);
                a = _mm_add_ps(a, _mm_mul_ps(f, _mm_sub_ps(b, a)));
                fractions = _mm_add_epi32(fractions, fractionStep);
            }
            _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_mul_ps(a, gains)));
            gains = _mm_add_ps(gains, gainStep);
        }
        g = _mm_cvtss_f32(gains);
    }
#endif
    for (; i < n; i++) {
        const int64_t k = pos >> 32; /* arithmetic shift: the floor */
        float v = Mixer_Fetch(data, format, k);
        if (linear)
            v += Mixer_FixedFraction(pos) * (Mixer_Fetch(data, format, k + 1) - v);
        out[i] += v * g;
        pos += step;
        g += dg;
    }
}

#define MIXER_SPAN_FUNC(name, format, linear, edge) \
    static void name(const Mixer_Span *span) { Mixer_DrawSpan(span, format, linear, edge); }

#define MIXER_RUN_FUNC(name, format, linear) \
    static void name(const Mixer_Span *span) { Mixer_RunFixed(span, format, linear); }

#define MIXER_SPAN_FORMAT(prefix, format)                                    \
    MIXER_SPAN_FUNC(prefix##_Nearest_Inside, format, 0, 0)                   \
    MIXER_SPAN_FUNC(prefix##_Nearest_Silence, format, 0, MIXER_EDGE_SILENCE) \
    MIXER_SPAN_FUNC(prefix##_Nearest_Repeat, format, 0, MIXER_EDGE_REPEAT)   \
    MIXER_SPAN_FUNC(prefix##_Nearest_Loop, format, 0, MIXER_EDGE_LOOP)       \
    MIXER_SPAN_FUNC(prefix##_Linear_Inside, format, 1, 0)                    \
    MIXER_SPAN_FUNC(prefix##_Linear_Silence, format, 1, MIXER_EDGE_SILENCE)  \
    MIXER_SPAN_FUNC(prefix##_Linear_Repeat, format, 1, MIXER_EDGE_REPEAT)    \
    MIXER_SPAN_FUNC(prefix##_Linear_Loop, format, 1, MIXER_EDGE_LOOP)        \
    MIXER_RUN_FUNC(prefix##_Nearest_Fixed, format, 0)                        \
    MIXER_RUN_FUNC(prefix##_Linear_Fixed, format, 1)

MIXER_SPAN_FORMAT(Mixer_Span_Byte, MIXER_STORE_BYTE)
MIXER_SPAN_FORMAT(Mixer_Span_Short, MIXER_STORE_SHORT)
MIXER_SPAN_FORMAT(Mixer_Span_Float, MIXER_STORE_FLOAT)

#define MIXER_SPAN_ROW(prefix)                                                                           \
    {{prefix##_Nearest_Inside, prefix##_Nearest_Silence, prefix##_Nearest_Repeat, prefix##_Nearest_Loop}, \
     {prefix##_Linear_Inside, prefix##_Linear_Silence, prefix##_Linear_Repeat, prefix##_Linear_Loop}}

/* [storage: byte, short, float][nearest, linear][inside, silence, repeat, loop] */
static const Mixer_SpanFunc mixer_spanFuncs[3][2][4] = {
    MIXER_SPAN_ROW(Mixer_Span_Byte),
    MIXER_SPAN_ROW(Mixer_Span_Short),
    MIXER_SPAN_ROW(Mixer_Span_Float),
};

/* [storage][nearest, linear] */
static const Mixer_SpanFunc mixer_runFuncs[3][2] = {
    {Mixer_Span_Byte_Nearest_Fixed, Mixer_Span_Byte_Linear_Fixed},
    {Mixer_Span_Short_Nearest_Fixed, Mixer_Span_Short_Linear_Fixed},
    {Mixer_Span_Float_Nearest_Fixed, Mixer_Span_Float_Linear_Fixed},
};

/* Moves a span on by m outputs. */
static void Mixer_Advance(Mixer_Span *span, int64_t m)
{
    span->out += m;
    span->n -= (int)m;
    span->pos += m * span->step;
    span->g += (float)m * span->dg;
}

/* Outputs from the span's start whose positions stay at or below limit (step > 0) or at or above it (step < 0). */
static int64_t Mixer_CountWithin(const Mixer_Span *span, int64_t limit)
{
    int64_t m;

    if (span->step > 0)
        m = span->pos > limit ? 0 : (limit - span->pos) / span->step + 1;
    else if (span->step < 0)
        m = span->pos < limit ? 0 : (span->pos - limit) / -span->step + 1;
    else
        m = span->n;
    return m < span->n ? m : span->n;
}

/*
 * A fixed span with edges, cut into pieces: runs whose reads all lie inside
 * the samples go to the fixed loop; runs that read only silence are skipped;
 * a position past a repeat or loop end moves back by whole periods (which
 * reads the same samples); the few outputs that read across an edge take
 * the general loop one at a time.
 */
static void Mixer_DrawPieces(Mixer_Span span, int formatIndex, int linear, int edge)
{
    const int64_t count = span.count;
    const int64_t loopStart = span.loopStart;
    const int64_t period = count - loopStart;
    /* How far loop wrapping has moved the span back; a run going backwards
     * takes the periods back before it reaches the loop start. */
    int64_t shifted = 0;

    while (span.n > 0) {
        const int64_t k = span.pos >> 32;
        int64_t m;

        if (edge == MIXER_EDGE_LOOP && shifted > 0 && k < loopStart) {
            span.pos += period * MIXER_FIXED_UNIT;
            shifted -= period * MIXER_FIXED_UNIT;
            continue;
        }
        if (k >= 0 && k + linear < count) {
            Mixer_Span run = span;
            int64_t low = shifted > 0 ? loopStart * MIXER_FIXED_UNIT : 0;
            m = Mixer_CountWithin(&span, span.step > 0 ? (count - linear) * MIXER_FIXED_UNIT - 1 : low);
            run.n = (int)m;
            mixer_runFuncs[formatIndex][linear](&run);
            Mixer_Advance(&span, m);
            continue;
        }
        if (edge == MIXER_EDGE_REPEAT && (k < 0 || k >= count)) {
            int64_t r = k % count;
            span.pos += ((r < 0 ? r + count : r) - k) * MIXER_FIXED_UNIT;
            continue;
        }
        if (edge == MIXER_EDGE_LOOP && k >= count) {
            int64_t back = (k - loopStart) / period * period * MIXER_FIXED_UNIT;
            span.pos -= back;
            shifted += back;
            continue;
        }
        if (k + linear < 0) { /* silence before the start */
            if (span.step <= 0)
                return;
            Mixer_Advance(&span, Mixer_CountWithin(&span, -linear * MIXER_FIXED_UNIT - 1));
            continue;
        }
        if (k >= count) { /* silence past the end */
            if (span.step >= 0)
                return;
            Mixer_Advance(&span, Mixer_CountWithin(&span, count * MIXER_FIXED_UNIT));
            continue;
        }
        /* Reads across an edge: one output the general way. */
        {
            Mixer_Span one = span;
            one.n = 1;
            one.s = (double)span.pos / MIXER_FIXED_ONE;
            mixer_spanFuncs[formatIndex][linear][edge](&one);
            Mixer_Advance(&span, 1);
        }
    }
}

/*
 * Repeat and loop reads are periodic (repeat everywhere, loop from the loop
 * start on): moving a span by whole periods so that its lowest position
 * falls into the first period leaves what it reads unchanged.
 */
static void Mixer_ReduceSpan(Mixer_Span *span, int edge, double last)
{
    double low = span->s < last ? span->s : last;
    double origin = 0.0;
    double period = span->count;

    if (edge == MIXER_EDGE_LOOP) {
        origin = span->loopStart;
        period = (double)span->count - span->loopStart;
        if (low < origin)
            return;
    } else if (edge != MIXER_EDGE_REPEAT) {
        return;
    }
    span->s -= floor((low - origin) / period) * period;
}

static void Mixer_DrawSegment(Mixer_Vertex3 a, Mixer_Vertex3 b)
{
    const Mixer_Source *source = mixer_state.bound;
    Mixer_Span span;
    double first, last, dx, ds, dg, s0, s1, scale;
    int formatIndex, edge, linear, i0, i1;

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
    linear = source->interpolate ? 1 : 0;

    span.data = source->data;
    span.count = source->count;
    span.loopStart = source->loopStart;
    span.out = mixer_state.buffer + i0;
    span.n = i1 - i0;
    span.s = s0 * source->count;
    span.ds = ds * source->count;
    span.pos = 0;
    span.step = 0;
    span.g = (float)((a.g + dg * (i0 - a.x)) * scale);
    span.dg = (float)(dg * scale);
    last = s1 * source->count;
    if (edge) {
        Mixer_ReduceSpan(&span, edge, last);
        last = span.s + span.ds * span.n;
    }

    if (source->count < MIXER_FIXED_LIMIT && fabs(span.s) < MIXER_FIXED_LIMIT && fabs(last) < MIXER_FIXED_LIMIT &&
        fabs(span.ds) < MIXER_FIXED_LIMIT) {
        span.pos = Mixer_Floor(span.s * MIXER_FIXED_ONE);
        span.step = Mixer_Floor(span.ds * MIXER_FIXED_ONE + 0.5);
        if (edge) {
            Mixer_DrawPieces(span, formatIndex, linear, edge);
            return;
        }
        /* Inside reads may use the guard samples: index count at most. */
        int64_t k0 = span.pos >> 32;
        int64_t k1 = (span.pos + span.step * (span.n - 1)) >> 32;
        if (k0 >= 0 && k0 <= source->count && k1 >= 0 && k1 <= source->count) {
            mixer_runFuncs[formatIndex][linear](&span);
            return;
        }
    }
    mixer_spanFuncs[formatIndex][linear][edge](&span);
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
    size_t step;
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
    stored = malloc(((size_t)count + MIXER_GUARD_SAMPLES) * (size_t)Mixer_StoredSize(*format));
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
    {
        size_t size = (size_t)Mixer_StoredSize(*format);
        unsigned char *base = (unsigned char *)stored;
        for (i = 0; i < MIXER_GUARD_SAMPLES; i++)
            memcpy(base + ((size_t)count + (size_t)i) * size, base + ((size_t)count - 1) * size, size);
    }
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
