// EngineString: narrow text inline or on the heap, UTF-16 only while needed.
// Every writer of narrow text goes through SetNarrowText, which reserves
// max(32, length + 1) bytes, zero-fills the 32-byte head and copies; the
// source is copied aside first when it lies inside this string, so that
// s = s, s.Append(s) and assignments from the string's own buffer are safe.
#include "foundation/EngineString.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/Allocation.h"

namespace {

// GetChars hands this out when there is no narrow buffer, so its callers get a terminated string
// even from an empty object.
const char kEmptyText[1] = {0};

// Widths of number texts come from scripts; keep them to a sane bound.
constexpr int32_t kMaxNumberWidth = 1024;

bool IsAsciiUpper(uint32_t ch) { return ch >= 'A' && ch <= 'Z'; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and lifetime

void EngineString::InitEmpty() {
    // The pointers are overwritten without freeing, so this suits only a fresh object or one whose
    // blocks have already passed to another owner.
    std::memset(inline_, 0, sizeof inline_);
    capacity_ = 0;
    narrow_ = nullptr;
    wide_ = nullptr;
    length_ = 0;
    wideFlag_ = 0;
    hash_ = 0;
}

EngineString::EngineString() { InitEmpty(); }

// A maxLength of zero or less means no limit. Null text gives the empty string, which has no
// buffer at all.
EngineString::EngineString(const char* text, int32_t maxLength) {
    InitEmpty();
    if (!text)
        return;
    size_t n = std::strlen(text);
    if (maxLength > 0 && n > static_cast<size_t>(maxLength))
        n = static_cast<size_t>(maxLength);
    // The cap of INT32_MAX - 1 leaves room for the terminator, as SetNarrowText computes length +
    // 1 in 32 bits.
    SetNarrowText(text, static_cast<int32_t>(std::min<size_t>(n, INT32_MAX - 1)));
}

EngineString::EngineString(const EngineString& other) {
    InitEmpty();
    Assign(other);
    // Assign keeps wide text wide, so a copy may end up narrow where its source is wide, if every
    // unit is at most 255. Plain assignment does not take this step.
    NarrowIfPossible();
}

EngineString::EngineString(EngineString&& other) noexcept {
    InitEmpty();
    TakeFrom(other);
}

EngineString::~EngineString() { Clear(); }

EngineString& EngineString::operator=(const EngineString& other) {
    Assign(other);
    return *this;
}

EngineString& EngineString::operator=(EngineString&& other) noexcept {
    if (this != &other) {
        // TakeFrom overwrites the pointers without freeing them, so the old blocks have to go
        // first. The self check above keeps this from destroying the text about to be moved.
        Clear();
        TakeFrom(other);
    }
    return *this;
}

// Moves other's text here (this is empty); a heap block changes owner, the
// inline buffer is copied because it belongs to the object.
void EngineString::TakeFrom(EngineString& other) {
    std::memcpy(inline_, other.inline_, sizeof inline_);
    capacity_ = other.capacity_;
    narrow_ = other.IsInlineBuffer() ? inline_ : other.narrow_;
    wide_ = other.wide_;
    length_ = other.length_;
    wideFlag_ = other.wideFlag_;
    hash_ = other.hash_;
    // Resetting other without freeing leaves each heap block with one owner. Calling Clear here
    // would free the blocks just taken.
    other.InitEmpty();
}

EngineString EngineString::FromChars(const char* text, int32_t maxLength) {
    return EngineString(text, maxLength);
}

EngineString EngineString::FromWide(const char16_t* text, int32_t maxLength) {
    EngineString s;
    if (!text)
        return s;
    size_t n = wide_strlen(text);
    if (maxLength > 0 && n > static_cast<size_t>(maxLength))
        n = static_cast<size_t>(maxLength);
    s.SetWideText(text, static_cast<int32_t>(std::min<size_t>(n, INT32_MAX - 1)));
    s.NarrowIfPossible();
    return s;
}

EngineString EngineString::FromChar(char ch) {
    char text[2] = {ch, 0};
    EngineString s;
    // A zero character gives an empty string of length 0, though one with an inline buffer.
    s.SetNarrowText(text, ch ? 1 : 0);
    return s;
}

EngineString EngineString::FromString(const EngineString& other) { return EngineString(other); }

EngineString EngineString::FromInteger(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return EngineString(text);
}

// Integral values print as integers, zero-padded to the width, the minus sign
// counting within it; others through %g. Values beyond 32 bits are clamped.
EngineString EngineString::FromNumber(double value, int32_t width) {
    // The bound also keeps the buffer size below small, at most 1024 + 64 bytes. A negative width
    // becomes 0, meaning no padding.
    width = std::clamp(width, 0, kMaxNumberWidth);
    // For an infinity or a NaN the difference is NaN and the test fails, so such values take the
    // %g path and never reach the integer cast.
    bool integral = std::fabs(value - std::floor(value)) <= 1e-9;
    bool negative = value < 0;
    // The minus sign is printed separately, so the digits get one column less: -5 at width 3 pads
    // 5 to two digits and gives "-05".
    int minusWidth = std::max(0, width - 1);
    char small[64];
    // The 64 spare bytes hold the sign, the digits and the terminator. With this sum only width 0
    // fits the stack buffer; any padded number uses a heap block.
    size_t size = static_cast<size_t>(width) + 64;
    char* text = size <= sizeof small ? small : static_cast<char*>(engine_require(engine_malloc(size)));
    if (integral) {
        double clamped = std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX));
        // The 64-bit type lets -i below represent the negation of INT32_MIN, which 32 bits cannot
        // hold.
        int64_t i = static_cast<int64_t>(clamped);
        if (i >= 0)
            std::snprintf(text, size, "%0*lld", width, static_cast<long long>(i));
        else
            std::snprintf(text, size, "-%0*lld", minusWidth, static_cast<long long>(-i));
    } else if (!negative) {
        std::snprintf(text, size, "%0*g", width, value);
    } else {
        std::snprintf(text, size, "-%0*g", minusWidth, -value);
    }
    EngineString s(text);
    if (text != small)
        engine_free(text);
    return s;
}

