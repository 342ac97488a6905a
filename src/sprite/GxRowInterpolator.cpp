// Bilinear interpolation of 32-bit pixels in 16-bit lanes: SSE2 four pixels
// at a time, AVX2 eight where the processor has it, the plain loops for the
// rest; all three compute the same formula to the bit. A pixel and its right
// neighbour are one 8-byte load away from the picture's right edge.
#include "sprite/GxRowInterpolator.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PEL_AVX2 1
#endif

int GxRowInterpolator::vectorLevel = 2;

// Per byte of packed pixels.
uint32_t GxRowInterpolator::LerpPixel(uint32_t a, uint32_t b, uint32_t f)
{
    uint32_t v = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t x = (a >> shift) & 255, y = (b >> shift) & 255;
        v |= ((((x * (65536 - f)) >> 16) + ((y * f) >> 16)) & 255) << shift;
    }
    return v;
}

namespace {

#if defined(__SSE2__)
// The same on 16-bit lanes, g being 65536 - f and z all ones where f is 0:
// for f of 1 or more, 65536 - f fits the lane and the high half of x g is
// exactly (x (65536 - f)) >> 16; for f = 0 that term is x itself.
inline __m128i LerpLanes(__m128i x, __m128i y, __m128i f, __m128i g, __m128i z)
{
    return _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epu16(x, g), _mm_mulhi_epu16(y, f)), _mm_and_si128(x, z));
}

// The weights of four pixels, each repeated over its pixel's four lanes.
struct Weights {
    __m128i f[2], g[2], z[2];
};

inline Weights WeightsOf(__m128i four) // four 16-bit weights in the low half
{
    Weights w;
    __m128i pairs = _mm_unpacklo_epi16(four, four);
    w.f[0] = _mm_unpacklo_epi32(pairs, pairs);
    w.f[1] = _mm_unpackhi_epi32(pairs, pairs);
    for (int k = 0; k < 2; k++) {
        w.g[k] = _mm_sub_epi16(_mm_setzero_si128(), w.f[k]);
        w.z[k] = _mm_cmpeq_epi16(w.f[k], _mm_setzero_si128());
    }
    return w;
}

inline __m128i LerpFour(__m128i a, __m128i b, const Weights& w)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i low = LerpLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), w.f[0], w.g[0], w.z[0]);
    __m128i high = LerpLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), w.f[1], w.g[1], w.z[1]);
    return _mm_packus_epi16(low, high);
}
#endif

#if defined(__SSE2__)
// Four pixels left of their neighbours and those neighbours, from the
// 8-byte pairs at src + l[0 .. 3].
inline void LoadPairs(const uint32_t* src, const int32_t* l, __m128i& a, __m128i& b)
{
    __m128i p01 = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(src + l[0])),
                                     _mm_loadl_epi64((const __m128i*)(src + l[1])));
    __m128i p23 = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(src + l[2])),
                                     _mm_loadl_epi64((const __m128i*)(src + l[3])));
    a = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(p01), _mm_castsi128_ps(p23), _MM_SHUFFLE(2, 0, 2, 0)));
    b = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(p01), _mm_castsi128_ps(p23), _MM_SHUFFLE(3, 1, 3, 1)));
}
#endif

#if defined(PEL_AVX2)
// Eight pixels at a time with AVX2, where the processor has it. Its byte
// unpacking works within each 128-bit half, so the weights of pixels 0-1
// and 4-5 go to the low unpacked lanes and those of 2-3 and 6-7 to the high.
struct Weights8 {
    __m256i f[2], g[2], z[2];
};

__attribute__((target("avx2"))) inline __m256i LerpLanes8(__m256i x, __m256i y, __m256i f, __m256i g, __m256i z)
{
    return _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(x, g), _mm256_mulhi_epu16(y, f)),
                            _mm256_and_si256(x, z));
}

