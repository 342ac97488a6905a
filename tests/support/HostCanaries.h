// Canaries around the script region: pages right below and right above it
// (where those addresses are free to map) and blocks on the host heap among
// the interpreter's own, all filled with one byte. A script that reaches
// outside its region changes some of them.
#pragma once
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interpreter/memory/script_space.h"

class HostCanaries {
public:
    void Place()
    {
        for (uintptr_t at : {SCRIPT_SPACE_BASE - kPage, SCRIPT_SPACE_BASE + SCRIPT_SPACE_SIZE}) {
            void* page = mmap(reinterpret_cast<void*>(at), kPage, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (page == MAP_FAILED)
                continue;
            if (page != reinterpret_cast<void*>(at)) {
                munmap(page, kPage);
                continue;
            }
            std::memset(page, kByte, kPage);
            pages_.push_back(static_cast<unsigned char*>(page));
        }
        for (int i = 0; i < 32; i++) {
            auto* block = static_cast<unsigned char*>(std::malloc(kBlock));
            std::memset(block, kByte, kBlock);
            heap_.push_back(block);
        }
    }
    void Remove()
    {
        for (unsigned char* page : pages_)
            munmap(page, kPage);
        for (unsigned char* block : heap_)
            std::free(block);
        pages_.clear();
        heap_.clear();
    }
    bool Intact() const
    {
        for (unsigned char* page : pages_)
            for (size_t i = 0; i < kPage; i++)
                if (page[i] != kByte)
                    return false;
        for (unsigned char* block : heap_)
            for (size_t i = 0; i < kBlock; i++)
                if (block[i] != kByte)
                    return false;
        return true;
    }
    size_t PageCount() const { return pages_.size(); }

private:
    static constexpr size_t kPage = 4096, kBlock = 256;
    static constexpr unsigned char kByte = 0xC5;
    std::vector<unsigned char*> pages_, heap_;
};
