// The run blitters. Every member is one template instantiated per source
// kind, destination format and transform class, so the per-pixel loop holds
// no test of the transform: the class was chosen once by PickBlitter.
// Results of a colour transform saturate at 255; the RGB565 screen format
// gets its own instantiations with the masks folded in, and an RGB565 alpha
// blend works on two pixels per 32-bit word.
//
// The RGB565 family comes at three widths that give the same bytes: plain
// pixel loops; eight pixels at a time in 16-bit lanes (SSE2 on x86-64, the
// compiler's vectors elsewhere); and sixteen at a time with AVX2, picked at
// run time where the processor has it. In the lanes each pixel's result
// depends on that pixel alone, so a run shorter than a block, or the end of
// a longer one, is done as one block of overlapping pixels, computed from
// the untouched destination and stored last.
#include "sprite/GxBlitters.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PEL_AVX2 1
#define PEL_AVX2_FN __attribute__((target("avx2")))
#endif

namespace GxBlitters {
int vectorLevel = 2;
} // namespace GxBlitters

namespace {

// Lane vectors of the compiler's vector extension (SSE2 on x86-64, NEON on
// arm64): arithmetic applies lane by lane, as in the scalar formulas.
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));

using GxBlitters::Blend;
using GxBlitters::TransformChannel;

struct Rgba {
    unsigned r, g, b, a;
};

template <int K>
inline Rgba LoadSource(const uint8_t* p)
{
    if constexpr (K == 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        return {(unsigned)(v >> 8) & 0xF8, (unsigned)(v >> 3) & 0xFC, (unsigned)(v << 3) & 0xFF, 255};
    } else if constexpr (K == 3) {
        return {p[2], p[1], p[0], 255};
    } else {
        return {p[2], p[1], p[0], p[3]};
    }
}

// Destination formats: load three 8-bit channels, store a colour.
struct Dst32 {
    static constexpr int kBytes = 4;
    static inline Rgba Load(const GxPaintTarget&, const uint8_t* d) { return {d[2], d[1], d[0], d[3]}; }
    static inline void Store(const GxPaintTarget&, uint8_t* d, unsigned r, unsigned g, unsigned b, unsigned a)
    {
        d[0] = (uint8_t)b;
        d[1] = (uint8_t)g;
        d[2] = (uint8_t)r;
        d[3] = (uint8_t)a;
    }
};

// The widths of the RGB565 family.
enum Lanes {
    kPlain,    // pixel loops
    kPortable, // eight lanes, loaded through the compiler's vectors
    kEight,    // eight lanes, loaded with SSE2 where there is SSE2
    kSixteen,  // sixteen lanes with AVX2 from sixteen pixels on, else eight
};

#if defined(__SSE2__)
constexpr bool kSse2 = true;
#else
constexpr bool kSse2 = false;
#endif

template <Lanes L>
struct Dst565Of {
    static constexpr int kBytes = 2;
    static inline Rgba Load(const GxPaintTarget&, const uint8_t* d)
    {
        uint16_t p;
        memcpy(&p, d, 2);
        return {(unsigned)((p & 0xF800) >> 11) << 3, (unsigned)((p & 0x07E0) >> 5) << 2, (unsigned)(p & 0x001F) << 3,
                255};
    }
    static inline void Store(const GxPaintTarget&, uint8_t* d, unsigned r, unsigned g, unsigned b, unsigned)
    {
        uint16_t p = (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        memcpy(d, &p, 2);
    }
};

// The lanes of a destination: the RGB565 family's own; other formats take
// the pixel loops, and kind-2 alpha blends the plain RGB565 path.
template <class D>
constexpr Lanes kLanesOf = kPlain;
template <Lanes L>
constexpr Lanes kLanesOf<Dst565Of<L>> = L;

struct Dst16 {
    static constexpr int kBytes = 2;
    static inline Rgba Load(const GxPaintTarget& t, const uint8_t* d)
    {
        uint16_t p;
        memcpy(&p, d, 2);
        return {((p & t.redMask) >> t.redShift) << t.redLoss, ((p & t.greenMask) >> t.greenShift) << t.greenLoss,
                ((p & t.blueMask) >> t.blueShift) << t.blueLoss, 255};
    }
    static inline void Store(const GxPaintTarget& t, uint8_t* d, unsigned r, unsigned g, unsigned b, unsigned)
    {
        uint16_t p = (uint16_t)(((r >> t.redLoss) << t.redShift) | ((g >> t.greenLoss) << t.greenShift) |
                                ((b >> t.blueLoss) << t.blueShift));
        memcpy(d, &p, 2);
    }
};

// How a run's pixels are weighted.
enum Mode {
    kOpaque,      // written as they are (after the colour transform), alpha 255
    kConstAlpha,  // blended with the transform's alpha multiplier
    kSourceAlpha, // kind 4: 255 written, 0 skipped, else blended with the pixel's alpha
    kScaledAlpha, // blended with (pixel alpha x multiplier) >> 8; nothing skipped
};

// ---- eight lanes ----

typedef uint64_t U64x2 __attribute__((vector_size(16)));

// Eight 16-bit pixels, four from p and four from p2, loaded as two 64-bit
// halves (one 16-byte copy of two 8-byte stores would stall forwarding).
inline U16x8 Load16x8(const uint8_t* p, const uint8_t* p2)
{
    uint64_t lo, hi;
    memcpy(&lo, p, 8);
    memcpy(&hi, p2, 8);
    return (U16x8)(U64x2{lo, hi});
}

// Eight source pixels as 8-bit channels in 16-bit lanes.
struct Octet {
    U16x8 r, g, b, a;
};

#if defined(__SSE2__)
// Four 3-byte pixels of 12 bytes as 32-bit lanes 0x00RRGGBB: two 64-bit
// halves of six bytes each, the second pixel of a half moved up by a byte.
inline __m128i WidenBgr4(__m128i q)
{
    const __m128i lo = _mm_set1_epi64x(0xFFFFFF), hi = _mm_set1_epi64x(0xFFFFFF00000000);
    return _mm_or_si128(_mm_and_si128(q, lo), _mm_and_si128(_mm_slli_epi64(q, 8), hi));
}

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64((const __m128i*)p); }
#endif

