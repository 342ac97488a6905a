// A temporary folder for the game a benchmark writes and the files the game
// writes beside it, removed with all it holds when the benchmark ends.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct GameFolder {
    // The folder's name starts with prefix.
    explicit GameFolder(const char* prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
        path = mkdtemp(pattern.data());
    }
    ~GameFolder() { std::filesystem::remove_all(path); }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    // Writes bytes to the file of that name in the folder; its path.
    std::string Write(const char* name, const std::vector<uint8_t>& bytes) const
    {
        std::string file = path + "/" + name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }

    std::string path;
};
