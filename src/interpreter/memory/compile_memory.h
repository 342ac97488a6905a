// What a compile holds is the game's memory. While a game text is parsed,
// the host memory the compile takes (the preprocessor's lines and
// expansions, the compiler's working arrays, the code arrays, what the
// compiled code keeps) comes from the game heap, which counts it from the
// arena's own sizes, whether or not the game has started (a game's global
// code compiles as it loads; the script runner runs no game at all). The
// symbols, types and literals of a text are tracked blocks, counted by the
// tracked allocator. Code arrays of their own pages count as the mapping's
// size (GameHeapCount).
//
// The cap, xmem_object_limit() (pelMaxGameMem, 128 MiB by default, in the
// runner too), during every game text's compile: while the game runs, all
// it holds (xmem_game_bytes) stays within it; before it runs (its global
// code compiles as it loads) and in the runner, where the tracked blocks
// have no cap (their limit holds while the game runs), what the game heap
// holds does: the expansions, working memory and code of its compiles. A
// compile that would pass it is refused once ("Text too large for the
// game's memory"). While the game runs, the tracked allocator refuses a
// block past the cap as well ("Attempt to access ... pelMaxGameMem"), and
// that refusal too fails the text at once (compile_refuse). The watch is looked at before every growth of a code
// array or of the preprocessor's output, at every line and every few
// thousand tokens, so a refusal comes before the compile holds much more
// than the cap.
//
// A refused text (the game's memory, or a macro expansion past its budget)
// has failed: its parse leaves at the next token, line or macro step, where
// a stop request leaves it (CompileStopped), rather than compile what is
// left of it. The text then rolls back like any failed text, which gives
// the game heap back what the text took, and the game goes on.
#pragma once
#include <cstddef>
#include <cstdint>

// Set once the text being compiled is refused for what it would cost; the
// token and line reads leave the parse at it. Only set inside a compile
// (CompileMemoryScope), whose driver catches the parse's leaving.
extern bool compile_refused;

// A text's parse. For a game text, its host memory comes from the game heap
// and the cap is watched; an engine text's memory is the player's own. Nests:
// a text compiled inside another's parse has its own watch and refusal, and
// the outer text's come back after it.
class CompileMemoryScope {
 public:
  explicit CompileMemoryScope(bool game_text);
  ~CompileMemoryScope();
  CompileMemoryScope(const CompileMemoryScope&) = delete;
  CompileMemoryScope& operator=(const CompileMemoryScope&) = delete;

 private:
  bool outer_watching_;
  bool outer_refused_;
  bool switched_heap_;
};

// Whether `more` bytes on top of what the game holds stay within the cap
// while a game text compiles (always true otherwise). At false the text is
// refused: reported once, compile_refused set.
bool compile_memory_fits(uint64_t more);
// compile_memory_fits(0), for the periodic looks.
inline void compile_memory_poll() { (void)compile_memory_fits(0); }
// The text being compiled has failed for good (reported by the caller): its
// parse leaves at the next look. Nothing outside a compile.
void compile_refuse();

// The refusal's text, after "Error line N: ", followed by the cap.
inline constexpr const char kCompileTooLargeText[] = "Text too large for the game's memory";