// Pixels 0-3 of the octet from s, pixels 4-7 from s2 (s + 4 * K for
// consecutive pixels).
template <int K, bool Sse2>
inline Octet LoadOctet(const uint8_t* s, const uint8_t* s2)
{
    Octet o;
    if constexpr (K == 2) {
        U16x8 v = Load16x8(s, s2);
        o.r = (v >> 8) & 0xF8;
        o.g = (v >> 3) & 0xFC;
        o.b = (v << 3) & 0xF8;
        o.a = U16x8{} + 255;
        return o;
    }
#if defined(__SSE2__)
    if constexpr (Sse2) {
        __m128i lo, hi;
        if constexpr (K == 4) {
            lo = _mm_loadu_si128((const __m128i*)s);
            hi = _mm_loadu_si128((const __m128i*)s2);
        } else {
            // Bytes 0-5 and 6-11 of each half; the last load ends at the half's end.
            lo = WidenBgr4(_mm_unpacklo_epi64(Load8(s), _mm_srli_epi64(Load8(s + 4), 16)));
            hi = WidenBgr4(_mm_unpacklo_epi64(Load8(s2), _mm_srli_epi64(Load8(s2 + 4), 16)));
        }
        // Sign-extended halves pack back to their exact 16 bits.
        U16x8 gb = (U16x8)_mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16),
                                          _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
        U16x8 ar = (U16x8)_mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
        o.b = gb & 255;
        o.g = gb >> 8;
        o.r = ar & 255;
        o.a = ar >> 8;
        return o;
    }
#endif
    if constexpr (K == 4) {
        U16x16 v;
        memcpy(&v, s, 16);
        memcpy((uint8_t*)&v + 16, s2, 16);
        U16x8 gb = __builtin_shufflevector(v, v, 0, 2, 4, 6, 8, 10, 12, 14);
        U16x8 ar = __builtin_shufflevector(v, v, 1, 3, 5, 7, 9, 11, 13, 15);
        o.b = gb & 255;
        o.g = gb >> 8;
        o.r = ar & 255;
        o.a = ar >> 8;
    } else {
        for (int i = 0; i < 8; i++) {
            const uint8_t* p = i < 4 ? s + i * 3 : s2 + (i - 4) * 3;
            o.b[i] = p[0];
            o.g[i] = p[1];
            o.r[i] = p[2];
            o.a[i] = 255;
        }
    }
    return o;
}

// The transform's values broadcast to lanes, and times 256 for
// TransformRgb565.
struct XformLanes {
    U16x8 mR, mG, mB, aR, aG, aB;
    U16x8 mR8, mG8, mB8, aR8, aG8, aB8;
    uint16_t mA;
    explicit XformLanes(const GxColorXform& x)
        : mR(U16x8{} + x.mul[kGxRed]), mG(U16x8{} + x.mul[kGxGreen]), mB(U16x8{} + x.mul[kGxBlue]),
          aR(U16x8{} + x.add[kGxRed]), aG(U16x8{} + x.add[kGxGreen]), aB(U16x8{} + x.add[kGxBlue]), mR8(mR << 8),
          mG8(mG << 8), mB8(mB << 8), aR8(aR << 8), aG8(aG << 8), aB8(aB << 8), mA(x.alpha)
    {
    }
};

// a + m*s/256 saturated at 255: the sum is at most 509, so bit 8 tells an
// overflow, which then sets all eight low bits.
inline U16x8 TransformLanes(U16x8 s, U16x8 m, U16x8 a)
{
    U16x8 t = a + ((m * s) >> 8);
    return (t | (0 - (t >> 8))) & 255;
}