// ---------------------------------------------------------------------------
// Buffers

void EngineString::FreeWide() {
    if (wide_)
        engine_free(wide_);
    wide_ = nullptr;
}

// The inline buffer belongs to the object and is only let go, its bytes left as they were. Whoever
// reserves it again has to clear it.
void EngineString::FreeNarrow() const {
    if (narrow_ && !IsInlineBuffer())
        engine_free(narrow_);
    narrow_ = nullptr;
    capacity_ = 0;
}

// Needs a buffer of at least 32 bytes, which is why the writers here reserve max(kInlineSize,
// length + 1).
void EngineString::ClearBufferHead() const {
    if (narrow_)
        std::memset(narrow_, 0, kInlineSize);
}

// Heap buffers never move back inline and never shrink; texts of 32
// characters or more get a block of exactly the size asked for. NULL, with
// the string unchanged, when the block cannot be had.
char* EngineString::TryReserveNarrow(int32_t size) const {
    // Capacity is 0 while there is no buffer. A buffer that is large enough is returned with its
    // contents untouched.
    if (narrow_ && capacity_ >= size)
        return narrow_;
    if (size > kInlineSize) {
        char* block;
        if (IsInlineBuffer()) {
            block = static_cast<char*>(engine_malloc(static_cast<size_t>(size)));
            if (!block)
                return nullptr;
            // Copying all 32 bytes brings along both the text and the zeros behind it, which
            // Equals relies on.
            std::memcpy(block, inline_, kInlineSize);
        } else {
            block = static_cast<char*>(engine_realloc(narrow_, static_cast<size_t>(size)));
            if (!block)
                return nullptr;
        }
        // The fields change only once the block is in hand, so a failed request leaves the old
        // buffer and capacity valid.
        narrow_ = block;
        capacity_ = size;
    } else {
        narrow_ = inline_;
        capacity_ = kInlineSize;
    }
    return narrow_;
}

char* EngineString::ReserveNarrow(int32_t size) const {
    return static_cast<char*>(engine_require(TryReserveNarrow(size)));
}

void EngineString::SetNarrowText(const char* text, int32_t length) {
    // The source may be part of this string's own buffer.
    char* aside = nullptr;
    if (narrow_ && text >= narrow_ && text < narrow_ + capacity_) {
        // Clearing the head or moving the block would destroy the source before it is copied.
        // Assigning from two characters into "abcdef", for example, would read zeros instead of
        // "cdef".
        aside = static_cast<char*>(engine_require(engine_malloc(static_cast<size_t>(length) + 1)));
        std::memcpy(aside, text, static_cast<size_t>(length));
        text = aside;
    }
    FreeWide();
    wideFlag_ = 0;
    // The extra byte is for the terminator: 31 characters ask for 32 bytes and can stay inline,
    // while 32 characters ask for 33 and need the heap.
    ReserveNarrow(std::max(kInlineSize, length + 1));
    ClearBufferHead();
    std::memcpy(narrow_, text, static_cast<size_t>(length));
    narrow_[length] = 0;
    length_ = length;
    if (aside)
        engine_free(aside);
    UpdateHash();
}

