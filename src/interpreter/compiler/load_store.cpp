// Loads, stores and the unary operators.
//
// Every value on the machine's stack is a 16-byte cell: integers of 32 bits
// or less in word 0 (chars and shorts widened to int when read), floats as
// doubles, pointers as address, lower and upper bound. Structs, unions and
// arrays are never copied onto the stack: their value is their address.
// A function's value is a handle (symbol or host function), never a host
// address.
#include "interpreter/compiler/load_store.h"

#include <cstdio>
#include <cstring>

#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/conversions.h"
#include "interpreter/compiler/declarations.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_handles.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

namespace {

// Both load_value and store_value return at once when `loaded` is set, so after this call neither
// emits code for the operand again. The constant and read-only marks go because the operand now
// stands for a value on the stack, not for a literal or an object.
void mark_loaded(Operand* operand) {
  operand->loaded = 1;
  type_flags_clear(&operand->type, TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY);
}

// The operand's head (an array) becomes a pointer of the default kind,
// keeping the constant mark of an address known at compile time.
void pointer_head(Operand* operand) {
  if (TypeNode* node = type_own(&operand->type)) {
    node->code = TYPE_POINTER;
    node->length = 0;
    // The flags are rebuilt rather than added to: the constant mark is the only old one that
    // survives, so a read-only mark on the array is dropped here. Safe or unsafe comes from the
    // default in force now, not from the array.
    node->flags = static_cast<uint8_t>((node->flags & TYPE_FLAG_CONSTANT) | TYPE_FLAG_ARRAY_ADDRESS |
                                       (type_default_unsafe ? TYPE_FLAG_UNSAFE : 0));
  }
}

bool unsafe_node(const TypeNode* node) {
  return node && (node->flags & TYPE_FLAG_UNSAFE);
}

// The handle sits in word 0, where a pointer keeps its address, and the other words stay zero, so
// a function value carries no bounds.
ScriptValue handle_value(uint32_t handle) {
  ScriptValue value{};
  value.w[0] = handle;
  return value;
}

// The load of a function's address: its handle as a pointer constant.
void load_function(Operand* operand) {
  Symbol* symbol = operand->symbol;
  uint32_t handle = 0;
  if (head_code(operand) == TYPE_BUILTIN) {
    // A builtin bound by address keeps its handle in the operand's value.
    handle = operand->value.w[0];
    // The handle is resolved while compiling, so an unlinked builtin is reported here. Marking the
    // operand loaded lets the caller carry on without a second report for it.
    if (!script_handle_get(handle, SCRIPT_HANDLE_HOST_FUNCTION)) {
      report_error("No link to builtin function");
      mark_loaded(operand);
      return;
    }
  } else {
    // A prototype and a defined function both end up as TYPE_FUNCTION, so the pointer type built
    // below is the same whichever declaration the symbol had.
    if (TypeNode* head = type_own(&operand->type))
      head->code = TYPE_FUNCTION;
    handle = symbol ? symbol_handle(symbol) : 0;
  }
  emit_value(operand, OP_PTR_CONST, handle_value(handle));
  // The type now reads pointer to function, which matches the handle just emitted as a pointer
  // constant.
  operand_push_node(operand, TYPE_POINTER);
  mark_loaded(operand);
}

// Emits the value kept in the operand as an immediate; no storage is read. The type code picks the
// instruction, and a struct or union goes out as a pointer because its value is its address.
void load_constant(Operand* operand) {
  int code = head_code(operand);
  int opcode = 0;
  switch (code) {
    case TYPE_CHAR: case TYPE_SHORT: case TYPE_INT: case TYPE_ENUM: opcode = OP_INT_CONST; break;
    case TYPE_UCHAR: case TYPE_USHORT: case TYPE_UNSIGNED: opcode = OP_UNSIGNED_CONST; break;
    case TYPE_LONG: opcode = OP_LONG_CONST; break;
    case TYPE_ULONG: opcode = OP_ULONG_CONST; break;
    case TYPE_LLONG: opcode = OP_LLONG_CONST; break;
    case TYPE_FLOAT: case TYPE_DOUBLE: opcode = OP_DOUBLE_CONST; break;
    case TYPE_POINTER: case TYPE_STRUCT: case TYPE_UNION: opcode = OP_PTR_CONST; break;
    case TYPE_ARRAY:
      // The operand is already constant here, so array_to_pointer changes its type and leaves the
      // address in its value alone.
      array_to_pointer(operand);
      opcode = OP_PTR_CONST;
      break;
    case TYPE_VOID:
      // A void operand has no value: nothing is emitted and it is not marked loaded.
      return;
    default:
      report_error("Unknown const type through output");
      mark_loaded(operand);
      return;
  }
  ScriptValue value = operand->value;
  if (opcode != OP_DOUBLE_CONST && opcode != OP_PTR_CONST) {
    value.w[1] = value.w[2] = value.w[3] = 0;
  }
  emit_value(operand, opcode, value);
  mark_loaded(operand);
}

// Reads a variable from its own cell. Types narrower than the stack's form get their code replaced
// through `after`: a char is read by OP_LOAD_CHAR and is an int from then on, so later operators
// choose int instructions for it.
void load_variable(Operand* operand) {
  int code = head_code(operand);
  int segment = operand_is_local(operand);
  int opcode = 0;
  int after = 0;  // type code afterwards, 0 unchanged
  switch (code) {
    case TYPE_CHAR: opcode = OP_LOAD_CHAR; after = TYPE_INT; break;
    case TYPE_UCHAR: opcode = OP_LOAD_UCHAR; after = TYPE_INT; break;
    case TYPE_SHORT: opcode = OP_LOAD_SHORT; after = TYPE_INT; break;
    case TYPE_USHORT: opcode = OP_LOAD_USHORT; after = TYPE_INT; break;
    case TYPE_INT: case TYPE_UNSIGNED: opcode = OP_LOAD_INT; break;
    case TYPE_LONG: case TYPE_ULONG: opcode = OP_LOAD_LONG; break;
    case TYPE_LLONG: opcode = OP_LOAD_LLONG; break;
    case TYPE_FLOAT: opcode = OP_LOAD_FLOAT; after = TYPE_DOUBLE; break;
    case TYPE_DOUBLE: opcode = OP_LOAD_DOUBLE; break;
    case TYPE_POINTER: case TYPE_STRUCT: case TYPE_UNION:
      // For a struct or union the cell holds the object's address, so it is fetched like a pointer
      // and the members are not touched.
      opcode = unsafe_node(operand->type) ? OP_LOAD_UNSAFE_PTR : OP_LOAD_SAFE_PTR;
      break;
    case TYPE_ARRAY:
      array_to_pointer(operand);
      // array_to_pointer sets the constant mark only when it could work out the address. An array
      // that is still not constant, such as an automatic one, has its pointer loaded from the cell
      // below.
      if (operand_is_constant(operand)) {
        // A global or static array: its address is a constant.
        load_constant(operand);
        return;
      }
      // The head is the pointer node made by array_to_pointer, so this choice follows the default
      // pointer kind.
      opcode = unsafe_node(operand->type) ? OP_LOAD_UNSAFE_PTR : OP_LOAD_SAFE_PTR;
      break;
    case TYPE_VOID:
      return;
    case TYPE_FUNCTION: case TYPE_PROTOTYPE: case TYPE_BUILTIN:
      load_function(operand);
      return;
    case TYPE_REFERENCE:
      // The bound address; the caller reads the object through it.
      emit_value(operand, OP_LOAD_UNSAFE_PTR, operand->symbol ? operand->symbol->value : ScriptValue{}, 0);
      // The operand is left unloaded with its type unchanged, since only the address of the object
      // has been emitted.
      return;
    case TYPE_IDENTIFIER:
      if (const char* name = operand_name(operand))
        report_error("Undeclared identifier %s", name);
      else
        report_error("Undeclared identifier");
      // Counting the operand as loaded after an error stops a later load_value from reporting the
      // same name again.
      mark_loaded(operand);
      return;
    default:
      report_error("Unknown type through output");
      mark_loaded(operand);
      return;
  }
  // Here the operand's value says where the cell is, not what it contains; `segment` tells the
  // instruction whether that place is among the locals or the globals.
  ScriptValue cell = operand->value;
  emit_value(operand, opcode, cell, segment);
  if (after)
    operand_set_single(operand, after);
  mark_loaded(operand);
}

// The address is on the stack already. Dropping the indirection node uncovers the object's type,
// which selects the read: for indirection to char the type becomes char, OP_LOAD_CHAR_AT is
// emitted and the operand ends as an int.
void load_indirect(Operand* operand) {
  operand_pop_node(operand);
  int code = head_code(operand);
  int opcode = 0;
  int extra = 0;
  int after = 0;
  switch (code) {
    case TYPE_CHAR: opcode = OP_LOAD_CHAR_AT; after = TYPE_INT; break;
    case TYPE_UCHAR: opcode = OP_LOAD_UCHAR_AT; after = TYPE_INT; break;
    case TYPE_SHORT: opcode = OP_LOAD_SHORT_AT; after = TYPE_INT; break;
    case TYPE_USHORT: opcode = OP_LOAD_USHORT_AT; after = TYPE_INT; break;
    case TYPE_INT: opcode = 472; break;
    case TYPE_UNSIGNED: opcode = 504; break;
    case TYPE_LONG: opcode = 534; break;
    case TYPE_ULONG: opcode = 565; break;
    case TYPE_LLONG: opcode = 595; break;
    case TYPE_FLOAT: opcode = OP_LOAD_FLOAT_AT; after = TYPE_DOUBLE; break;
    case TYPE_DOUBLE: opcode = 448; break;
    case TYPE_POINTER:
      opcode = unsafe_node(operand->type) ? OP_LOAD_UNSAFE_PTR_AT : OP_PTR_LOAD;
      extra = operand_is_local(operand);
      break;
    case TYPE_STRUCT: case TYPE_UNION:
      // No code is needed for a struct or union, as its value is the address that is already
      // there.
      mark_loaded(operand);  // the address stays as the value
      return;
    case TYPE_ARRAY:
      mark_loaded(operand);
      array_to_pointer(operand);  // the address is its first element's
      return;
    case TYPE_FUNCTION: case TYPE_PROTOTYPE: case TYPE_BUILTIN: {
      // Loading through a function means calling it. The result type is looked up before the
      // function node is popped, and the call is told whether a value comes back. For a function
      // returning int the operand ends as a loaded int.
      const TypeNode* result = operand->type->next;
      bool has_result = result && result->code != TYPE_VOID;
      emit(operand, code == TYPE_BUILTIN ? OP_CALL_HOST : OP_CALL, 0, has_result ? 1 : 0);
      operand_pop_node(operand);
      mark_loaded(operand);
      return;
    }
    default:
      report_error("Illegal lvalue");
      mark_loaded(operand);
      return;
  }
  emit(operand, opcode, 0, extra);
  if (after)
    operand_set_single(operand, after);
  mark_loaded(operand);
}

// Writes the value on the stack to the variable's own cell. Signed and unsigned types of one width
// share an instruction because the bytes stored are the same. Structs, unions and arrays have no
// case here and are reported as an invalid assignment.
void store_variable(Operand* operand) {
  int code = head_code(operand);
  int opcode = 0;
  switch (code) {
    case TYPE_CHAR: case TYPE_UCHAR: opcode = OP_STORE_CHAR; break;
    case TYPE_SHORT: case TYPE_USHORT: opcode = OP_STORE_SHORT; break;
    case TYPE_INT: case TYPE_UNSIGNED: opcode = OP_STORE_INT; break;
    case TYPE_LONG: case TYPE_ULONG: opcode = OP_STORE_LONG; break;
    case TYPE_LLONG: opcode = OP_STORE_LLONG; break;
    case TYPE_FLOAT: opcode = OP_STORE_FLOAT; break;
    case TYPE_DOUBLE: opcode = OP_STORE_DOUBLE; break;
    case TYPE_POINTER: opcode = unsafe_node(operand->type) ? OP_STORE_UNSAFE_PTR : OP_STORE_SAFE_PTR; break;
    default:
      report_error(" Invalid assignment");
      mark_loaded(operand);
      return;
  }
  emit_value(operand, opcode, operand->value, operand_is_local(operand));
  mark_loaded(operand);
}

void store_indirect(Operand* operand) {
  bool protected_target = false;
  // Both nodes are examined, the indirection and the object below it, and the first has to be
  // tested before the pop discards it. After the report the store is still emitted, so compilation
  // goes on.
  if (operand->type && (operand->type->flags & (TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY)))
    protected_target = true;
  operand_pop_node(operand);
  if (operand->type && (operand->type->flags & (TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY)))
    protected_target = true;
  if (protected_target)
    report_error("Illegal assignment operation");
  int code = head_code(operand);
  int opcode = 0;
  int extra = 0;
  switch (code) {
    case TYPE_CHAR: case TYPE_UCHAR: opcode = OP_STORE_CHAR_AT; break;
    case TYPE_SHORT: case TYPE_USHORT: opcode = OP_STORE_SHORT_AT; break;
    case TYPE_INT: case TYPE_UNSIGNED: opcode = 473; break;
    case TYPE_LONG: opcode = 535; break;
    case TYPE_ULONG: opcode = 566; break;
    case TYPE_LLONG: opcode = 596; break;
    case TYPE_FLOAT: opcode = OP_STORE_FLOAT_AT; break;
    case TYPE_DOUBLE: opcode = 449; break;
    case TYPE_POINTER:
      opcode = unsafe_node(operand->type) ? OP_STORE_UNSAFE_PTR_AT : OP_PTR_STORE;
      extra = operand_is_local(operand);
      break;
    case TYPE_STRUCT: case TYPE_UNION:
      // A struct or union is represented by its address, so assigning one copies its whole size in
      // bytes instead of storing a cell.
      emit(operand, OP_BLOCK_COPY, static_cast<int32_t>(type_sizeof(operand->type)));
      mark_loaded(operand);
      return;
    default:
      report_error("Illegal lvalue");
      mark_loaded(operand);
      return;
  }
  emit(operand, opcode, 0, extra);
  mark_loaded(operand);
}

// The add-value and subtract-value instructions of a type family.
bool step_opcodes(int code, int* increment, int* decrement) {
  // Chars and shorts use the int instructions because they were widened when loaded; the later
  // store narrows the result. A false return leaves the outputs unset, so callers must test it
  // before using them.
  switch (code) {
    case TYPE_CHAR: case TYPE_SHORT: case TYPE_INT: case TYPE_ENUM:
      *increment = 469, *decrement = 470; return true;
    case TYPE_UCHAR: case TYPE_USHORT: case TYPE_UNSIGNED:
      *increment = 501, *decrement = 502; return true;
    case TYPE_LONG: *increment = 531, *decrement = 532; return true;
    case TYPE_ULONG: *increment = 562, *decrement = 563; return true;
    case TYPE_LLONG: *increment = 592, *decrement = 593; return true;
    case TYPE_FLOAT: case TYPE_DOUBLE: *increment = 445, *decrement = 446; return true;
    case TYPE_POINTER: *increment = OP_PTR_ADD_IMM, *decrement = OP_PTR_SUB_IMM; return true;
    default: return false;
  }
}

// Folds the operator into the operand's value without emitting code, except for `*`, where
// derefConst may have to push the address.
void unary_on_constant(Operand* operand, int op) {
  int code = head_code(operand);
  ScriptValue& v = operand->value;
  // This relies on the numeric order of the type codes, so a code inserted between TYPE_CHAR and
  // TYPE_ULONG would count as an integer here.
  bool integer = code >= TYPE_CHAR && code <= TYPE_ULONG;
  switch (op) {
    case '+':
      return;
    case '-':
      if (integer) {
        // Unsigned subtraction wraps, so the most negative int, 0x80000000, gives itself again
        // instead of overflowing.
        v.w[0] = 0u - v.w[0];
        // As the negation of a value: a char or short is negated as an int,
        // so -(unsigned short)97 is the int -97, not an unsigned short.
        if (code < TYPE_INT)
          relabel(operand, TYPE_INT);
      } else if (code_is_floating(code)) v.d = -v.d;
      else report_error("Illegal operand");
      return;
    case '~':
      if (!integer) {
        report_error("Illegal operand");
        return;
      }
      v.w[0] = ~v.w[0];
      // The complement no longer fits the narrow type: ~(unsigned char)1 sets word 0 to
      // 0xFFFFFFFE, which is read as the unsigned 4294967294.
      if (code == TYPE_UCHAR || code == TYPE_USHORT)
        relabel(operand, TYPE_UNSIGNED);
      return;
    case TOK_NOT: {
      int32_t result;
      // For a pointer or an array only the address in word 0 decides; the bounds play no part.
      if (integer || code == TYPE_POINTER || code == TYPE_ARRAY) result = v.w[0] == 0;
      else if (code_is_floating(code)) result = v.d == 0.0;
      else {
        report_error("Illegal operand");
        return;
      }
      operand_set_single(operand, TYPE_INT);
      // The constant mark is put on the new int type so that folding can continue: !!5 becomes !0
      // and then 1, with no code emitted.
      type_flags_set(&operand->type, TYPE_FLAG_CONSTANT);
      v = value_of_int(result);
      return;
    }
    case '*':
      derefConst(operand);
      return;
    default:
      report_error("Illegal unary opertion");
      return;
  }
}

}  // namespace