inline U16x8 Pack565(U16x8 r, U16x8 g, U16x8 b) { return (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3; }

// Blend sums d*(255-w) + s*w (below 65536) packed: (sum >> 8) keeps its top
// five or six bits, which are the sum's bits 11-15 or 10-15. A sum of d*256
// or s*256 packs to d's fields or s packed.
inline U16x8 PackSums565(U16x8 r, U16x8 g, U16x8 b) { return (r & 0xF800) | ((g >> 5) & 0x07E0) | b >> 11; }

// The colour transform of eight RGB565 pixels, packed again. m*s/256 of an
// expanded channel is (R5*m) >> 5, (G6*m) >> 6 and (B5*m) >> 5. SSE2 takes
// each as T << 8 plus bits below 256: the high half of the field moved to
// the top of its lane times 256m, which is exact. A saturating add of a << 8
// then reaches 65535 exactly when a + T passes 255, and the packing masks
// off the low bits: the field of min(a + T, 255) either way.
template <bool Sse2>
inline U16x8 TransformRgb565(U16x8 v, const XformLanes& x)
{
#if defined(__SSE2__)
    if constexpr (Sse2) {
        const __m128i V = (__m128i)v;
        __m128i r = _mm_mulhi_epu16(_mm_and_si128(V, _mm_set1_epi16((short)0xF800)), (__m128i)x.mR8);
        __m128i g = _mm_mulhi_epu16(_mm_and_si128(_mm_slli_epi16(V, 5), _mm_set1_epi16((short)0xFC00)),
                                    (__m128i)x.mG8);
        __m128i b = _mm_mulhi_epu16(_mm_slli_epi16(V, 11), (__m128i)x.mB8);
        r = _mm_and_si128(_mm_adds_epu16(r, (__m128i)x.aR8), _mm_set1_epi16((short)0xF800));
        g = _mm_and_si128(_mm_srli_epi16(_mm_adds_epu16(g, (__m128i)x.aG8), 5), _mm_set1_epi16(0x07E0));
        b = _mm_srli_epi16(_mm_adds_epu16(b, (__m128i)x.aB8), 11);
        return (U16x8)_mm_or_si128(_mm_or_si128(r, g), b);
    }
#endif
    auto saturate = [](U16x8 t) { return (t | (0 - (t >> 8))) & 255; };
    U16x8 r = saturate(x.aR + (((v >> 11) * x.mR) >> 5));
    U16x8 g = saturate(x.aG + ((((v >> 5) & 63) * x.mG) >> 6));
    U16x8 b = saturate(x.aB + (((v & 31) * x.mB) >> 5));
    return Pack565(r, g, b);
}

// Eight pixels onto RGB565 destination pixels D: each lane is the pixel
// loop's formula for its own pixel. d*(255-w) + s*w stays below 65536.
template <int K, bool Color, Mode M, bool Sse2>
inline U16x8 Octet565(U16x8 D, const uint8_t* s, const uint8_t* s2, const XformLanes& x)
{
    if constexpr (K == 2 && Color && (M == kOpaque || M == kSourceAlpha))
        return TransformRgb565<Sse2>(Load16x8(s, s2), x);
    Octet p = LoadOctet<K, Sse2>(s, s2);
    if constexpr (Color) {
        p.r = TransformLanes(p.r, x.mR, x.aR);
        p.g = TransformLanes(p.g, x.mG, x.aG);
        p.b = TransformLanes(p.b, x.mB, x.aB);
    }
    if constexpr (M == kOpaque || (M == kSourceAlpha && K != 4))
        return Pack565(p.r, p.g, p.b);
    U16x8 w, iw;
    if constexpr (M == kConstAlpha)
        w = U16x8{} + x.mA;
    else if constexpr (M == kSourceAlpha)
        w = p.a;
    else if constexpr (K == 4)
        w = (p.a * x.mA) >> 8;
    else
        w = U16x8{} + (uint16_t)((x.mA * 255u) >> 8);
    iw = 255 - w;
    if constexpr (M == kSourceAlpha) {
        // Alpha 255 writes the source and alpha 0 keeps the destination:
        // weights of 256 and 0 make the sums pack to exactly those.
        w -= (U16x8)(p.a == 255);
        iw -= (U16x8)(p.a == 0);
    }
    return PackSums565(((D >> 8) & 0xF8) * iw + p.r * w, ((D >> 3) & 0xFC) * iw + p.g * w,
                       ((D << 3) & 0xF8) * iw + p.b * w);
}

// A run of at least four pixels onto RGB565, eight at a time. A short run
// is one octet of pixels 0-3 and n-4..n-1; a long run's last octet is
// computed before the others touch the destination and stored last.
template <int K, bool Color, Mode M, bool Sse2>
void Octets565(uint8_t* __restrict d, const uint8_t* __restrict s, int n, const GxColorXform& xform)
{
    const XformLanes x(xform);
    if (n < 8) {
        const size_t back = (size_t)(n - 4);
        U16x8 R = Octet565<K, Color, M, Sse2>(Load16x8(d, d + back * 2), s, s + back * K, x);
        memcpy(d + back * 2, (const uint8_t*)&R + 8, 8);
        memcpy(d, &R, 8);
        return;
    }
    const size_t last = (size_t)(n - 8);
    U16x8 D, tail = {};
    if (n & 7) {
        memcpy(&D, d + last * 2, 16);
        tail = Octet565<K, Color, M, Sse2>(D, s + last * K, s + (last + 4) * K, x);
    }
    for (int i = 0; i + 8 <= n; i += 8) {
        memcpy(&D, d + (size_t)i * 2, 16);
        D = Octet565<K, Color, M, Sse2>(D, s + (size_t)i * K, s + (size_t)(i + 4) * K, x);
        memcpy(d + (size_t)i * 2, &D, 16);
    }
    if (n & 7)
        memcpy(d + last * 2, &tail, 16);
}

// ---- sixteen lanes (AVX2) ----

#if defined(PEL_AVX2)
// The transform's values broadcast to 16 lanes.
struct Xform16 {
    __m256i mR, mG, mB, aR, aG, aB, mA, scaledA;
    __m256i mR8, mG8, mB8, aR8, aG8, aB8; // times 256, for the RGB565 transform
};

PEL_AVX2_FN inline Xform16 MakeXform16(const GxColorXform& x)
{
    Xform16 v;
    v.mR = _mm256_set1_epi16(x.mul[kGxRed]);
    v.mG = _mm256_set1_epi16(x.mul[kGxGreen]);
    v.mB = _mm256_set1_epi16(x.mul[kGxBlue]);
    v.aR = _mm256_set1_epi16(x.add[kGxRed]);
    v.aG = _mm256_set1_epi16(x.add[kGxGreen]);
    v.aB = _mm256_set1_epi16(x.add[kGxBlue]);
    v.mR8 = _mm256_set1_epi16((short)(x.mul[kGxRed] << 8));
    v.mG8 = _mm256_set1_epi16((short)(x.mul[kGxGreen] << 8));
    v.mB8 = _mm256_set1_epi16((short)(x.mul[kGxBlue] << 8));
    v.aR8 = _mm256_set1_epi16((short)(x.add[kGxRed] << 8));
    v.aG8 = _mm256_set1_epi16((short)(x.add[kGxGreen] << 8));
    v.aB8 = _mm256_set1_epi16((short)(x.add[kGxBlue] << 8));
    v.mA = _mm256_set1_epi16(x.alpha);
    v.scaledA = _mm256_set1_epi16((short)((x.alpha * 255u) >> 8));
    return v;
}

PEL_AVX2_FN inline __m256i Set16(int v) { return _mm256_set1_epi16((short)v); }

// Two registers of 16-bit lanes, each 128-bit half holding four pixels'
// lanes of one kind then four of the other, regrouped into all sixteen
// pixels' lanes of the first kind (first) and of the second (second).
PEL_AVX2_FN inline void Regroup(__m256i a, __m256i b, __m256i& first, __m256i& second)
{
    first = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
    second = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8);
}

