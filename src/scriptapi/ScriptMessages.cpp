// The game scripts' messages on the terminal (see ScriptMessages.h).
#include "scriptapi/ScriptMessages.h"

#include "foundation/GameHeap.h"
#include "interpreter/machine/run_limit.h"
#include "interpreter/text/preprocessor.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <unordered_map>

namespace {

constexpr uint64_t kRepeatInterval = 1000; // milliseconds
// Texts remembered at most; a script that makes more distinct messages in
// one second than this is silenced for the rest of that second.
constexpr size_t kMaxRemembered = 256;

uint64_t SteadyMilliseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void WriteStandardError(const char* text, size_t length)
{
    std::fwrite(text, 1, length, stderr);
    std::fflush(stderr);
}

ScriptMessageClock messageClock = SteadyMilliseconds;
ScriptMessageWriter messageWriter = WriteStandardError;

// When each text was last written, by the text's hash: a collision only
// holds a different message back for a second. The player's own, across
// games (a game that loads itself is held back too), so kept out of the
// game heap: nothing of it counts against the next game.
std::unordered_map<size_t, uint64_t>& LastWritten()
{
    static auto* written = new std::unordered_map<size_t, uint64_t>;
    return *written;
}

bool MayWrite(std::string_view text, uint64_t now)
{
    GameHeapPause playersOwn;
    auto& written = LastWritten();
    size_t key = std::hash<std::string_view>{}(text);
    auto it = written.find(key);
    if (it != written.end()) {
        if (now - it->second < kRepeatInterval)
            return false;
        it->second = now;
        return true;
    }
    if (written.size() >= kMaxRemembered) {
        std::erase_if(written, [now](const auto& entry) { return now - entry.second >= kRepeatInterval; });
        if (written.size() >= kMaxRemembered)
            return false;
    }
    written.emplace(key, now);
    return true;
}

// A compile that the player's own stop cut short is no error of the game's;
// the text alone would not do, as a game's #error could say the same.
bool StoppedCompile(std::string_view text)
{
    return vm_stop_requested() && text.find(kCompileStoppedText) != std::string_view::npos;
}

} // namespace

void PrintScriptMessage(std::string_view text)
{
    if (text.empty() || StoppedCompile(text) || !MayWrite(text, messageClock()))
        return;
    messageWriter(text.data(), text.size());
    if (text.back() != '\n')
        messageWriter("\n", 1);
}

void SetScriptMessageOutput(ScriptMessageClock newClock, ScriptMessageWriter newWriter)
{
    messageClock = newClock ? newClock : SteadyMilliseconds;
    messageWriter = newWriter ? newWriter : WriteStandardError;
    LastWritten().clear();
}
