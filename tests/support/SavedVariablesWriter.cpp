// Saved variable files from the format; the CRC is zlib's and the string
// scrambling the support writer's own.
#include "support/SavedVariablesWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "support/StoredStringWriter.h"

namespace {

// Turns SavedRecord lists into the bytes of a saved variable file and reads such bytes back. The
// writer appends header, records and tail to one vector and fills in the CRC last, since it covers
// all that follows it. The parser checks the CRC first, then pulls fields through a bounds-checked
// Cursor and returns nothing at the first mismatch. The string form chosen here for writing has to
// agree with what Cursor::Text undoes.
StoredStringOptions SavedStringForm()
{
    StoredStringOptions o;
    o.length = StoredStringOptions::Length::Long;
    o.chars = StoredStringOptions::Chars::FlaggedNarrow;
    o.scrambled = true;
    o.terminator = true;
    return o;
}

// Refers to the caller's bytes without copying, so the vector must outlive the cursor. A failed
// read does not rewind what was already taken.
class Cursor {
public:
    explicit Cursor(const std::vector<uint8_t>& b) : bytes_(b) {}
    bool Take(size_t n, const uint8_t*& p)
    {
        // at_ never passes the size, so this subtraction cannot wrap, whereas at_ + n could for a
        // huge n.
        if (n > bytes_.size() - at_)
            return false;
        p = bytes_.data() + at_;
        at_ += n;
        return true;
    }
    bool U8(uint8_t& v)
    {
        const uint8_t* p;
        if (!Take(1, p))
            return false;
        v = *p;
        return true;
    }
    bool U16(uint16_t& v)
    {
        const uint8_t* p;
        if (!Take(2, p))
            return false;
        v = static_cast<uint16_t>(p[0] | p[1] << 8);
        return true;
    }
    bool U32(uint32_t& v)
    {
        const uint8_t* p;
        if (!Take(4, p))
            return false;
        // The top byte is widened to unsigned first; shifted as an int, 0x80 or more would reach
        // the sign bit.
        v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        return true;
    }
    // A narrow stored string in the saved form; the chained XOR undone.
    bool Text(std::string& out)
    {
        uint16_t shortLength;
        uint32_t n;
        if (!U16(shortLength))
            return false;
        n = shortLength;
        if (shortLength == 0xFFFF && !U32(n))
            return false;
        out.clear();
        // An empty string has no flag byte, so nothing more may be consumed.
        if (n == 0)
            return true;
        uint8_t flag;
        const uint8_t* p;
        if (!U8(flag) || flag != 0 || !Take(n, p))
            return false;
        std::vector<uint8_t> units(p, p + n);
        // The terminator is stored as a plain zero outside the XOR chain, so it goes before
        // decoding.
        if (units.back() == 0)
            units.pop_back();
        // Each character is XORed with the stored byte before it, the first with 0xA7: "AB" is
        // stored as E6 A4, and E6 ^ A7 = 41, A4 ^ E6 = 42.
        uint8_t previous = 0xA7;
        for (uint8_t u : units) {
            out.push_back(static_cast<char>(u ^ previous));
            previous = u;
        }
        return true;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

} // namespace

std::vector<uint8_t> WriteSavedVariables(const std::vector<SavedRecord>& records, const SavedFileOptions& o)
{
    std::vector<uint8_t> out;
    StoredStringWriter w(out);
    w.PutU32(o.format);
    // Holds the place of the CRC at offsets 4 to 7 until the rest is written.
    w.PutU32(0);
    w.PutU16(o.countOverride.value_or(static_cast<uint16_t>(records.size())));
    for (const SavedRecord& r : records) {
        w.WriteNarrow(r.name, SavedStringForm());
        w.PutU8(r.type);
        w.PutU32(r.count);
        w.PutU32(r.size);
        w.WriteNarrow(r.group, SavedStringForm());
        w.PutU32(r.dataLengthOverride.value_or(static_cast<uint32_t>(r.data.size())));
        // Goes past w straight into out, so the order holds only while w appends to out at once.
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    out.insert(out.end(), o.tail.begin(), o.tail.end());
    uint32_t crc = o.crcOverride.value_or(
        static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), out.data() + 8, static_cast<uInt>(out.size() - 8))));
    for (int i = 0; i < 4; i++)
        out[4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return out;
}

std::optional<std::vector<SavedRecord>> ParseSavedVariables(const std::vector<uint8_t>& bytes)
{
    Cursor c(bytes);
    uint32_t format, check;
    uint16_t count;
    if (!c.U32(format) || format != 55 || !c.U32(check) || !c.U16(count))
        return std::nullopt;
    // The ten header bytes were read by now, so size() - 8 cannot wrap.
    if (check != static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), bytes.data() + 8,
                                             static_cast<uInt>(bytes.size() - 8))))
        return std::nullopt;
    std::vector<SavedRecord> records;
    for (uint16_t i = 0; i < count; i++) {
        SavedRecord r;
        uint32_t length;
        const uint8_t* p;
        // The data length must repeat the size field, so a record written with a differing
        // override is refused here.
        if (!c.Text(r.name) || !c.U8(r.type) || !c.U32(r.count) || !c.U32(r.size) || !c.Text(r.group) ||
            !c.U32(length) || length != r.size || !c.Take(length, p))
            return std::nullopt;
        r.data.assign(p, p + length);
        records.push_back(std::move(r));
    }
    // A tail is covered by the CRC, so only this test catches it.
    if (!c.AtEnd())
        return std::nullopt;
    return records;
}

SavedRecord SavedLong(const std::string& name, const std::string& group, std::vector<int32_t> values, uint32_t count)
{
    // A count of 0 means a single value, which still occupies one element.
    SavedRecord r{name, 0, count, 4 * static_cast<uint32_t>(count ? count : 1), group, {}, {}};
    // Pads with zeros or cuts to the count: {7} with count 3 gives 7, 0, 0 in 12 bytes.
    values.resize(count ? count : 1);
    for (int32_t v : values)
        for (int i = 0; i < 4; i++)
            r.data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return r;
}

SavedRecord SavedDouble(const std::string& name, const std::string& group, std::vector<double> values,
                        uint32_t count)
{
    SavedRecord r{name, 1, count, 8 * static_cast<uint32_t>(count ? count : 1), group, {}, {}};
    values.resize(count ? count : 1);
    for (double v : values) {
        uint64_t bits;
        // Copies the bit pattern so that it can be shifted out low byte first on any host; 1.0
        // ends in F0 3F.
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; i++)
            r.data.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return r;
}

SavedRecord SavedText(const std::string& name, const std::string& group, const std::string& text)
{
    SavedRecord r{name, 2, 0, 256, group, std::vector<uint8_t>(256, 0), {}};
    // At most 255 characters are copied, so the last of the 256 bytes stays zero.
    std::memcpy(r.data.data(), text.data(), std::min<size_t>(text.size(), 255));
    return r;
}