// Sixteen RGB565 pixels, 0-7 from s and 8-15 from s2: one load when they
// are consecutive, as all but a short run's are.
PEL_AVX2_FN inline __m256i Load2x8(const uint8_t* s, const uint8_t* s2)
{
    if (s2 == s + 16)
        return _mm256_loadu_si256((const __m256i*)s);
    return _mm256_loadu2_m128i((const __m128i*)s2, (const __m128i*)s);
}

// Sixteen source pixels as 8-bit channels in 16-bit lanes: pixels 0-7 from
// s, 8-15 from s2 (s + 8 * K for consecutive pixels). Loads never go past
// the pixels' bytes.
template <int K>
PEL_AVX2_FN inline void Load16(const uint8_t* s, const uint8_t* s2, __m256i& r, __m256i& g, __m256i& b, __m256i& a)
{
    const __m256i low = Set16(255);
    if constexpr (K == 2) {
        __m256i v = Load2x8(s, s2);
        r = _mm256_and_si256(_mm256_srli_epi16(v, 8), Set16(0xF8));
        g = _mm256_and_si256(_mm256_srli_epi16(v, 3), Set16(0xFC));
        b = _mm256_and_si256(_mm256_slli_epi16(v, 3), Set16(0xF8));
        a = low;
        return;
    }
    __m256i x, y;
    if constexpr (K == 4) {
        // Per half, four pixels to lanes blue|green<<8 then red|alpha<<8.
        const __m256i m = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9,
                                           12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
        x = _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i*)s), m);
        y = _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i*)s2), m);
    } else {
        // Per eight pixels, 12-byte groups at 0 and 12; the second is loaded
        // from byte 8 and shuffled from 4 on, so nothing is read past byte 23.
        const char z = (char)0x80;
        const __m256i m = _mm256_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 2, z, 5, z, 8, z, 11, z, 4, 5, 7, 8, 10, 11, 13,
                                           14, 6, z, 9, z, 12, z, 15, z);
        x = _mm256_shuffle_epi8(_mm256_loadu2_m128i((const __m128i*)(s + 8), (const __m128i*)s), m);
        y = _mm256_shuffle_epi8(_mm256_loadu2_m128i((const __m128i*)(s2 + 8), (const __m128i*)s2), m);
    }
    __m256i gb, ar;
    Regroup(x, y, gb, ar);
    b = _mm256_and_si256(gb, low);
    g = _mm256_srli_epi16(gb, 8);
    if constexpr (K == 4) {
        r = _mm256_and_si256(ar, low);
        a = _mm256_srli_epi16(ar, 8);
    } else {
        r = ar;
        a = low;
    }
}

PEL_AVX2_FN inline __m256i Transform16(__m256i s, __m256i m, __m256i a)
{
    return _mm256_min_epu16(_mm256_add_epi16(a, _mm256_srli_epi16(_mm256_mullo_epi16(m, s), 8)), Set16(255));
}

PEL_AVX2_FN inline __m256i Pack16(__m256i r, __m256i g, __m256i b)
{
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(r, Set16(0xF8)), 8),
                                           _mm256_slli_epi16(_mm256_and_si256(g, Set16(0xFC)), 3)),
                           _mm256_srli_epi16(b, 3));
}

// d*(255-w) + v*w for one channel d of the destination.
PEL_AVX2_FN inline __m256i Sum16(__m256i d, __m256i v, __m256i w, __m256i iw)
{
    return _mm256_add_epi16(_mm256_mullo_epi16(d, iw), _mm256_mullo_epi16(v, w));
}

