// The virtual machine: runs instruction arrays on an evaluation block of value
// cells, with script functions called through frames in the environment's
// local cells and host functions through the BuiltinHandler convention.
//
// The machine is one dispatch function with one handler per opcode and its hot
// state in locals. It trusts neither its code nor its data: an instruction
// array is checked once before it first runs (code_check.h: targets, stack
// depths, cell indexes), every load and store through a script address must
// reach a committed page of the script address space, argument counts must
// lie within the pushed cells, call linkage is kept in a host-side call stack
// that no script value can forge, and host functions and script functions are
// reached only through live handles.
//
// What the code generator can rely on:
// - Segment 1 cells are relative to the frame base: locals at 0, 1, ...; the
//   arguments of a call lie just below, the first argument nearest (-1), as
//   444 pushes them last first.
// - A call: the function value in the top cell, a bump of 1, 664 (extra 1)
//   with the argument count, the arguments each computed into the top cell and
//   pushed by 444, the argument count as a constant, then 666 or 667. The
//   result replaces the function value (extra 1 on the call). Function values
//   are handles: a host-function handle or a symbol handle.
// - 402 takes the buffer address from the top cell; 403 takes it from the top
//   cell and the value to deliver from the cell above it. The 7-word buffer
//   (script memory) only names a record the machine keeps, good only in the
//   run that made it while the call that made it is in progress; a forged or
//   stale buffer stops the run.
// - 658 gives a cell a frame block that the machine records with the cell and
//   the call; 659 frees that block (never what the cell's words say), and a
//   return, a __longjmp past the call or any end of the run frees what is
//   left.
// - 465 and 466 take the target type code in their extra word (0 when not
//   known): signed targets saturate to the int range at both ends.
// - The machine runs arguments and frames on environment->machine_cells with
//   its stack pointer environment->machine_local_count; local_cells and
//   local_count belong to the compiler, which may run in the middle of a run.
#pragma once

#include "interpreter/machine/code.h"
#include "interpreter/driver/environment.h"
#include "interpreter/machine/run_limit.h"

#include <cstdint>

enum {
    VM_MAX_DEPTH = 200,            // nested runs
    VM_BLOCK_CELLS = 200,          // evaluation block size and growth step
    VM_BLOCK_CELL_LIMIT = 1 << 18, // largest evaluation block
    VM_CALL_LIMIT = 1 << 16,       // script calls in progress, all runs together
    VM_DEFAULT_TIME_LIMIT_MS = 5000,
};

// How the last run ended.
enum VmStatus {
    VM_DONE = 0,        // halt or top-level return
    VM_REFUSED = 1,     // more than VM_MAX_DEPTH nested runs: nothing ran
    VM_FAULT = 2,       // stopped with a run-time message
};

// Runs the environment's top-level code record from its first instruction.
// The value of a halt or top-level return is left in vm_result.
void vm_run(ScriptEnvironment *environment);
// Runs a code record (a compiled function's body, as an action runs it) as
// the top level; the environment's own top level comes back after. Nothing
// runs for an empty record.
void vm_run_code(ScriptEnvironment *environment, const CodeRecord *code);

// Frees the evaluation blocks; does nothing while a run is in progress or the
// game is running.
void vm_release_levels();
// The machine's cells come back to their first count (a deep recursion grew
// them); nothing while a run is in progress.
void vm_release_cells(ScriptEnvironment *environment);

// Host-function side: argument i (1 = first) of the host call in progress.
ValueCell *vm_argument(int i);
// The type chain 656 gave argument i (variadic arguments), else NULL. Host
// functions take argument types from here, never from the cell's type word,
// which a script can overwrite.
TypeNode *vm_argument_type(int i);
int32_t vm_argument_count();
// Host-function side: stops the run that made the host call in progress,
// once the host function returns, with the message of an illegal memory
// access of `size` bytes at `address` (the first refusal of a call counts).
// The C library calls this for a range its pointer's room allows but that
// reaches pages no allocation holds. Outside a run it does nothing.
void vm_refuse_access(uint32_t address, uint32_t size);
// Host-function side: true when the run that made the host call must stop,
// for its time limit or a stop request (vm_request_stop); the run stops
// once the host function returns. Host functions whose work can be long ask
// between bounded steps and give up at true. False outside a run. One
// atomic load and a branch.
bool vm_time_expired();

// Results and state of the machine.
const ScriptValue &vm_result();
TypeNode *vm_result_type();
VmStatus vm_last_status();
int vm_depth();
// An outermost run, with the runs nested in it, that is still going after
// this many milliseconds from its start stops with the message "Script
// stopped: it ran for more than N ms" (a fault) at its next jump back, call
// or return, or in a long library call: an endless loop, an endless
// recursion or a loop of slow library calls in a game script cannot hang the
// player. A watchdog thread raises the limit at the deadline (run_limit.h).
// A stop request stops runs the same way, with "Script stopped: a stop was
// requested". 0: no limit.
void vm_set_time_limit(uint32_t milliseconds);
uint32_t vm_time_limit();
// Runs of every depth are numbered from 1 as they begin; the number of the
// latest (0 before the first). Host state stamped with it at each use was
// used since run n began exactly when its stamp is n or more.
uint64_t vm_run_number();
// Called as a run of any depth ends abnormally, whatever the cause (a
// refused access, a stack overflow, a link error, a bad argument count or
// __longjmp buffer, the time limit, a stop request, any other run-time
// fault), with that run's number, so that what it may have left half-done
// (a file half written) is dropped. The runs nested in a run are part of
// its work: what they used counts as used by it. One listener; NULL removes
// it.
void vm_set_abandon_listener(void (*listener)(uint64_t run));
int vm_block_count();

// The support contact named by the unknown-opcode message.
extern const char *const VM_SUPPORT_CONTACT;
