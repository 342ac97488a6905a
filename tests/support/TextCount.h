// How often a text holds a part, overlapping matches counted.
#pragma once

#include <cstddef>
#include <string_view>

inline size_t Occurrences(std::string_view text, std::string_view part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        n++;
    return n;
}
