// Media fixtures; see AudioFixtures.h.
#include "support/AudioFixtures.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/PackageWriter.h"

namespace {

// The old size is taken before the resize and the pointer after it, because growing the vector may
// move its storage.
void Bytes(std::vector<uint8_t>& out, const void* bytes, size_t n)
{
    size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, bytes, n);
}

// Copies four characters without the ending zero, so the tag must have at least four.
void Tag(std::vector<uint8_t>& out, const char* tag) { Bytes(out, tag, 4); }

void Le16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first: 0x12345678 becomes 78 56 34 12.
void Le32(std::vector<uint8_t>& out, uint32_t v)
{
    Le16(out, static_cast<uint16_t>(v));
    Le16(out, static_cast<uint16_t>(v >> 16));
}

void Be16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The command runs through the shell, so callers quote their paths. A missing program gives a
// non-zero status just as a failed run does, and then an output file left from an earlier run is
// not read.
std::vector<uint8_t> RunTool(const std::string& command, const std::string& output)
{
    std::string quiet = command + " >/dev/null 2>&1";
    if (std::system(quiet.c_str()) != 0)
        return {};
    return ReadFileBytes(output);
}

} // namespace

// Each value is computed once a frame and repeated for every channel, which gives the
// interleaving. The amplitude must not exceed 32767, or the rounded value no longer fits 16 bits.
std::vector<int16_t> SineSamples(int frames, int rate, double hz, double amplitude, int channels)
{
    std::vector<int16_t> out;
    out.reserve(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; i++) {
        auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; c++)
            out.push_back(v);
    }
    return out;
}

std::vector<uint8_t> WavFile(const std::vector<int16_t>& samples, int rate, int channels)
{
    std::vector<uint8_t> w;
    // Two bytes a sample; the vector already counts the samples of every channel.
    uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    Tag(w, "RIFF");
    // The RIFF size leaves out its own eight-byte head: the 44 header bytes less 8, plus the data.
    // For 2756 mono samples that is 36 + 5512 = 5548.
    Le32(w, 36 + dataBytes);
    Tag(w, "WAVE");
    Tag(w, "fmt ");
    Le32(w, 16);
    Le16(w, 1); // PCM
    Le16(w, static_cast<uint16_t>(channels));
    Le32(w, static_cast<uint32_t>(rate));
    // Bytes a second, then bytes a frame: mono at 11025 gives 22050 and 2.
    Le32(w, static_cast<uint32_t>(rate * channels * 2));
    Le16(w, static_cast<uint16_t>(channels * 2));
    Le16(w, 16);
    Tag(w, "data");
    Le32(w, dataBytes);
    for (int16_t s : samples)
        Le16(w, static_cast<uint16_t>(s));
    return w;
}

// The parts have fixed sizes and must follow in this order: title 20, sample headers 31 times 30,
// song length and restart byte 2, order table 128, tag 4, one pattern 1024 and the sample's 32
// bytes, 2140 in total.
std::vector<uint8_t> SquareWaveModule()
{
    std::vector<uint8_t> m;
    // The initialiser fills the rest of the array with zeros, which pads the title to its full 20
    // bytes.
    char title[20] = "pel test song";
    Bytes(m, title, sizeof title);
    // 31 sample headers: name, length in words, finetune, volume, loop
    // start and loop length in words (1: no loop).
    const uint16_t sampleWords = 16;
    for (int i = 0; i < 31; i++) {
        char name[22] = {};
        if (i == 0)
            std::memcpy(name, "square", 6);
        Bytes(m, name, sizeof name);
        Be16(m, i == 0 ? sampleWords : 0);
        m.push_back(0);
        m.push_back(i == 0 ? 64 : 0);
        Be16(m, 0);
        // A loop from 0 over 16 words covers the whole sample, so the note sounds on after its 32
        // bytes.
        Be16(m, i == 0 ? sampleWords : 1);
    }
    m.push_back(1);   // song length: one position
    m.push_back(127); // restart byte
    // Zeros name pattern 0 in each position; the song length of 1 means that just the first is
    // played.
    uint8_t order[128] = {};
    Bytes(m, order, sizeof order);
    Tag(m, "M.K.");
    // Pattern 0: 64 rows of 4 cells; cell: sample high nibble and period
    // high bits, period low byte, sample low nibble and effect, parameter.
    for (int row = 0; row < 64; row++) {
        for (int channel = 0; channel < 4; channel++) {
            if (row == 0 && channel == 0) {
                const uint16_t period = 428;
                // Period 428 is 0x1AC and the sample number is 1, so the cell comes out as 01 AC
                // 1C 40.
                m.push_back(static_cast<uint8_t>((1 & 0xF0) | (period >> 8)));
                m.push_back(static_cast<uint8_t>(period & 0xFF));
                m.push_back(static_cast<uint8_t>((1 & 0x0F) << 4 | 0x0C)); // effect C: volume
                m.push_back(64);
            } else {
                uint8_t empty[4] = {};
                Bytes(m, empty, sizeof empty);
            }
        }
    }
    // The sample: signed 8-bit square wave.
    for (int i = 0; i < 2 * sampleWords; i++)
        m.push_back(static_cast<uint8_t>(i < sampleWords ? 100 : -100));
    return m;
}

std::vector<uint8_t> OggFromWav(const std::vector<uint8_t>& wav, const std::string& folder)
{
    // The names are fixed, so a second call with the same folder overwrites the files of the
    // first.
    std::string in = folder + "/oggenc-in.wav", out = folder + "/oggenc-out.ogg";
    if (!WriteFileBytes(in, wav))
        return {};
    return RunTool("oggenc -Q -o '" + out + "' '" + in + "'", out);
}

std::vector<uint8_t> SoxWav(const std::string& synth, int rate, const std::string& folder)
{
    std::string out = folder + "/sox-out.wav";
    // The synth words stay outside the quotes so that the shell splits them into separate
    // arguments for sox.
    return RunTool("sox -n -r " + std::to_string(rate) + " -c 1 -b 16 '" + out + "' " + synth, out);
}
