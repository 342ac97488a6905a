// Shared helpers of the game-control tests: a scratch folder, an engine with
// a vault and services that record what the readers hand them.
#pragma once
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ByteStream.h"
#include "game/GameEngine.h"
#include "game/GameServices.h"
#include "game/PackageOpener.h"
#include "game/PackedFileStreams.h"
#include "sprite/GxVault.h"

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer of its
        // own; the name it returns is the folder it has just created.
        std::string pattern = (std::filesystem::temp_directory_path() / "pelgameXXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Services that log the calls of the readers, then do what the stand-ins do.
class RecordingServices : public GameServices {
public:
    // The log is borrowed, not owned, and has to outlive the services; EngineTest passes the
    // address of its own member.
    explicit RecordingServices(std::vector<std::string>* log) : log_(log) {}
    bool LoadActorVariables(ByteReader& in) override
    {
        // The entry is added before the base call, so it is in the log even when the base then
        // reports failure.
        log_->push_back("actor variables");
        return GameServices::LoadActorVariables(in);
    }
    bool LoadRegion(ByteReader& in) override
    {
        log_->push_back("region");
        return GameServices::LoadRegion(in);
    }
    bool LoadGlobalCode(ByteReader& in, uint32_t v) override
    {
        log_->push_back("global code");
        return GameServices::LoadGlobalCode(in, v);
    }
    void DeclareActorName(const EngineString& name) override
    {
        // Only logs: unlike the loaders above, this one does not go on to the base class.
        log_->push_back(std::string("actor ") + name.GetChars());
    }
    int DeclareGlobalVar(GameEngine& e, const EngineString& name, uint8_t type, uint32_t count,
                         const EngineString& group) override
    {
        log_->push_back(std::string("variable ") + name.GetChars());
        return GameServices::DeclareGlobalVar(e, name, type, count, group);
    }
    void RemoveScriptSymbol(const EngineString& name) override
    {
        log_->push_back(std::string("rm ") + name.GetChars());
    }
    void CreateDefaultView() override { log_->push_back("default view"); }
    int StartGame(GameEngine& e) override
    {
        log_->push_back("start");
        return GameServices::StartGame(e);
    }
    int PlatformType() override { return platform; }
    int platform = 0;

private:
    std::vector<std::string>* log_;
};

// An engine with recording services and a vault, torn down in order.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        services = new RecordingServices(&log);
        engine = new GameEngine(services);
        engine->vault = new GxVault;
        // The remembered path outlives a single engine, so it is cleared here and again in
        // TearDown to keep one test's package from reaching the next.
        RememberedPackagePath().Clear();
    }
    void TearDown() override
    {
        // The vault goes first because its pointer is read out of the engine, which the next line
        // destroys.
        delete engine->vault;
        delete engine;
        pack_table_uninstall();
        RememberedPackagePath().Clear();
    }
    // Compares whole entries, so the prefix is part of the question: "actor bob" matches where
    // "bob" does not.
    bool Logged(const std::string& entry) const
    {
        for (const std::string& e : log)
            if (e == entry)
                return true;
        return false;
    }
    // Gives the first match, or -1 when there is none. As -1 sorts before every real index, a test
    // of order should also make sure that the entry is present.
    int IndexOf(const std::string& entry) const
    {
        for (size_t i = 0; i < log.size(); i++)
            if (log[i] == entry)
                return static_cast<int>(i);
        return -1;
    }

    std::vector<std::string> log;
    RecordingServices* services = nullptr;
    GameEngine* engine = nullptr;
};
