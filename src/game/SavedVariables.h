// Saved variable files: a game keeps groups of its game variables between
// runs in files of its own folder. A file holds records of any number of
// groups; saving one group keeps the records of the others. The file is
// little-endian:
//
//   u32 format (55) | u32 CRC-32 of every byte from offset 8 | u16 count |
//   count records: name, u8 type, u32 count, u32 size, group,
//                  u32 data length (= size), data
//
// with names and groups in the stored-string form (flagged, scrambled).
//
// A file is read whole and checked before anything is taken from it: a file
// of another format, a wrong check value, a record whose lengths lie or that
// runs past the end makes the whole file count as absent. Nothing is
// allocated for a record beyond the bytes the file really holds.
//
// A save builds the new file in memory and writes it to a temporary file in
// the same folder, which is flushed to disk and then renamed over the old
// file: a crash or a full disk leaves either the old file or the new one,
// never a part of one. Save files are read and written confined to the game
// folder. GameEngine::SaveVars, LoadVars and ZeroGameVariables
// are defined in SavedVariables.cpp.
#pragma once
#include <SDL/SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/GameVariable.h"

inline constexpr uint32_t kSavedVariablesFormat = 55;
// The count field is 16 bits wide.
inline constexpr uint32_t kMaxSavedRecords = 0xFFFF;

// Reads a saved-variable file from the stream's start. keep is asked with
// each record's header (name, type, count, size, group; no data yet); the
// records it keeps come back with their data in an owned block, in file
// order. False, with kept emptied, when the file is foreign or damaged.
//
// The readers, the builder and the writer below ask `stop` (may be NULL)
// between pieces of their work, at least once a kSavedStepBytes: at true
// they give up and fail (the script run that asked for the file has to
// stop).
using SavedStop = bool (*)();
inline constexpr uint32_t kSavedStepBytes = 1u << 16;
using SavedRecordFilter = std::function<bool(const GameVariable& header)>;
bool ReadSavedVariables(SDL_RWops* stream, const SavedRecordFilter& keep, std::vector<GameVariable>& kept,
                        SavedStop stop = nullptr);

// The bytes of a whole file holding records, in the order given.
bool BuildSavedVariables(const std::vector<const GameVariable*>& records, std::vector<uint8_t>& out,
                         SavedStop stop = nullptr);

// Replaces the file name of folder ("" is the current folder) by bytes:
// written to a temporary file of the folder, flushed, then renamed over the
// file, all confined to the folder. Temporary files that killed players left
// in the folder are removed first. False, with SDL's error text set
// ("Couldn't open %s" when no temporary file can be made, else "Couldn't
// write %s", with the file), *reason (when given) the system's errno of the
// step that failed (0 when stop gave the save up), and the old file
// untouched, when any step fails.
bool ReplaceFileAtomically(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                           SavedStop stop = nullptr, int* reason = nullptr);