__attribute__((target("avx2"))) inline Weights8 WeightsOf8(__m128i eight)
{
    Weights8 w;
    __m128i low = _mm_unpacklo_epi16(eight, eight), high = _mm_unpackhi_epi16(eight, eight);
    w.f[0] = _mm256_set_m128i(_mm_unpacklo_epi32(high, high), _mm_unpacklo_epi32(low, low));
    w.f[1] = _mm256_set_m128i(_mm_unpackhi_epi32(high, high), _mm_unpackhi_epi32(low, low));
    for (int k = 0; k < 2; k++) {
        w.g[k] = _mm256_sub_epi16(_mm256_setzero_si256(), w.f[k]);
        w.z[k] = _mm256_cmpeq_epi16(w.f[k], _mm256_setzero_si256());
    }
    return w;
}

__attribute__((target("avx2"))) inline __m256i LerpEight(__m256i a, __m256i b, const Weights8& w)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i low = LerpLanes8(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), w.f[0], w.g[0], w.z[0]);
    __m256i high = LerpLanes8(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), w.f[1], w.g[1], w.z[1]);
    return _mm256_packus_epi16(low, high);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The columns a resampled row reads: for each visible destination column
// its source column, the column right of it (the last one at the edge) and
// the 16.16 fraction between them; with SSE2, each group of four columns'
// weights spread over their lanes.
struct ColumnTable {
    std::vector<int32_t> left, right;
    std::vector<uint16_t> weight;
    int32_t paired = 0; // columns before this one have their neighbour at left + 1
#if defined(__SSE2__)
    std::vector<Weights> groups;
#endif
#if defined(PEL_AVX2)
    std::vector<Weights8> groups8;
#endif

    ColumnTable(int32_t columns, int64_t start, int64_t step, int32_t width)
        : left((size_t)columns), right((size_t)columns), weight((size_t)columns + 4)
    {
        int64_t p = start;
        for (int32_t i = 0; i < columns; i++, p += step) {
            left[(size_t)i] = (int32_t)(p >> 16);
            right[(size_t)i] = std::min<int32_t>(left[(size_t)i] + 1, width - 1);
            weight[(size_t)i] = (uint16_t)(p & 0xFFFF);
            if (right[(size_t)i] == left[(size_t)i] + 1)
                paired = i + 1;
        }
#if defined(PEL_AVX2)
        if (Level() >= 2) {
            for (int32_t i = 0; i + 8 <= columns; i += 8)
                groups8.push_back(MakeWeights8(&weight[(size_t)i]));
        }
#endif
#if defined(__SSE2__)
        for (int32_t i = 0; i + 4 <= columns; i += 4)
            groups.push_back(WeightsOf(_mm_loadl_epi64((const __m128i*)&weight[(size_t)i])));
#endif
    }

    // The lanes in use: 0 plain loops, 1 SSE2, 2 AVX2.
    static int Level()
    {
#if defined(PEL_AVX2)
        if (GxRowInterpolator::vectorLevel >= 2 && HasAvx2())
            return 2;
#endif
#if defined(__SSE2__)
        return GxRowInterpolator::vectorLevel >= 1 ? 1 : 0;
#else
        return 0;
#endif
    }

private:
#if defined(PEL_AVX2)
    __attribute__((target("avx2"))) static Weights8 MakeWeights8(const uint16_t* w)
    {
        return WeightsOf8(_mm_loadu_si128((const __m128i*)w));
    }
#endif
};

#if defined(PEL_AVX2)
__attribute__((target("avx2"))) int32_t LerpColumnsAvx2(const uint32_t* src, const ColumnTable& c, uint32_t* out,
                                                        int32_t n)
{
    int32_t i = 0;
    for (; i + 8 <= c.paired && i + 8 <= n; i += 8) {
        __m128i a0, b0, a1, b1;
        LoadPairs(src, &c.left[(size_t)i], a0, b0);
        LoadPairs(src, &c.left[(size_t)i + 4], a1, b1);
        __m256i v = LerpEight(_mm256_set_m128i(a1, a0), _mm256_set_m128i(b1, b0), c.groups8[(size_t)i / 8]);
        _mm256_storeu_si256((__m256i*)(out + i), v);
    }
    return i;
}