// Sixteen pixels onto RGB565 destination pixels D, as Octet565; pixels 8-15
// come from s2.
template <int K, bool Color, Mode M>
PEL_AVX2_FN inline __m256i Pixels16(__m256i D, const uint8_t* s, const uint8_t* s2, const Xform16& x)
{
    if constexpr (K == 2 && Color && (M == kOpaque || M == kSourceAlpha)) {
        // As TransformRgb565.
        const __m256i v = Load2x8(s, s2);
        __m256i r = _mm256_mulhi_epu16(_mm256_and_si256(v, Set16(0xF800)), x.mR8);
        __m256i g = _mm256_mulhi_epu16(_mm256_and_si256(_mm256_slli_epi16(v, 5), Set16(0xFC00)), x.mG8);
        __m256i b = _mm256_mulhi_epu16(_mm256_slli_epi16(v, 11), x.mB8);
        r = _mm256_and_si256(_mm256_adds_epu16(r, x.aR8), Set16(0xF800));
        g = _mm256_and_si256(_mm256_srli_epi16(_mm256_adds_epu16(g, x.aG8), 5), Set16(0x07E0));
        b = _mm256_srli_epi16(_mm256_adds_epu16(b, x.aB8), 11);
        return _mm256_or_si256(_mm256_or_si256(r, g), b);
    }
    __m256i r, g, b, a;
    Load16<K>(s, s2, r, g, b, a);
    if constexpr (Color) {
        r = Transform16(r, x.mR, x.aR);
        g = Transform16(g, x.mG, x.aG);
        b = Transform16(b, x.mB, x.aB);
    }
    if constexpr (M == kOpaque || (M == kSourceAlpha && K != 4))
        return Pack16(r, g, b);
    __m256i w;
    if constexpr (M == kConstAlpha)
        w = x.mA;
    else if constexpr (M == kSourceAlpha)
        w = a;
    else if constexpr (K == 4)
        w = _mm256_srli_epi16(_mm256_mullo_epi16(a, x.mA), 8);
    else
        w = x.scaledA;
    __m256i iw = _mm256_sub_epi16(Set16(255), w);
    if constexpr (M == kSourceAlpha) {
        // As in Octet565: weights of 256 and 0 for alpha 255 and 0.
        w = _mm256_sub_epi16(w, _mm256_cmpeq_epi16(a, Set16(255)));
        iw = _mm256_sub_epi16(iw, _mm256_cmpeq_epi16(a, _mm256_setzero_si256()));
    }
    __m256i sr = Sum16(_mm256_and_si256(_mm256_srli_epi16(D, 8), Set16(0xF8)), r, w, iw);
    __m256i sg = Sum16(_mm256_and_si256(_mm256_srli_epi16(D, 3), Set16(0xFC)), g, w, iw);
    __m256i sb = Sum16(_mm256_and_si256(_mm256_slli_epi16(D, 3), Set16(0xF8)), b, w, iw);
    return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(sr, Set16(0xF800)),
                                           _mm256_and_si256(_mm256_srli_epi16(sg, 5), Set16(0x07E0))),
                           _mm256_srli_epi16(sb, 11));
}

// A run of at least eight pixels, sixteen at a time. A short run is one
// block of pixels 0-7 and n-8..n-1; a long run's last block is computed
// first and stored last, as in Octets565.
template <int K, bool Color, Mode M>
PEL_AVX2_FN void Blocks565(uint8_t* __restrict d, const uint8_t* __restrict s, int n, const GxColorXform& xform)
{
    const Xform16 x = MakeXform16(xform);
    if (n < 16) {
        const size_t back = (size_t)(n - 8);
        __m256i R = Pixels16<K, Color, M>(_mm256_loadu2_m128i((const __m128i*)(d + back * 2), (const __m128i*)d), s,
                                          s + back * K, x);
        _mm_storeu_si128((__m128i*)(d + back * 2), _mm256_extracti128_si256(R, 1));
        _mm_storeu_si128((__m128i*)d, _mm256_castsi256_si128(R));
        return;
    }
    const size_t last = (size_t)(n - 16);
    __m256i tail = _mm256_setzero_si256();
    if (n & 15)
        tail = Pixels16<K, Color, M>(_mm256_loadu_si256((const __m256i*)(d + last * 2)), s + last * K,
                                     s + (last + 8) * K, x);
    for (int i = 0; i + 16 <= n; i += 16) {
        __m256i* at = (__m256i*)(d + (size_t)i * 2);
        _mm256_storeu_si256(at, Pixels16<K, Color, M>(_mm256_loadu_si256(at), s + (size_t)i * K,
                                                      s + (size_t)(i + 8) * K, x));
    }
    if (n & 15)
        _mm256_storeu_si256((__m256i*)(d + last * 2), tail);
}

// One field of sixteen kind-2 pixel pairs: fD + ((fS - fD + 64) * w >> 8) - (w >> 2).
PEL_AVX2_FN inline __m256i PairField16(__m256i dF, __m256i sF, __m256i w, __m256i sub, int mask)
{
    __m256i diff = _mm256_add_epi16(_mm256_sub_epi16(sF, dF), Set16(64));
    __m256i v = _mm256_sub_epi16(_mm256_add_epi16(dF, _mm256_srli_epi16(_mm256_mullo_epi16(diff, w), 8)), sub);
    return _mm256_and_si256(v, Set16(mask));
}

// Sixteen kind-2 pixels by the paired formula of Blend565Octet.
PEL_AVX2_FN inline __m256i Pairs16(__m256i D, __m256i S, __m256i w, __m256i sub)
{
    __m256i b = PairField16(_mm256_and_si256(D, Set16(31)), _mm256_and_si256(S, Set16(31)), w, sub, 31);
    __m256i g = PairField16(_mm256_and_si256(_mm256_srli_epi16(D, 5), Set16(63)),
                            _mm256_and_si256(_mm256_srli_epi16(S, 5), Set16(63)), w, sub, 63);
    __m256i r = PairField16(_mm256_srli_epi16(D, 11), _mm256_srli_epi16(S, 11), w, sub, 31);
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r, 11), _mm256_slli_epi16(g, 5)), b);
}

