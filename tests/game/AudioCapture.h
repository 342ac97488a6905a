// Recording the mix: SDL's disk audio driver writes every mixed buffer (16-bit
// stereo at the engine's rate) to a file, a millisecond apart, so a test can
// play and then look at what came out: the runs of sound between silences,
// their length and their level on each channel.
#pragma once
#include <SDL/SDL.h>
#include <SDL/SDL_mixer.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "GameTestSupport.h"
#include "support/PackageWriter.h"

// Sends the mix of the next audio open to file (the engine opens audio when
// it is made); Restore puts the tests' dummy driver back.
struct DiskAudio {
    static void RecordTo(const std::string& file)
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
    }
    static void Restore()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }
};

// One stretch of sound in a recording: frames [begin, end).
struct SoundRun {
    size_t begin = 0, end = 0;
    size_t Frames() const { return end - begin; }
};

struct ChannelRms {
    double left = 0, right = 0;
};

class Recording {
public:
    explicit Recording(std::vector<int16_t> samples) : s_(std::move(samples)) {}
    static Recording FromFile(const std::string& path)
    {
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); i++)
            samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return Recording(std::move(samples));
    }

    size_t Frames() const { return s_.size() / 2; }
    int16_t Left(size_t frame) const { return s_[2 * frame]; }
    int16_t Right(size_t frame) const { return s_[2 * frame + 1]; }

    // Stretches where either channel exceeds threshold, split where both
    // stay at or below it for at least gap frames.
    std::vector<SoundRun> Runs(int threshold = 0, size_t gap = 400) const
    {
        std::vector<SoundRun> runs;
        size_t quiet = 0;
        bool inside = false;
        for (size_t f = 0; f < Frames(); f++) {
            bool loud = std::abs(Left(f)) > threshold || std::abs(Right(f)) > threshold;
            if (loud) {
                if (!inside)
                    runs.push_back({f, f + 1});
                inside = true;
                quiet = 0;
                runs.back().end = f + 1;
            } else if (inside && ++quiet >= gap) {
                inside = false;
            }
        }
        return runs;
    }

    ChannelRms Rms(const SoundRun& run) const
    {
        double l = 0, r = 0;
        for (size_t f = run.begin; f < run.end; f++) {
            l += double(Left(f)) * Left(f);
            r += double(Right(f)) * Right(f);
        }
        double n = static_cast<double>(run.Frames());
        return {std::sqrt(l / n), std::sqrt(r / n)};
    }

private:
    std::vector<int16_t> s_;
};