// Three answers: 1 for an automatic variable at level 2 or deeper, 0 for a global or a static at
// any level, and -1 when the operand has no symbol. Since -1 also tests as true, compare the
// result with a number.
int operand_is_local(const Operand* operand) {
  const Symbol* symbol = operand->symbol;
  if (!symbol)
    return -1;
  return symbol->level >= 2 && !(symbol->storage & STORAGE_STATIC) ? 1 : 0;
}

void array_to_pointer(Operand* operand) {
  if (!operand->loaded && head_code(operand) == TYPE_INDIRECTION && head_code(operand->type->next) == TYPE_ARRAY) {
    // A member, an element or a dereference: the array's address is on the
    // stack already, and it is its first element's.
    operand_pop_node(operand);
    operand->loaded = 1;
  }
  // Any other type is left as it is, so callers may pass an operand without checking it first.
  if (head_code(operand) != TYPE_ARRAY)
    return;
  bool constant = !operand->loaded && operand_is_constant(operand);
  pointer_head(operand);
  // Unless the address itself is known, a constant mark on the array must not pass to the pointer,
  // or load_value would emit the operand's value as if it were the address.
  if (!constant)
    type_flags_clear(&operand->type, TYPE_FLAG_CONSTANT);
  Symbol* symbol = operand->symbol;
  if (operand->loaded || constant || !symbol || operand_is_local(operand) != 0)
    return;  // on the stack, an address constant, or a local's cell to load
  ScriptEnvironment* environment = script_environment;
  int32_t index = symbol->value.i[0];
  // When the cell cannot be found the operand stays an ordinary pointer, and load_variable then
  // emits a load from the cell instead of a constant.
  if (!environment || index < 0 || index >= environment->globals_in_use)
    return;
  // A global or static array: its address is known now.
  operand->value = aggregate_pointer(symbol);
  type_flags_add(&operand->type, TYPE_FLAG_CONSTANT);
}