// n of at least eight pixels by the paired formula, as Blocks565.
PEL_AVX2_FN void PairBlocks565(uint8_t* __restrict d, const uint8_t* __restrict s, int n, unsigned weight)
{
    const __m256i w = Set16((int)weight), sub = Set16((int)(weight >> 2));
    if (n < 16) {
        const size_t back = (size_t)(n - 8) * 2;
        __m256i R = Pairs16(_mm256_loadu2_m128i((const __m128i*)(d + back), (const __m128i*)d),
                            _mm256_loadu2_m128i((const __m128i*)(s + back), (const __m128i*)s), w, sub);
        _mm_storeu_si128((__m128i*)(d + back), _mm256_extracti128_si256(R, 1));
        _mm_storeu_si128((__m128i*)d, _mm256_castsi256_si128(R));
        return;
    }
    const size_t last = (size_t)(n - 16) * 2;
    __m256i tail = _mm256_setzero_si256();
    if (n & 15)
        tail = Pairs16(_mm256_loadu_si256((const __m256i*)(d + last)),
                       _mm256_loadu_si256((const __m256i*)(s + last)), w, sub);
    for (int i = 0; i + 16 <= n; i += 16) {
        __m256i* at = (__m256i*)(d + (size_t)i * 2);
        _mm256_storeu_si256(at, Pairs16(_mm256_loadu_si256(at),
                                        _mm256_loadu_si256((const __m256i*)(s + (size_t)i * 2)), w, sub));
    }
    if (n & 15)
        _mm256_storeu_si256((__m256i*)(d + last), tail);
}

bool HasAvx2Cpu()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// ---- runs ----

template <class D, int K, bool Color, Mode M>
void Run(const GxPaintTarget& t, uint8_t* d, const uint8_t* s, int n, const GxColorXform& x)
{
    const unsigned mR = x.mul[kGxRed], mG = x.mul[kGxGreen], mB = x.mul[kGxBlue];
    const unsigned aR = x.add[kGxRed], aG = x.add[kGxGreen], aB = x.add[kGxBlue];
    const unsigned mA = x.alpha;
    for (int i = 0; i < n; i++, d += D::kBytes, s += K) {
        Rgba p = LoadSource<K>(s);
        if constexpr (Color) {
            p.r = TransformChannel(p.r, mR, aR);
            p.g = TransformChannel(p.g, mG, aG);
            p.b = TransformChannel(p.b, mB, aB);
        }
        if constexpr (M == kOpaque || (M == kSourceAlpha && K != 4)) {
            D::Store(t, d, p.r, p.g, p.b, 255);
        } else {
            unsigned w;
            if constexpr (M == kConstAlpha)
                w = mA;
            else if constexpr (M == kSourceAlpha) {
                if (p.a == 255) {
                    D::Store(t, d, p.r, p.g, p.b, 255);
                    continue;
                }
                if (p.a == 0)
                    continue;
                w = p.a;
            } else {
                w = K == 4 ? (p.a * mA) >> 8 : (mA * 255) >> 8;
            }
            Rgba q = D::Load(t, d);
            D::Store(t, d, Blend(q.r, p.r, w), Blend(q.g, p.g, w), Blend(q.b, p.b, w), w);
        }
    }
}

// A run of kind K through the widest lanes the destination has: sixteen
// from eight pixels on, eight from four, the pixel loop below that.
template <class D, int K, bool Color, Mode M>
void RunOfKind(const GxPaintTarget& t, uint8_t* d, const uint8_t* s, int n, const GxColorXform& x)
{
    constexpr Lanes L = kLanesOf<D>;
#if defined(PEL_AVX2)
    if constexpr (L == kSixteen) {
        if (n >= 8) {
            Blocks565<K, Color, M>(d, s, n, x);
            return;
        }
    }
#endif
    if constexpr (L != kPlain) {
        if (n >= 4) {
            Octets565<K, Color, M, kSse2 && L != kPortable>(d, s, n, x);
            return;
        }
    }
    Run<D, K, Color, M>(t, d, s, n, x);
}

template <class D, bool Color, Mode M>
void RunAnyKind(const GxPaintTarget& t, uint8_t* d, const uint8_t* s, int kind, int n, const GxColorXform& x)
{
    switch (kind) {
    case 2: RunOfKind<D, 2, Color, M>(t, d, s, n, x); break;
    case 3: RunOfKind<D, 3, Color, M>(t, d, s, n, x); break;
    case 4: RunOfKind<D, 4, Color, M>(t, d, s, n, x); break;
    default: break;
    }
}

// RGB565 blend of a kind-2 run with a constant weight. A lone pixel uses
// f = fD + ((fS - fD) * w >> 8); pixel pairs sharing a 32-bit word use
// f = fD + ((fS - fD + 64) * w >> 8) - (w >> 2), whose bias keeps the two
// lanes of a word from borrowing from each other. Which pixels are paired
// follows the alignment of the two pointers.
inline uint16_t Blend565Lone(uint16_t D, uint16_t S, int w)
{
    int rD = D >> 11, gD = (D >> 5) & 63, bD = D & 31;
    int rS = S >> 11, gS = (S >> 5) & 63, bS = S & 31;
    int r = rD + (((rS - rD) * w) >> 8);
    int g = gD + (((gS - gD) * w) >> 8);
    int b = bD + (((bS - bD) * w) >> 8);
    return (uint16_t)((r << 11) | (g << 5) | b);
}