// Wide text without its narrow cache; the caller decides about narrowing.
void EngineString::SetWideText(const char16_t* text, int32_t length) {
    // The new block is filled before the old ones are freed, so text may point into this string's
    // own wide buffer.
    auto* block = static_cast<char16_t*>(
        engine_require(engine_malloc((static_cast<size_t>(length) + 1) * sizeof(char16_t))));
    std::memcpy(block, text, static_cast<size_t>(length) * sizeof(char16_t));
    block[length] = 0;
    FreeWide();
    FreeNarrow();
    wide_ = block;
    length_ = length;
    wideFlag_ = 1;
    UpdateHash();
}

// ---------------------------------------------------------------------------
// Assignment and change

void EngineString::Clear() {
    FreeWide();
    FreeNarrow();
    std::memset(inline_, 0, sizeof inline_);
    length_ = 0;
    wideFlag_ = 0;
    hash_ = 0;
}

void EngineString::AssignChars(const char* text) {
    if (!text) {
        Clear();
        return;
    }
    // The pointer is the string's own narrow text, so there is nothing to do. For a wide string
    // the same pointer is the lossy cache, and assigning it really does change the text.
    if (text == narrow_ && !IsWide())
        return;
    SetNarrowText(text, static_cast<int32_t>(std::min<size_t>(std::strlen(text), INT32_MAX - 1)));
}

void EngineString::Assign(const EngineString& other) {
    if (&other == this)
        return;
    // Wide text is copied as it stands, even if it would fit in 8 bits; callers that want it
    // narrow call NarrowIfPossible afterwards.
    if (other.IsWide() && other.wide_) {
        SetWideText(other.wide_, other.length_);
        return;
    }
    if (!other.narrow_ || other.length_ == 0) {
        Clear();
        return;
    }
    SetNarrowText(other.narrow_, other.length_);
}

void EngineString::Append(const EngineString& other) {
    if (&other == this) {
        // Growing the buffer may move it and free the block being read, so the text is taken from
        // a separate copy.
        EngineString copy(other);
        Append(copy);
        return;
    }
    if (other.length_ == 0)
        return;
    if (!IsWide() && !other.IsWide()) {
        if (!other.narrow_)
            return;
        int32_t sum = length_ + other.length_;
        // A newly reserved buffer holds arbitrary bytes and needs its head zeroed. An existing one
        // holds the text to be extended and must not be cleared.
        bool hadBuffer = narrow_ != nullptr;
        // Lengths 20 and 15 ask for 36 bytes, so the inline text moves to the heap and keeps its
        // first 20 characters.
        ReserveNarrow(std::max(kInlineSize, sum + 1));
        if (!hadBuffer)
            ClearBufferHead();
        std::memcpy(narrow_ + length_, other.narrow_, static_cast<size_t>(other.length_));
        narrow_[sum] = 0;
        length_ = sum;
        FreeWide();
        UpdateHash();
        return;
    }
    if (!IsWide()) {
        // Wide onto narrow: an empty string takes the wide text as it is.
        if (!narrow_ || length_ == 0) {
            SetWideText(other.wide_, other.length_);
            return;
        }
        // From here on this string is wide, so the code below can extend wide_ whichever form it
        // started in.
        MakeWide();
    }
    const char16_t* tail = other.wide_;
    // The other string is const and stays narrow; a temporary holds its widened units until they
    // have been copied.
    EngineString widened;
    if (!other.IsWide()) {
        widened.Assign(other);
        widened.MakeWide();
        tail = widened.wide_;
    }
    int32_t sum = length_ + other.length_;
    wide_ = static_cast<char16_t*>(
        engine_require(engine_realloc(wide_, (static_cast<size_t>(sum) + 1) * sizeof(char16_t))));
    std::memcpy(wide_ + length_, tail, static_cast<size_t>(other.length_) * sizeof(char16_t));
    wide_[sum] = 0;
    length_ = sum;
    // The narrow cache still shows the text before the append. GetChars builds a new one when
    // asked.
    FreeNarrow();
    UpdateHash();
}

