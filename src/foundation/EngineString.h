// EngineString: the engine's string of names and texts, and the key of every
// name-keyed map. Narrow (8-bit) text lives in a 32-byte buffer inside the
// object while it is shorter than 32 characters, on the heap otherwise; the
// text is UTF-16 only while some character does not fit in 8 bits. Narrow
// characters are signed bytes: 0xE9 widens to 0xFFE9 and a wide character
// narrows to its low byte. The first 32 bytes of the narrow buffer are zero
// behind the terminator, so two short narrow names compare as 32 bytes, and
// the hash ((h << 1) | c over the first 32 characters) is cached for texts of
// 1 to 31 characters. The hash is weak but fixes the iteration order of every
// name-keyed map, which scripts can see; it must stay exactly as it is.
#pragma once
#include <cstddef>
#include <cstdint>

class ByteReader;
// Asked between the pieces of a long read: true when the reader must give up
// (a stop was requested).
using StopProbe = bool (*)();
class ByteWriter;

class EngineString {
public:
    static constexpr int32_t kInlineSize = 32;
    static constexpr int32_t kHashedChars = 32;

    EngineString();
    explicit EngineString(const char* text, int32_t maxLength = 0);
    EngineString(const EngineString& other);
    EngineString(EngineString&& other) noexcept;
    virtual ~EngineString();
    EngineString& operator=(const EngineString& other);
    EngineString& operator=(EngineString&& other) noexcept;

    // Construction in the forms the engine names.
    static EngineString FromChars(const char* text, int32_t maxLength = 0);
    static EngineString FromWide(const char16_t* text, int32_t maxLength = 0);
    static EngineString FromChar(char ch);
    static EngineString FromString(const EngineString& other);
    static EngineString FromInteger(int32_t value);
    static EngineString FromNumber(double value, int32_t width);

    // Assignment and change.
    void AssignChars(const char* text);
    void Assign(const EngineString& other);
    void Append(const EngineString& other);
    void AppendChar(char ch);
    void ToLower();
    void TrimRight();
    void Clear();
    void MakeWide();
    bool NarrowIfPossible();
    void UpdateHash();

    // Queries.
    const char* GetChars() const;
    const char16_t* GetWide() const { return wide_; }
    int32_t Length() const { return length_; }
    bool IsWide() const { return wideFlag_ == 1; }
    bool IsEmpty() const { return length_ == 0; }
    uint32_t GetHash() const;
    static uint32_t HashChars(const char* text);
    int32_t FindChars(const char* text) const;
    int32_t FindChar(char ch) const;
    EngineString Substring(int32_t start, int32_t count) const;
    EngineString GetFileName() const;
    EngineString PlusChars(const char* text) const;
    EngineString PlusChar(char ch) const;
    bool Equals(const EngineString& other) const;
    bool EqualsChars(const char* text) const;
    bool EqualsNarrowChars(const char* text) const;
    bool EqualsWide(const char16_t* text) const;
    bool operator==(const EngineString& other) const { return Equals(other); }

    // Stored form of game files, vaults and saved variables (StoredString.cpp).
    // Read returns false, leaving the string empty, when the stream ends early,
    // a length exceeds the bytes left, or the storage cannot be had. Given a
    // probe, it reads a long text in pieces and also fails when the probe,
    // asked between them, says stop.
    bool Read(ByteReader& in, bool force, StopProbe stopped = nullptr);
    bool Write(ByteWriter& out) const;
    void Scramble();
    void Unscramble(bool narrow);

private:
    // The narrow buffer. Const readers build the lossy narrow cache of a wide
    // string on demand, so these work on the mutable buffer fields.
    void MakeNarrow() const;
    void FreeNarrow() const;
    void ClearBufferHead() const;
    char* ReserveNarrow(int32_t size) const;
    char* TryReserveNarrow(int32_t size) const;

    void InitEmpty();
    void TakeFrom(EngineString& other);
    void FreeWide();
    bool NarrowInPieces(StopProbe stopped);
    void SetNarrowText(const char* text, int32_t length);
    void SetWideText(const char16_t* text, int32_t length);
    uint32_t ComputeHash() const;
    bool HasNarrowBuffer() const { return narrow_ != nullptr; }
    bool IsInlineBuffer() const { return narrow_ == inline_; }

    // The narrow buffer doubles as the lossy cache of a wide string, which
    // const readers build on demand; hence mutable.
    mutable char inline_[kInlineSize];
    mutable int32_t capacity_;
    mutable char* narrow_;
    char16_t* wide_;
    int32_t length_;
    int32_t wideFlag_;
    uint32_t hash_;
};

// UTF-16 helpers shared with the script binding. Narrow characters compare as
// signed bytes widened to 16 bits.
size_t wide_strlen(const char16_t* text);
const char16_t* wide_strstr(const char16_t* haystack, const char16_t* needle);
const char16_t* wide_strstr_narrow(const char16_t* haystack, const char* needle);
const char* narrow_strstr_wide(const char* haystack, const char16_t* needle);
int wide_strcmp(const char16_t* a, const char16_t* b);
int wide_strcmp_narrow(const char16_t* a, const char* b);

// A narrow character as the engine widens it (sign extension to 16 bits).
inline char16_t widen_char(char ch) {
    return static_cast<char16_t>(static_cast<int16_t>(static_cast<int8_t>(ch)));
}