// Gives the same handle that load_function would emit for the symbol, but as a plain number and
// without code. No symbol gives 0, and a builtin's handle is not checked here.
uint32_t function_value_of(Symbol* symbol) {
  if (!symbol)
    return 0;
  if (head_code(symbol->type) == TYPE_BUILTIN)
    return symbol->value.w[0];
  return symbol_handle(symbol);
}

// Puts the operand's value on the stack once; a repeated call does nothing. The constant test
// comes first because such a value lives in the operand and needs no read from storage.
void load_value(Operand* operand) {
  if (operand->loaded || !operand->type)
    return;
  if (operand_is_constant(operand)) {
    load_constant(operand);
    return;
  }
  if (head_code(operand) == TYPE_INDIRECTION) {
    load_indirect(operand);
    return;
  }
  load_variable(operand);
}

// Expects the new value on the stack, with the target address beneath it when the type is an
// indirection. `loaded` must be 0, otherwise the call does nothing.
void store_value(Operand* operand) {
  if (operand->loaded || !operand->type)
    return;
  if (head_code(operand) == TYPE_INDIRECTION)
    store_indirect(operand);
  else
    store_variable(operand);
}

void unary_operator_code(Operand* operand, int op) {
  if (op == TOK_INC || op == TOK_DEC) {
    if (operand_is_constant(operand) || operand_is_read_only(operand)) {
      const char* what = op == TOK_INC ? "increment" : "decrement";
      if (const char* name = operand_name(operand))
        report_error("%s of read-only variable %s", what, name);
      else
        report_error("%s of read-only variable", what);
    }
    inc_dec_code(operand, op);
    // inc_dec_code has left the changed value on the stack and put the object's type back. Its
    // load set `loaded`, so without this reset store_value would return and the variable would
    // keep its old value.
    operand->loaded = 0;
    store_value(operand);
    return;
  }
  if (op != '*' && op != '+' && op != '-' && op != '~' && op != TOK_NOT) {
    report_error(" Invalid unary assignment");
    return;
  }
  // An operand that is still a literal or a known address is folded; one already on the stack
  // needs instructions whatever its value was.
  if (!operand->loaded && operand_is_constant(operand)) {
    unary_on_constant(operand, op);
    return;
  }
  if (op == '*') {
    load_value(operand);
    int code = head_code(operand);
    // A pointer to a function stays one: (*fp)(x) is fp(x), **fp is *fp.
    if (code == TYPE_POINTER && code_is_function(head_code(operand->type->next)))
      return;
    if (code != TYPE_POINTER && code != TYPE_ARRAY) {
      report_error("Must have pointer");
      return;
    }
    // Dereferencing only relabels the type and leaves the address on the stack. With p a pointer
    // to int, `*p` turns pointer to int into indirection to int, and the next load_value or
    // store_value reads or writes through it.
    TypeNode* head = type_own(&operand->type);
    if (!head)
      return;
    const TypeNode* pointee = head->next;
    uint8_t both = TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY;
    bool keep = pointee && (pointee->flags & both) == both;
    head->code = TYPE_INDIRECTION;
    // The pointer's own marks are normally dropped, because a pointer that may not change says
    // nothing about the object it points to. They stay only when the pointee carries both marks.
    head->flags = static_cast<uint8_t>(keep ? head->flags & both : 0);
    operand->loaded = 0;
    return;
  }
  // The load comes before the type is examined, so the tests below see the widened type, for
  // example int for a char variable.
  load_value(operand);
  int code = head_code(operand);
  int opcode = 0;
  int result = 0;  // 0: unchanged
  switch (op) {
    case '+':
      return;
    case '-':
      if (code >= TYPE_CHAR && code <= TYPE_INT) opcode = 474, result = TYPE_INT;
      else if (code == TYPE_UNSIGNED) opcode = 506;
      else if (code == TYPE_LONG) opcode = 536;
      else if (code == TYPE_ULONG) opcode = 567;
      else if (code_is_floating(code)) opcode = 450;
      break;
    case '~':
      // The result is labelled unsigned even for signed operands, as unary_on_constant does for
      // unsigned chars and shorts.
      if ((code >= TYPE_CHAR && code <= TYPE_ENUM) || code == TYPE_UNSIGNED) opcode = 494, result = TYPE_UNSIGNED;
      else if (code == TYPE_LONG || code == TYPE_ULONG) opcode = 586, result = TYPE_ULONG;
      break;
    case TOK_NOT:
      result = TYPE_INT;
      if (code >= TYPE_CHAR && code <= TYPE_UNSIGNED) opcode = 487;
      else if (code == TYPE_LONG || code == TYPE_ULONG) opcode = 549;
      else if (code_is_floating(code)) opcode = 463;
      else if (code == TYPE_POINTER) opcode = 641;
      break;
    default:
      break;
  }
  // A zero opcode means that no case accepted the type, such as `~` on a double or `-` on a
  // pointer.
  if (!opcode) {
    report_error("Illegal operand");
    return;
  }
  emit(operand, opcode);
  if (result)
    operand_set_single(operand, result);
}