inline uint32_t Blend565Pair(uint32_t D, uint32_t S, uint32_t w)
{
    const uint32_t bias = 0x00400040, sub = (w >> 2) * 0x00010001u;
    uint32_t dB = D & 0x001F001F, sB = S & 0x001F001F;
    uint32_t dG = (D >> 5) & 0x003F003F, sG = (S >> 5) & 0x003F003F;
    uint32_t dR = (D >> 11) & 0x001F001F, sR = (S >> 11) & 0x001F001F;
    uint32_t b = (dB + (((sB - dB + bias) * w) >> 8) - sub) & 0x001F001F;
    uint32_t g = ((dG + (((sG - dG + bias) * w) >> 8) - sub) << 5) & 0x07E007E0;
    uint32_t r = ((dR + (((sR - dR + bias) * w) >> 8) - sub) << 11) & 0xF800F800;
    return r | g | b;
}

// Eight pixels by the paired formula in 16-bit lanes: every intermediate
// stays within 0..65535 and each result within its field.
inline U16x8 Blend565Octet(U16x8 D, U16x8 S, uint16_t w)
{
    const uint16_t sub = (uint16_t)(w >> 2);
    U16x8 dB = D & 31, sB = S & 31;
    U16x8 dG = (D >> 5) & 63, sG = (S >> 5) & 63;
    U16x8 dR = D >> 11, sR = S >> 11;
    U16x8 b = (dB + (((sB - dB + 64) * w) >> 8) - sub) & 31;
    U16x8 g = ((dG + (((sG - dG + 64) * w) >> 8) - sub) & 63) << 5;
    U16x8 r = ((dR + (((sR - dR + 64) * w) >> 8) - sub) & 31) << 11;
    return r | g | b;
}

// n pixels by the paired formula. Each lane depends on its own pixel only,
// so the blocks overlap at the end as in Octets565.
template <Lanes L>
void Blend565Pairs(uint8_t* __restrict d, const uint8_t* __restrict s, int n, unsigned w)
{
#if defined(PEL_AVX2)
    if constexpr (L == kSixteen) {
        if (n >= 8) {
            PairBlocks565(d, s, n, w);
            return;
        }
    }
#endif
    if (L != kPlain && n >= 8) {
        const size_t last = (size_t)(n - 8) * 2;
        U16x8 D8, S8, tail = {};
        if (n & 7) {
            memcpy(&D8, d + last, 16);
            memcpy(&S8, s + last, 16);
            tail = Blend565Octet(D8, S8, (uint16_t)w);
        }
        for (int i = 0; i + 8 <= n; i += 8) {
            memcpy(&D8, d + (size_t)i * 2, 16);
            memcpy(&S8, s + (size_t)i * 2, 16);
            D8 = Blend565Octet(D8, S8, (uint16_t)w);
            memcpy(d + (size_t)i * 2, &D8, 16);
        }
        if (n & 7)
            memcpy(d + last, &tail, 16);
        return;
    }
    if (L != kPlain && n >= 4) {
        const size_t back = (size_t)(n - 4) * 2;
        U16x8 R = Blend565Octet(Load16x8(d, d + back), Load16x8(s, s + back), (uint16_t)w);
        memcpy(d + back, (const uint8_t*)&R + 8, 8);
        memcpy(d, &R, 8);
        return;
    }
    // One pixel in the low half of a word takes the pair's formula.
    for (; n > 0; n--, d += 2, s += 2) {
        uint16_t D, S;
        memcpy(&D, d, 2);
        memcpy(&S, s, 2);
        D = (uint16_t)Blend565Pair(D, S, w);
        memcpy(d, &D, 2);
    }
}

inline void Blend565LoneAt(uint8_t* d, const uint8_t* s, unsigned w)
{
    uint16_t D, S;
    memcpy(&D, d, 2);
    memcpy(&S, s, 2);
    D = Blend565Lone(D, S, (int)w);
    memcpy(d, &D, 2);
}

template <Lanes L>
void Blend565Run(uint8_t* d, const uint8_t* s, int n, unsigned w)
{
    unsigned sum = ((uintptr_t)d & 2) + ((uintptr_t)s & 2);
    if (sum == 2) {
        // One side misaligned: every pixel takes the paired formula.
        Blend565Pairs<L>(d, s, n, w);
        return;
    }
    if (sum == 4 && n > 0) {
        Blend565LoneAt(d, s, w);
        d += 2, s += 2, n--;
    }
    // Both aligned now: whole words are pairs, an odd last pixel is alone.
    int paired = n & ~1;
    Blend565Pairs<L>(d, s, paired, w);
    if (n & 1)
        Blend565LoneAt(d + (size_t)paired * 2, s + (size_t)paired * 2, w);
}

// ---- 16-bit family ----

template <class D>
void Solid16(const GxPaintTarget& t, uint8_t* d, const uint8_t* s, int kind, int n, const GxColorXform& x)
{
    if (kind == 2)
        GxBlitters::CopyRun(d, s, (size_t)n * 2);
    else
        RunAnyKind<D, false, kOpaque>(t, d, s, kind, n, x);
}

template <class D>
void SolidAlpha16(const GxPaintTarget& t, uint8_t* d, const uint8_t* s, int kind, int n, const GxColorXform& x)
{
    if (kind == 2)
        Blend565Run<kLanesOf<D>>(d, s, n, x.alpha);
    else
        RunAnyKind<D, false, kConstAlpha>(t, d, s, kind, n, x);
}

template <class D>
void Translucent16(const GxPaintTarget& t, uint8_t* d, const uint8_t* s, int kind, int n, const GxColorXform& x)
{
    if (kind == 2)
        GxBlitters::CopyRun(d, s, (size_t)n * 2);
    else
        RunAnyKind<D, false, kSourceAlpha>(t, d, s, kind, n, x);
}

template <class D, bool Color, Mode M>
void Generic(const GxPaintTarget& t, uint8_t* d, const uint8_t* s, int kind, int n, const GxColorXform& x)
{
    RunAnyKind<D, Color, M>(t, d, s, kind, n, x);
}