// A zero character appends nothing, since FromChar turns it into an empty string.
void EngineString::AppendChar(char ch) { Append(FromChar(ch)); }

// Only ASCII letters are upper case here, for narrow and wide text alike, so
// the result does not depend on the locale.
void EngineString::ToLower() {
    if (IsWide()) {
        for (int32_t i = 0; i < length_; ++i)
            if (IsAsciiUpper(wide_[i]))
                wide_[i] = static_cast<char16_t>(wide_[i] + 32);
        // The cache was made from the old letters and would keep showing upper case.
        FreeNarrow();
    } else if (narrow_) {
        for (int32_t i = 0; i < length_; ++i)
            if (IsAsciiUpper(static_cast<uint8_t>(narrow_[i])))
                narrow_[i] = static_cast<char>(narrow_[i] + 32);
    }
    UpdateHash();
}

// Strips tabs, line feeds, carriage returns and spaces from the end but always keeps the first
// character: "ab \n" becomes "ab", while a string of blanks alone shrinks to one blank.
void EngineString::TrimRight() {
    auto blank = [](uint32_t ch) { return ch == 9 || ch == 10 || ch == 13 || ch == 32; };
    int32_t n = length_;
    if (IsWide()) {
        while (n > 1 && blank(wide_[n - 1]))
            --n;
        if (n != length_) {
            wide_ = static_cast<char16_t*>(
                engine_require(engine_realloc(wide_, (static_cast<size_t>(n) + 1) * sizeof(char16_t))));
            wide_[n] = 0;
        }
        FreeNarrow();
    } else if (narrow_) {
        while (n > 1 && blank(static_cast<uint8_t>(narrow_[n - 1])))
            --n;
        // Zeroing the whole cut tail, not just the terminator's place, keeps the first 32 bytes
        // comparable in Equals.
        std::memset(narrow_ + n, 0, static_cast<size_t>(length_ - n));
    }
    length_ = n;
    UpdateHash();
}

// The narrow buffer stays behind as the cache. The hash needs no update, because narrow bytes are
// hashed in the same widened form. Without a narrow buffer the string remains narrow.
void EngineString::MakeWide() {
    if (!narrow_)
        return;
    auto* block = static_cast<char16_t*>(
        engine_require(engine_malloc((static_cast<size_t>(length_) + 1) * sizeof(char16_t))));
    for (int32_t i = 0; i < length_; ++i)
        block[i] = widen_char(narrow_[i]);
    block[length_] = 0;
    FreeWide();
    wide_ = block;
    wideFlag_ = 1;
}

// Only the cache is built; wide_ and the wide flag keep the real text. A unit such as 0x20AC is
// cut to the byte 0xAC.
void EngineString::MakeNarrow() const {
    if (!wide_)
        return;
    ReserveNarrow(std::max(kInlineSize, length_ + 1));
    ClearBufferHead();
    for (int32_t i = 0; i < length_; ++i)
        narrow_[i] = static_cast<char>(wide_[i] & 0xFF);
    narrow_[length_] = 0;
}

// Returns true when the string has to stay wide, false when it is narrow afterwards. The limit is
// the raw unit value: 0x00E9 fits, but 0xFFE9, the widened form of the byte 0xE9, does not.
bool EngineString::NarrowIfPossible() {
    if (!wide_) {
        if (wideFlag_ != 0)
            wideFlag_ = 0;
        return false;
    }
    for (int32_t i = 0; i < length_; ++i)
        if (wide_[i] > 255) {
            wideFlag_ = 1;
            return true;
        }
    FreeNarrow();
    // MakeNarrow reads wide_, so the wide block can be freed only after it.
    MakeNarrow();
    FreeWide();
    wideFlag_ = 0;
    // Narrowing can change the hash: the unit 0x00E9 becomes the byte 0xE9, which hashes as
    // 0xFFE9.
    UpdateHash();
    return false;
}

void EngineString::UpdateHash() {
    // Zero stands for "not cached", and GetHash then computes the value on each call. Everything
    // that changes the text has to come through here, or Equals may reject equal strings by a
    // stale hash.
    hash_ = (length_ > 0 && length_ < kHashedChars) ? ComputeHash() : 0;
}

// ---------------------------------------------------------------------------
// Queries

const char* EngineString::GetChars() const {
    // The cache is built once and reused until a change frees it. The returned pointer belongs to
    // the string and may dangle after the next change.
    if (IsWide() && wide_ && !narrow_)
        MakeNarrow();
    return narrow_ ? narrow_ : kEmptyText;
}

