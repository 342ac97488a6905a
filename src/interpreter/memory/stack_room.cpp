// The calling thread's stack floor, found once per thread.
#include "interpreter/memory/stack_room.h"

#include <pthread.h>

thread_local uintptr_t stack_room_known_floor = 0;

uintptr_t stack_room_floor() {
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t low = 0, high = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    void* address = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
      low = reinterpret_cast<uintptr_t>(address);
      high = low + size;
    }
    pthread_attr_destroy(&attributes);
  }
  if (low == 0 || here <= low || here > high) {
    // Bounds that do not hold this frame: the compile may take twice the
    // margin below it.
    low = here > 2 * STACK_ROOM_MARGIN ? here - 2 * STACK_ROOM_MARGIN : 0;
  }
  if (here - low > STACK_ROOM_CAP)
    low = here - STACK_ROOM_CAP;
  stack_room_known_floor = low + STACK_ROOM_MARGIN;
  return stack_room_known_floor;
}
