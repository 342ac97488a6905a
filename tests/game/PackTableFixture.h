// The package fixture's embedded files installed as the pack table over the
// package's mapped stream; the table goes after each test.
#pragma once
#include <gtest/gtest.h>

#include "PackageFixture.h"
#include "game/PackedFileStreams.h"

class PackTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        shared = open_mapped_or_packed(pkg.path.c_str());
        ASSERT_NE(shared, nullptr);
        pack_table_install(shared, pkg.layout.packedBase, pkg.TableEntries());
        SDL_RWclose(shared); // the table keeps its share
    }
    void TearDown() override { pack_table_uninstall(); }
    ScratchFolder dir;
    PackageFixture pkg{dir, "p.dat"};
    SDL_RWops* shared = nullptr;
};