// Wide strings hash their 16-bit characters, narrow ones their bytes
// sign-extended to 16 bits, so a text hashes alike in both forms; the lossy
// narrow cache of a wide string never enters the hash.
uint32_t EngineString::ComputeHash() const {
    uint32_t h = 0;
    int32_t n = std::min(length_, kHashedChars);
    if (IsWide() && wide_) {
        for (int32_t i = 0; i < n; ++i)
            h = (h << 1) | wide_[i];
    } else if (narrow_) {
        for (int32_t i = 0; i < n; ++i)
            h = (h << 1) | widen_char(narrow_[i]);
    }
    return h;
}

uint32_t EngineString::GetHash() const { return hash_ ? hash_ : ComputeHash(); }

uint32_t EngineString::HashChars(const char* text) {
    uint32_t h = 0;
    if (!text)
        return 0;
    // Has to give the same value as ComputeHash does for equal narrow text. For "ab" that is (97
    // << 1) | 98 = 226.
    for (int32_t i = 0; i < kHashedChars && text[i]; ++i)
        h = (h << 1) | widen_char(text[i]);
    return h;
}

// An empty string contains nothing, not even "", while any other string finds "" at 0. The search
// ends at the first zero character of the text, even if Length() goes further.
int32_t EngineString::FindChars(const char* text) const {
    if (!text || length_ == 0)
        return -1;
    if (IsWide()) {
        const char16_t* hit = wide_strstr_narrow(wide_, text);
        return hit ? static_cast<int32_t>(hit - wide_) : -1;
    }
    if (!narrow_)
        return -1;
    const char* hit = std::strstr(narrow_, text);
    return hit ? static_cast<int32_t>(hit - narrow_) : -1;
}

int32_t EngineString::FindChar(char ch) const {
    // The wanted character is widened as stored bytes are, so the byte 0xE9 matches the unit
    // 0xFFE9 in wide text. Unlike FindChars, the scan covers the full length, past zero
    // characters.
    char16_t wanted = widen_char(ch);
    for (int32_t i = 0; i < length_; ++i) {
        char16_t c = IsWide() ? wide_[i] : widen_char(narrow_[i]);
        if (c == wanted)
            return i;
    }
    return -1;
}

EngineString EngineString::Substring(int32_t start, int32_t count) const {
    EngineString s;
    if (start < 0)
        start = 0;
    if (start >= length_)
        return s;
    int32_t left = length_ - start;
    // A count of zero or less means the rest of the string. For "hello" with start 3 and count 10,
    // left is 2 and the result is "lo".
    if (count <= 0 || count > left)
        count = left;
    if (IsWide()) {
        s.SetWideText(wide_ + start, count);
        // The piece may lack the characters that made the whole string wide, in which case it
        // becomes narrow.
        s.NarrowIfPossible();
    } else {
        s.SetNarrowText(narrow_ + start, count);
    }
    return s;
}

EngineString EngineString::GetFileName() const {
    const char* text = GetChars();
    // A slash counts only when there is no backslash at all, so "a\b/c" gives "b/c".
    const char* sep = std::strrchr(text, '\\');
    if (!sep)
        sep = std::strrchr(text, '/');
    // The narrow form has one byte per character, so an offset in it is also valid in wide text. A
    // separator at the very end makes start equal the length, and Substring returns an empty
    // string.
    int32_t start = sep ? static_cast<int32_t>(sep - text) + 1 : 0;
    return Substring(start, 0);
}

EngineString EngineString::PlusChars(const char* text) const {
    EngineString s(*this);
    s.Append(EngineString(text));
    return s;
}

EngineString EngineString::PlusChar(char ch) const {
    EngineString s(*this);
    s.AppendChar(ch);
    return s;
}

