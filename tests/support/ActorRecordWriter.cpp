// Actor and sequence records, written in the order of the record's fields.
#include "support/ActorRecordWriter.h"

namespace {

// The cast to unsigned keeps the two's complement bits, so -1 goes out as 0xFFFFFFFF.
void AppendI32(std::vector<uint8_t>& out, int32_t v) { AppendU32(out, static_cast<uint32_t>(v)); }
void AppendI16(std::vector<uint8_t>& out, int16_t v) { AppendU16(out, static_cast<uint16_t>(v)); }

} // namespace

// Strings go through GameStrings, which also supplies the version that decides on the rate.
std::vector<uint8_t> WriteSequenceRecord(const SequenceRecordDesc& s, const GameStrings& strings)
{
    std::vector<uint8_t> out;
    strings.Text(out, s.source);
    strings.Text(out, s.name);
    // The override makes the stated count differ from the frames that follow: three frames with an
    // override of 5 give a count of 5 and then three values. Without it the size is cut to 16
    // bits, so a list must stay within 65535 frames.
    AppendU16(out, s.frameCountOverride.value_or(static_cast<uint16_t>(s.frames.size())));
    for (uint16_t f : s.frames)
        AppendU16(out, f);
    if (strings.version() >= 8)
        AppendU16(out, s.rate);
    return out;
}

std::vector<uint8_t> WriteTileMatrixRecord(const TileMatrixDesc& m, const GameStrings& strings)
{
    std::vector<uint8_t> out;
    strings.Text(out, m.name);
    // The seven reserved values are written one by one as they stand in the descriptor, and have
    // no count in front of them.
    for (int32_t r : m.reserved)
        AppendI32(out, r);
    AppendI32(out, static_cast<int32_t>(m.names.size()));
    for (const std::string& n : m.names)
        strings.Text(out, n);
    AppendI32(out, static_cast<int32_t>(m.tiles.size()));
    for (const TileDesc& t : m.tiles) {
        AppendI32(out, t.key);
        // The index is written as given and not checked against the number of names above.
        AppendU16(out, t.nameIndex);
        AppendU8(out, t.frame);
        AppendI32(out, t.x);
        AppendI32(out, t.y);
    }
    // This closing zero is fixed; no field of the descriptor sets it.
    AppendU8(out, 0);
    return out;
}

std::vector<uint8_t> WriteActorRecord(const ActorRecordDesc& a, const GameStrings& strings)
{
    const uint32_t v = strings.version();
    std::vector<uint8_t> out;
    strings.Text(out, a.name);
    strings.Text(out, a.parent);
    if (v >= 14) {
        AppendU16(out, a.type);
        // A record of another type goes straight from its type to the animation count.
        if (a.type == 1 || a.type == 4 || a.type == 5) {
            AppendI32(out, a.width);
            AppendI32(out, a.height);
        }
        // The pixel block has a width and height of its own, separate from the actor's just above.
        // The packed bytes are copied as the caller made them, after their length.
        if (a.type == 1 && v >= 22) {
            AppendU32(out, a.pixels.flags);
            AppendU32(out, a.pixels.width);
            AppendU32(out, a.pixels.height);
            AppendU32(out, static_cast<uint32_t>(a.pixels.packed.size()));
            out.insert(out.end(), a.pixels.packed.begin(), a.pixels.packed.end());
        }
    }
    // As with frames, an override changes only the number stated; the loop below still writes the
    // entries that exist.
    AppendU16(out, a.animationCountOverride.value_or(static_cast<uint16_t>(a.animations.size())));
    for (const AnimationEntryDesc& e : a.animations) {
        if (v >= 3)
            AppendU8(out, e.sequence ? 1 : 0);
        if (e.sequence) {
            // The nested record goes in without a length of its own, so its frame count and the
            // version are what mark where it ends.
            std::vector<uint8_t> seq = WriteSequenceRecord(e.seq, strings);
            out.insert(out.end(), seq.begin(), seq.end());
        } else if (v >= 39) {
            strings.Text(out, e.globalName);
        } else {
            strings.Text(out, e.name);
            strings.Text(out, e.source);
            // Below version 8 the seventh parameter, the rate, is left out, so six values follow
            // the source.
            int fields = v >= 8 ? 7 : 6;
            for (int i = 0; i < fields; i++)
                AppendI16(out, e.params[i]);
        }
    }
    // The real list decides here, not the override: an override of 2 on an empty list states two
    // animations, yet no initial animation is written.
    if (!a.animations.empty())
        strings.Text(out, a.initialAnimation);
    AppendU8(out, a.xPathDirection);
    AppendU8(out, a.yPathDirection);
    AppendI32(out, a.originX);
    AppendI32(out, a.originY);
    AppendU8(out, a.reserved1);
    AppendU8(out, a.forward);
    AppendU8(out, a.createAtStartup);
    if (v >= 50)
        AppendU8(out, a.network);
    if (v >= 54)
        AppendU8(out, a.networkControlled);
    strings.Text(out, a.cursorImage);
    AppendU16(out, a.cursorAcross);
    AppendU16(out, a.cursorDown);
    AppendU16(out, a.cursorHotX);
    AppendU16(out, a.cursorHotY);
    AppendU8(out, a.cursorAnimated);
    AppendU8(out, a.reserved2);
    strings.Text(out, a.xPath);
    strings.Text(out, a.yPath);
    // The presence byte is written either way; without text the depth follows it directly.
    AppendU8(out, a.text ? 1 : 0);
    if (a.text) {
        const ActorTextDesc& t = *a.text;
        strings.Text(out, t.text);
        strings.Text(out, t.font);
        AppendU16(out, t.firstChar);
        AppendU16(out, t.charCount);
        // At version 30 the text ends with charCount. From 31 an actor that is not editable adds
        // one zero byte, and an editable one that byte and six more fields.
        if (v >= 31) {
            AppendU8(out, t.editable);
            if (t.editable) {
                AppendU8(out, t.bevel);
                AppendU8(out, t.plate);
                AppendU8(out, t.focus);
                AppendU32(out, t.bevelColour);
                AppendU32(out, t.cursorColour);
                AppendU32(out, t.plateColour);
            }
        }
    }
    AppendI32(out, a.depth);
    AppendU8(out, a.opacity);
    if (v >= 43)
        AppendU32(out, a.colour);
    AppendU8(out, a.tiles ? 1 : 0);
    if (a.tiles) {
        // WriteTileMatrixRecord leaves the presence byte to its caller, so it has to be written
        // before this.
        std::vector<uint8_t> tiles = WriteTileMatrixRecord(*a.tiles, strings);
        out.insert(out.end(), tiles.begin(), tiles.end());
    }
    if (v >= 6)
        AppendU8(out, a.tileMode);
    // The inner gates build on the outer one: version 9 writes the clone index alone, version 10
    // adds the expected senders, version 23 the mouse flag.
    if (v >= 7) {
        AppendI32(out, a.cloneIndex);
        if (v >= 10)
            AppendI32(out, a.expectedSenders);
        if (v >= 23)
            AppendU8(out, a.mouseFlag);
    }
    AppendU8(out, a.reserved3);
    return out;
}

// The remaining fields keep their defaults, among them the parent "Axis" and an empty animation
// list. A size of 320 by 240 with its origin at (-160, -120) puts the middle of the view at (0,
// 0).
ActorRecordDesc ViewActorDesc(int32_t width, int32_t height, int32_t originX, int32_t originY)
{
    ActorRecordDesc view;
    view.name = "view";
    view.type = 3;
    view.width = width;
    view.height = height;
    view.originX = originX;
    view.originY = originY;
    return view;
}
