// Fonts and helpers of the text-widget tests: a font whose glyphs are all
// 5 pixels wide and advance 6 (space included), 10 pixels high, for the
// letters, the digits, braces and a few signs; the lines of a widget as
// plain strings; keys by name.
#pragma once
#include <string>
#include <vector>

#include "FontFixtures.h"
#include "WidgetFixtures.h"
#include "sprite/GxTextBlock.h"

inline FontSpec EvenFont(uint32_t colour = 0xFFFFFFFFu)
{
    FontSpec spec;
    spec.lineHeight = 10;
    spec.glyphs.push_back({0, 6, colour});
    spec.codes.push_back(32);
    const std::string chars = "abcdefghijklmnopqrstuvwxyz0123456789{}";
    for (char c : chars) {
        spec.glyphs.push_back({5, 6, colour});
        spec.codes.push_back((uint16_t)c);
    }
    return spec;
}

// The lines of a widget's text block, trailing empty lines left out.
inline std::vector<std::string> Lines(GxTextWidget* w)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < w->textBlock->lineCount; i++) {
        std::string s;
        for (const char16_t* p = w->textBlock->LineText(i); *p; p++)
            s.push_back(*p < 128 ? (char)*p : '?');
        out.push_back(s);
    }
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

inline std::vector<KeyPress> Text(const std::string& s)
{
    std::vector<KeyPress> keys;
    for (char c : s)
        keys.push_back(KeyPress{(SDLKey)c, (uint16_t)c});
    return keys;
}

inline std::vector<KeyPress> Keys(std::initializer_list<SDLKey> syms, uint32_t mod = KMOD_NONE)
{
    std::vector<KeyPress> keys;
    for (SDLKey s : syms)
        keys.push_back(KeyPress{s, (uint16_t)(s == SDLK_BACKSPACE ? 8 : s == SDLK_RETURN ? 13 : s == SDLK_DELETE ? 127 : 0), mod});
    return keys;
}

inline std::vector<KeyPress> Repeat(SDLKey sym, int n, uint32_t mod = KMOD_NONE)
{
    return std::vector<KeyPress>((size_t)n, KeyPress{sym, 0, mod});
}

inline std::vector<KeyPress> operator+(std::vector<KeyPress> a, const std::vector<KeyPress>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
