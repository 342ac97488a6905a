// Media files for fixtures, written from their formats: 16-bit PCM WAV, a
// four-channel ProTracker module (one looping square-wave sample played on
// channel 1), and Ogg Vorbis and WAV files made by the system's oggenc and
// sox from them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Interleaved 16-bit samples of a sine of hz at amplitude, the same on every
// channel.
std::vector<int16_t> SineSamples(int frames, int rate, double hz, double amplitude, int channels);
// A RIFF/WAVE file: "fmt " chunk of PCM, then "data".
std::vector<uint8_t> WavFile(const std::vector<int16_t>& samples, int rate, int channels);

// A module of one pattern: sample 1 (a square wave, looping) played at
// period 428 and full volume on channel 1 from row 0; the other channels
// are empty.
std::vector<uint8_t> SquareWaveModule();

// The Ogg Vorbis encoding of a WAV file by oggenc, made in folder; empty
// when oggenc is missing or fails.
std::vector<uint8_t> OggFromWav(const std::vector<uint8_t>& wav, const std::string& folder);
// A WAV file synthesised by sox (arguments after "sox -n -r rate -c 1 -b 16
// file"), made in folder; empty when sox is missing or fails.
std::vector<uint8_t> SoxWav(const std::string& synth, int rate, const std::string& folder);
