// A game that takes memory and then loads itself: its actor "taker" starts
// a timer. The timer's first firing takes a block of a given size with
// malloc (and writes every byte of it) and appends a line "COUNT GOT LEFT"
// to "log.txt" in the game folder (COUNT is one more than "loads.txt"
// holds; GOT is 1 when malloc gave the block; LEFT is the number that
// "left.txt" holds, 0 when there is none); optionally it then opens
// "left.txt" for writing, writes its count to it and never closes it. The
// next firing writes COUNT to "loads.txt" and loads the game file again by
// its name until the count reaches a given number, so a count there says
// that the instance's first run has ended.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SelfLoadGameOptions {
    std::string fileName = "self.dat"; // the name it loads itself by
    uint32_t takeBytes = 40u << 20;
    uint32_t loads = 50;
    bool leaveFileOpen = false;
};

std::vector<uint8_t> SelfLoadGameBytes(const SelfLoadGameOptions& options = {});