// Loads the operand, adds or subtracts one step and restores the type it had before the load. The
// caller clears `loaded` and stores.
void inc_dec_code(Operand* operand, int op) {
  int code = head_code(operand);
  if (code == TYPE_INDIRECTION && !operand->loaded) {
    // The load uses up one copy of the address and the store after it needs another.
    emit(operand, OP_DUP, 1);
    // load_indirect pops the indirection and may widen the type to int, so the chain is copied
    // first; the store needs it to find the right width.
    TypeNode* kept = type_copy(operand->type);  // the indirection and its object
    load_value(operand);
    int object = head_code(kept ? kept->next : nullptr);
    int increment, decrement;
    if (!step_opcodes(object, &increment, &decrement)) {
      report_error("Cannot apply inc\\dec");
      // The copy has not been handed to the operand yet, so it is released here.
      type_free_chain(kept);
      return;
    }
    // `kept` is indirection, pointer, pointee, so the step is the pointee's size in bytes: a
    // pointer to a 4-byte int moves by 4. Other types step by 1.
    int32_t amount = object == TYPE_POINTER ? static_cast<int32_t>(type_sizeof(kept->next->next)) : 1;
    emit(operand, op == TOK_INC ? increment : decrement, amount);
    operand_free_type(operand);
    operand->type = kept;  // put back, so the store writes through the same address
    return;
  }
  // The type is checked before anything is loaded, so a refused operand emits no code.
  int increment, decrement;
  if (!step_opcodes(code, &increment, &decrement)) {
    report_error("Cannot apply inc\\dec");
    return;
  }
  // The load widens a char to int, so its type is saved. With a char holding 127, `++` computes
  // the int 128 on the stack, and the saved type makes store_variable use OP_STORE_CHAR for it.
  TypeNode* before = type_copy(operand->type);
  load_value(operand);
  int32_t amount = code == TYPE_POINTER ? static_cast<int32_t>(type_sizeof(before ? before->next : nullptr)) : 1;
  emit(operand, op == TOK_INC ? increment : decrement, amount);
  if (before) {
    // The type the value had before its load, so a store narrows it again.
    type_flags_clear(&before, TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY);
    operand_free_type(operand);
    operand->type = before;
  }
}