bool EngineString::Equals(const EngineString& other) const {
    // Fast path only between two narrow strings of one length: the narrow
    // cache of a wide string is lossy, and a stored text may hold a 0 byte.
    if (!IsWide() && !other.IsWide() && narrow_ && other.narrow_ && length_ <= kInlineSize &&
        length_ == other.length_)
        return std::memcmp(narrow_, other.narrow_, kInlineSize) == 0;
    if (length_ != other.length_)
        return false;
    // Two empty strings are equal even if only one of them has a buffer.
    if (length_ == 0)
        return true;
    // Different hashes prove different texts, but only when both are cached; equal hashes prove
    // nothing, so the characters are still compared.
    if (hash_ && other.hash_ && hash_ != other.hash_)
        return false;
    if (IsWide() == other.IsWide()) {
        if (IsWide())
            return std::memcmp(wide_, other.wide_, static_cast<size_t>(length_) * sizeof(char16_t)) == 0;
        if (!narrow_ || !other.narrow_)
            return narrow_ == other.narrow_;
        return std::memcmp(narrow_, other.narrow_, static_cast<size_t>(length_)) == 0;
    }
    // With one string of each form, the narrow one is widened unit by unit: the byte 0xE9 equals
    // 0xFFE9 and not 0x00E9.
    const EngineString& w = IsWide() ? *this : other;
    const EngineString& n = IsWide() ? other : *this;
    if (!n.narrow_ || !w.wide_)
        return false;
    for (int32_t i = 0; i < length_; ++i)
        if (w.wide_[i] != widen_char(n.narrow_[i]))
            return false;
    return true;
}

bool EngineString::EqualsChars(const char* text) const {
    // A cheap rejection on the first character. It also holds for an empty string with a buffer,
    // whose first byte is 0 and so differs from any non-empty text.
    if (!IsWide() && narrow_ && text && narrow_[0] != text[0])
        return false;
    return EqualsNarrowChars(text);
}

// An empty string equals NULL and "" alike, whether or not it has a buffer.
bool EngineString::EqualsNarrowChars(const char* text) const {
    if (!text || length_ == 0)
        return length_ == 0 && (!text || text[0] == 0);
    if (IsWide())
        return wide_ && wide_strcmp_narrow(wide_, text) == 0;
    return narrow_ && std::strcmp(narrow_, text) == 0;
}

// A narrow string never equals wide text here, even when the characters are the same.
bool EngineString::EqualsWide(const char16_t* text) const {
    if (!IsWide())
        return false;
    if (!wide_ || !text)
        return !wide_ && !text;
    return wide_strcmp(wide_, text) == 0;
}

// ---------------------------------------------------------------------------
// UTF-16 helpers

size_t wide_strlen(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

const char16_t* wide_strstr(const char16_t* haystack, const char16_t* needle) {
    if (!needle[0])
        return haystack;
    size_t hn = wide_strlen(haystack), nn = wide_strlen(needle);
    // The check nn <= hn must come before the subtraction, which is unsigned: with hn 3 and nn 5
    // it would wrap to a huge bound.
    for (size_t i = 0; nn <= hn && i <= hn - nn; ++i)
        if (std::memcmp(haystack + i, needle, nn * sizeof(char16_t)) == 0)
            return haystack + i;
    return nullptr;
}

namespace {

// The two overloads let FindWideUnits compare either mix of narrow and wide text in the same
// 16-bit units.
char16_t WideUnit(char ch) { return widen_char(ch); }
char16_t WideUnit(char16_t ch) { return ch; }

// The first place in haystack where needle starts, comparing wide units; the
// end of haystack stops a match too, as no character of needle widens to 0.
template <typename H, typename N>
const H* FindWideUnits(const H* haystack, const N* needle) {
    if (!needle[0])
        return haystack;
    for (const H* h = haystack; *h; ++h) {
        size_t k = 0;
        while (needle[k] && WideUnit(h[k]) == WideUnit(needle[k]))
            ++k;
        if (!needle[k])
            return h;
    }
    return nullptr;
}

}  // namespace

const char16_t* wide_strstr_narrow(const char16_t* haystack, const char* needle) {
    return FindWideUnits(haystack, needle);
}

const char* narrow_strstr_wide(const char* haystack, const char16_t* needle) {
    return FindWideUnits(haystack, needle);
}

int wide_strcmp(const char16_t* a, const char16_t* b) {
    // The loop needs to test only a for the end: if b ends first, its 0 differs from *a and stops
    // it. The result is negative, zero or positive by unsigned unit value.
    while (*a && *a == *b)
        ++a, ++b;
    return static_cast<int>(*a) - static_cast<int>(*b);
}

int wide_strcmp_narrow(const char16_t* a, const char* b) {
    // Bytes from 0x80 up widen to 0xFF80 and above, so in this order they come after ASCII: 0xE9
    // counts as 65513.
    while (*a && *a == widen_char(*b))
        ++a, ++b;
    return static_cast<int>(*a) - static_cast<int>(widen_char(*b));
}