__attribute__((target("avx2"))) int32_t LerpRowsAvx2(const uint32_t* a, const uint32_t* b, uint32_t f,
                                                     uint32_t* out, int32_t n)
{
    const Weights8 w = WeightsOf8(_mm_set1_epi16((short)f));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i v = LerpEight(_mm256_loadu_si256((const __m256i*)(a + i)),
                              _mm256_loadu_si256((const __m256i*)(b + i)), w);
        _mm256_storeu_si256((__m256i*)(out + i), v);
    }
    return i;
}
#endif

// out[i] = the interpolation of src's pixels left[i] and right[i] by weight[i].
void LerpColumns(const uint32_t* src, const ColumnTable& c, uint32_t* out, int32_t n)
{
    int32_t i = 0;
    const int level = ColumnTable::Level();
#if defined(PEL_AVX2)
    if (level >= 2)
        i = LerpColumnsAvx2(src, c, out, n);
#endif
#if defined(__SSE2__)
    if (level >= 1) {
        // Away from the right edge a pixel and its right neighbour are one
        // 8-byte load; the pairs of four pixels are then split into the
        // left pixels and the right ones.
        for (; i + 4 <= c.paired && i + 4 <= n; i += 4) {
            __m128i a, b;
            LoadPairs(src, &c.left[(size_t)i], a, b);
            _mm_storeu_si128((__m128i*)(out + i), LerpFour(a, b, c.groups[(size_t)i / 4]));
        }
        for (; i + 4 <= n; i += 4) {
            const int32_t* l = &c.left[(size_t)i];
            const int32_t* r = &c.right[(size_t)i];
            __m128i a = _mm_set_epi32((int)src[l[3]], (int)src[l[2]], (int)src[l[1]], (int)src[l[0]]);
            __m128i b = _mm_set_epi32((int)src[r[3]], (int)src[r[2]], (int)src[r[1]], (int)src[r[0]]);
            _mm_storeu_si128((__m128i*)(out + i), LerpFour(a, b, c.groups[(size_t)i / 4]));
        }
    }
#endif
    for (; i < n; i++)
        out[i] = GxRowInterpolator::LerpPixel(src[c.left[(size_t)i]], src[c.right[(size_t)i]], c.weight[(size_t)i]);
}

} // namespace

void GxRowInterpolator::LerpRows(const uint32_t* a, const uint32_t* b, uint32_t f, uint32_t* out, int32_t n)
{
    int32_t i = 0;
    const int level = ColumnTable::Level();
#if defined(PEL_AVX2)
    if (level >= 2)
        i = LerpRowsAvx2(a, b, f, out, n);
#endif
#if defined(__SSE2__)
    if (level >= 1) {
        const Weights w = WeightsOf(_mm_set1_epi16((short)f));
        for (; i + 4 <= n; i += 4) {
            __m128i v = LerpFour(_mm_loadu_si128((const __m128i*)(a + i)), _mm_loadu_si128((const __m128i*)(b + i)), w);
            _mm_storeu_si128((__m128i*)(out + i), v);
        }
    }
#endif
    for (; i < n; i++)
        out[i] = LerpPixel(a[i], b[i], f);
}


struct GxRowInterpolator::Columns : ColumnTable {
    using ColumnTable::ColumnTable;
};

GxRowInterpolator::GxRowInterpolator(const uint32_t* pixels, int32_t width, int32_t columns, int64_t start,
                                     int64_t step)
    : pixels_(pixels), width_(width), count_(columns), columns_(new Columns(columns, start, step, width))
{
    for (std::vector<uint32_t>& row : rows_)
        row.resize((size_t)columns);
}

GxRowInterpolator::~GxRowInterpolator() = default;

const uint32_t* GxRowInterpolator::Row(int64_t r, const uint32_t* keep)
{
    for (int k = 0; k < 2; k++)
        if (tags_[k] == r)
            return rows_[k].data();
    const int k = rows_[0].data() == keep ? 1 : 0;
    LerpColumns(pixels_ + r * width_, *columns_, rows_[k].data(), count_);
    tags_[k] = r;
    return rows_[k].data();
}