// Applies `*` to an address known at compile time, held in the operand's value.
void derefConst(Operand* operand) {
  operand_pop_node(operand);
  int code = head_code(operand);
  if (code == TYPE_ARRAY) {
    // An array's address is also its first element's, so the result is still a constant and no
    // code is emitted.
    type_flags_add(&operand->type, TYPE_FLAG_CONSTANT);
    array_to_pointer(operand);
    return;
  }
  if (code == TYPE_VOID)
    return;
  if (code == TYPE_ENUM || code == TYPE_INDIRECTION || code < TYPE_CHAR || code > TYPE_ARRAY) {
    report_error("Unknown const in derefConst");
    return;
  }
  ScriptValue address = operand->value;
  emit_value(operand, OP_PTR_CONST, address);
  // store_indirect refuses a target marked constant, and here the mark described the address, not
  // the object. A read-only mark on the object is kept and still blocks the store.
  type_flags_clear(&operand->type, TYPE_FLAG_CONSTANT);
  operand_push_node(operand, TYPE_INDIRECTION);
}

// Works out an address or function handle while compiling and emits no code. It returns 0 when
// there is none; a missing symbol or cell gives 0 without a report, so callers cannot count on an
// error having been raised.
uint32_t address_of(Operand* operand) {
  Symbol* symbol = operand->symbol;
  int code = head_code(operand);
  ScriptEnvironment* environment = script_environment;
  auto cell_address = [&](void) -> uint32_t {
    if (!symbol || !environment)
      return 0;
    int32_t index = symbol->value.i[0];
    if (index < 0 || index >= environment->globals_in_use)
      return 0;
    // A reference's cell holds the address of the object it is bound to, so that address is
    // returned instead of the cell's own.
    if (head_code(symbol->type) == TYPE_REFERENCE)
      return environment->global_cells[index].value.w[0];
    return script_space_address(&environment->global_cells[index]);
  };
  switch (code) {
    case TYPE_ARRAY:
      pointer_head(operand);
      return cell_address();
    // The error is reported, yet the address is still returned so the caller can continue.
    case TYPE_STRUCT: case TYPE_UNION:
      report_error("Illegal use of structure or uion: need an lvalue");
      return cell_address();
    case TYPE_POINTER:
      return cell_address();
    case TYPE_FUNCTION: case TYPE_PROTOTYPE:
      operand_push_node(operand, TYPE_POINTER);
      return symbol ? symbol_handle(symbol) : 0;
    case TYPE_BUILTIN: {
      operand_push_node(operand, TYPE_POINTER);
      uint32_t handle = symbol ? symbol->value.w[0] : 0;
      if (!script_handle_get(handle, SCRIPT_HANDLE_HOST_FUNCTION)) {
        report_error("No link to builtin function");
        return 0;
      }
      return handle;
    }
    default:
      break;
  }
  // Of the remaining types only a reference to a pointer is accepted, and the result is the
  // pointer's present contents, not the place where it is stored.
  if (symbol && head_code(symbol->type) == TYPE_REFERENCE) {
    const TypeNode* rest = symbol->type->next;
    if (head_code(rest) != TYPE_POINTER) {
      if (symbol->name)
        report_error("Illegal use of reference variable: %s", symbol->name);
      else
        report_error("Illegal use of reference variable");
      return 0;
    }
    uint32_t bound = cell_address();
    // The bound address is checked for all 4 bytes before it is read, which also covers the 0 that
    // cell_address gives on failure.
    if (!script_space_accessible(bound, 4))
      return 0;
    uint32_t pointer;
    std::memcpy(&pointer, script_space_pointer(bound), 4);
    return pointer;
  }
  report_error("Unknown type: need an lvalue");
  return 0;
}

