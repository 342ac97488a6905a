// The cap on what a compile holds (see compile_memory.h).
#include "interpreter/memory/compile_memory.h"

#include "foundation/GameHeap.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/tracked_allocator.h"

bool compile_refused = false;

namespace {

// Texts whose parse is in progress.
int parses = 0;
// Whether the innermost of them is a game text.
bool watching = false;

}  // namespace

CompileMemoryScope::CompileMemoryScope(bool game_text)
    : outer_watching_(watching), outer_refused_(compile_refused), switched_heap_(false) {
  parses++;
  watching = game_text;
  compile_refused = false;
  // Before the game starts (its global code compiles as it loads) and in the
  // script runner, the game heap is switched on for the parse alone: the
  // game does no other work meanwhile, so what it serves is the compile's.
  if (game_text && !GameHeapServes() && game_heap_detail::enrolled && game_heap_detail::paused == 0 &&
      !game_heap_detail::running.load(std::memory_order_relaxed)) {
    GameHeapSetRunning(true);
    switched_heap_ = true;
  }
}

CompileMemoryScope::~CompileMemoryScope() {
  if (switched_heap_)
    GameHeapSetRunning(false);
  parses--;
  watching = outer_watching_;
  compile_refused = outer_refused_;
}

bool compile_memory_fits(uint64_t more) {
  if (!watching)
    return true;
  if (compile_refused)
    return false;
  uint64_t limit = xmem_object_limit();
  // While the game runs, all it holds; before it runs (and in the runner),
  // where its tracked blocks have no cap, what its compiles hold.
  uint64_t held = xmem_game_running ? xmem_game_bytes() : GameHeapHeldBytes();
  if (held <= limit && more <= limit - held)
    return true;
  compile_refused = true;
  report_error("%s (%llu bytes, pelMaxGameMem)", kCompileTooLargeText, static_cast<unsigned long long>(limit));
  return false;
}

void compile_refuse() {
  if (parses > 0)
    compile_refused = true;
}