template <class D>
void Stepped(const GxPaintTarget& t, uint8_t* d, const uint8_t* s, int kind, int step, int n)
{
    if (kind < 2 || kind > 4)
        return;
    const size_t stride = (size_t)step * (size_t)kind;
    for (int i = 0; i < n; i++, d += D::kBytes, s += stride) {
        if (D::kBytes == 4 && kind == 4) {
            memcpy(d, s, 4);
            continue;
        }
        Rgba p = kind == 2 ? LoadSource<2>(s) : LoadSource<3>(s);
        D::Store(t, d, p.r, p.g, p.b, 255);
    }
}

template <class D>
constexpr GxBlitterSet Family16Of()
{
    return GxBlitterSet{
        Solid16<D>,
        Generic<D, true, kOpaque>,
        SolidAlpha16<D>,
        Generic<D, true, kConstAlpha>,
        Translucent16<D>,
        Generic<D, true, kSourceAlpha>,
        Generic<D, false, kScaledAlpha>,
        Generic<D, true, kScaledAlpha>,
        Stepped<D>,
    };
}

// ---- 32-bit family ----

void Solid32(const GxPaintTarget& t, uint8_t* d, const uint8_t* s, int kind, int n, const GxColorXform& x)
{
    if (kind == 4)
        memcpy(d, s, (size_t)n * 4);
    else
        RunAnyKind<Dst32, false, kOpaque>(t, d, s, kind, n, x);
}

void Translucent32(const GxPaintTarget& t, uint8_t* d, const uint8_t* s, int kind, int n, const GxColorXform& x)
{
    RunAnyKind<Dst32, false, kSourceAlpha>(t, d, s, kind, n, x);
}

#if defined(PEL_AVX2)
// The sixteen-lane family's members: compiled for AVX2 with the whole path
// of a run inlined, so a run costs one call.
using Dst565Wide = Dst565Of<kSixteen>;

PEL_AVX2_FN __attribute__((flatten)) void Solid16Wide(const GxPaintTarget& t, uint8_t* d, const uint8_t* s, int kind,
                                                      int n, const GxColorXform& x)
{
    Solid16<Dst565Wide>(t, d, s, kind, n, x);
}

PEL_AVX2_FN __attribute__((flatten)) void SolidAlpha16Wide(const GxPaintTarget& t, uint8_t* d, const uint8_t* s,
                                                           int kind, int n, const GxColorXform& x)
{
    SolidAlpha16<Dst565Wide>(t, d, s, kind, n, x);
}

PEL_AVX2_FN __attribute__((flatten)) void Translucent16Wide(const GxPaintTarget& t, uint8_t* d, const uint8_t* s,
                                                            int kind, int n, const GxColorXform& x)
{
    Translucent16<Dst565Wide>(t, d, s, kind, n, x);
}

template <bool Color, Mode M>
PEL_AVX2_FN __attribute__((flatten)) void GenericWide(const GxPaintTarget& t, uint8_t* d, const uint8_t* s, int kind,
                                                      int n, const GxColorXform& x)
{
    RunAnyKind<Dst565Wide, Color, M>(t, d, s, kind, n, x);
}

const GxBlitterSet kFamily565Sixteen = {
    Solid16Wide,
    GenericWide<true, kOpaque>,
    SolidAlpha16Wide,
    GenericWide<true, kConstAlpha>,
    Translucent16Wide,
    GenericWide<true, kSourceAlpha>,
    GenericWide<false, kScaledAlpha>,
    GenericWide<true, kScaledAlpha>,
    Stepped<Dst565Wide>,
};
#endif

const GxBlitterSet kFamily565Plain = Family16Of<Dst565Of<kPlain>>();
const GxBlitterSet kFamily565Portable = Family16Of<Dst565Of<kPortable>>();
const GxBlitterSet kFamily565Eight = Family16Of<Dst565Of<kEight>>();
const GxBlitterSet kFamily16 = Family16Of<Dst16>();
const GxBlitterSet kFamily32 = {
    Solid32,
    Generic<Dst32, true, kOpaque>,
    Generic<Dst32, false, kConstAlpha>,
    Generic<Dst32, true, kConstAlpha>,
    Translucent32,
    Generic<Dst32, true, kSourceAlpha>,
    Generic<Dst32, false, kScaledAlpha>,
    Generic<Dst32, true, kScaledAlpha>,
    Stepped<Dst32>,
};

} // namespace

namespace GxBlitters {

bool HasAvx2()
{
#if defined(PEL_AVX2)
    return HasAvx2Cpu();
#else
    return false;
#endif
}

const GxBlitterSet* Family565(int level)
{
#if defined(PEL_AVX2)
    if (level >= 2 && HasAvx2Cpu())
        return &kFamily565Sixteen;
#endif
    return level >= 1 ? &kFamily565Eight : &kFamily565Plain;
}

const GxBlitterSet* Family16(const GxPaintTarget& t)
{
    bool is565 = t.redMask == 0xF800 && t.greenMask == 0x07E0 && t.blueMask == 0x001F && t.redShift == 11 &&
                 t.greenShift == 5 && t.blueShift == 0 && t.redLoss == 3 && t.greenLoss == 2 && t.blueLoss == 3;
    return is565 ? Family565(vectorLevel) : &kFamily16;
}

const GxBlitterSet* Family32() { return &kFamily32; }

const GxBlitterSet* Family565Portable() { return &kFamily565Portable; }

} // namespace GxBlitters