// Compiles a small piece of code that pushes the function's handle, then its arguments, then their
// count, calls it and halts. The record is kept in the function's descriptor.
void build_call_stub(Operand* operand) {
  const TypeNode* type = operand->type;
  while (type && (type->code == TYPE_POINTER || type->code == TYPE_INDIRECTION))
    type = type->next;
  if (!type || !code_is_function(type->code))
    return;
  FunctionInfo* info = type->function_info;
  // One stub per descriptor: a second call finds `call_stub` set and returns. Functions with a
  // parameter count of 0 get none.
  if (!info || info->parameter_count == 0 || info->call_stub)
    return;
  Symbol* symbol = operand->symbol;
  uint32_t function = type->code == TYPE_BUILTIN ? (symbol ? symbol->value.w[0] : 0)
                                                 : (symbol ? symbol_handle(symbol) : 0);
  int error_before = script_error_flag;
  OperandScope stub;
  emit_value(stub.get(), OP_PTR_CONST, handle_value(function));
  emit(stub.get(), OP_BUMP, 1);
  int32_t count = info->parameter_count;
  // A `(void)` list is recorded as one parameter of type void, so the count is 1 though no
  // argument is pushed.
  bool void_list = head_code(info->parameters[0].type) == TYPE_VOID;
  if (!void_list) {
    emit(stub.get(), OP_LOCAL_RESERVE, count, 1);
    for (int32_t i = 0; i < count; i++) {
      const TypeNode* parameter = info->parameters[i].type;
      if (head_code(parameter) == TYPE_ELLIPSIS) {
        report_error("\nError\n");
        continue;
      }
      OperandScope constant;
      // Giving a constant the parameter's type lets load_value choose the push instruction.
      // Parameters (int, double) produce OP_INT_CONST and OP_DOUBLE_CONST, each followed by
      // OP_PUSH_ARG with 2.
      operand_set_type(constant.get(), parameter);
      type_flags_add(&constant->type, TYPE_FLAG_CONSTANT);
      constant->value = value_of_int(count);
      load_value(constant.get());
      operand_join_code(stub.get(), constant.get());
      emit(stub.get(), OP_PUSH_ARG, count, 0);
    }
  }
  emit(stub.get(), OP_INT_CONST, void_list ? 0 : count);
  emit(stub.get(), type->code == TYPE_BUILTIN ? OP_CALL_HOST : OP_CALL, 0, 1);
  emit(stub.get(), OP_HALT, 0);
  // Only an error raised while building the stub cancels it; one that was already flagged does
  // not.
  if (script_error_flag && !error_before)
    return;
  CodeRecord* record = static_cast<CodeRecord*>(xmem_try_alloc_host("", __LINE__, sizeof(CodeRecord)));
  // Without memory `call_stub` stays null, so a later call tries again.
  if (!record)
    return;
  xmem_set_mark("", __LINE__, record, XMEM_MARK_CODE);
  *record = stub->code;
  // The record has taken over the code, so the scope's copy is emptied to leave a single holder
  // when `stub` ends.
  stub->code = CodeRecord{};
  record->name = symbol ? symbol->file : nullptr;
  // The stub's own handle, through which host code names it; released with
  // the descriptor.
  record->word = script_handle_new(SCRIPT_HANDLE_CODE, record);
  info->call_stub = record;
}
