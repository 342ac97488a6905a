// Binary operators: type checks, the handlers of the seven type families and
// constant folding.
//
// The operator table lists, per operator, the (left, right) type sets it
// accepts; the handler of the higher of the two type codes then brings the
// operands to its family and appends the instruction. Unsigned operands are
// taken as unsigned long, whose instructions are the same 32-bit unsigned
// ones. Constants are folded with range checks: a result that does not fit
// the type, and a division by zero, are compile errors that leave the left
// value as it was.
#include "interpreter/compiler/type_check.h"

#include <cstring>

#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/conversions.h"
#include "interpreter/compiler/load_store.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/text/lexer.h"

namespace {

// Turns a binary operator and its two operands into code or into a folded constant.
// binary_operator_code matches the operand types against operator_table and calls the handler of
// the higher type code; when an operand is constant it goes through binhconst instead, which folds
// two unloaded constants in fold_constants and passes other pairs to a handler. Handlers append
// the operator's instruction to the right operand, while the left one carries the type, and after
// a fold the value, of the result. The last functions choose the conditional jumps for '||', '&&'
// and conditions by operand type.
enum Family { F_INT, F_UNSIGNED, F_LONG, F_ULONG, F_LLONG, F_DOUBLE, F_POINTER, F_COUNT };

struct OperatorCodes {
  int op;
  int codes[F_COUNT];  // 0: no instruction in that family
};

// Each row follows the order of Family, so a new family needs its column at the same place in
// every row; a trailing code left out becomes 0. The pointer column holds comparisons only,
// because pointer_binary_code builds '+' and '-' itself.
const OperatorCodes operator_codes[] = {
    {'+', {475, 507, 537, 568, 598, 451, 0}},
    {'-', {476, 508, 538, 569, 599, 452, 0}},
    {'/', {477, 509, 539, 570, 600, 453, 0}},
    {'*', {478, 510, 540, 571, 601, 454, 0}},
    {'%', {491, 522, 553, 583, 614, 0, 0}},
    {TOK_SHL, {492, 523, 554, 584, 615, 0, 0}},
    {TOK_SHR, {493, 524, 555, 585, 616, 0, 0}},
    {TOK_BIT_AND, {488, 519, 550, 580, 611, 0, 0}},
    {TOK_BIT_OR, {489, 520, 551, 581, 612, 0, 0}},
    {TOK_XOR, {490, 521, 552, 582, 613, 0, 0}},
    {TOK_LT, {479, 511, 541, 572, 602, 455, 633}},
    {TOK_LE, {480, 512, 542, 573, 603, 456, 634}},
    {TOK_EQ, {481, 513, 543, 574, 604, 457, 635}},
    {TOK_NE, {482, 514, 544, 575, 605, 458, 636}},
    {TOK_GT, {483, 515, 545, 576, 606, 459, 637}},
    {TOK_GE, {484, 516, 546, 577, 607, 460, 638}},
};

int opcode_of(int op, Family family) {
  for (const OperatorCodes& entry : operator_codes)
    if (entry.op == op)
      return entry.codes[family];
  return 0;
}

// A range test: it holds only while the comparison tokens are numbered together, with TOK_LT
// lowest and TOK_GE highest.
bool is_comparison(int op) {
  return op >= TOK_LT && op <= TOK_GE;
}

// The comparison that gives the same answer with the operands exchanged.
int mirrored(int op) {
  // '+', TOK_EQ and TOK_NE give the same answer either way round and come back unchanged. '-' does
  // not, so pointer_binary_code refuses it before asking for the mirror.
  switch (op) {
    case TOK_LT: return TOK_GT;
    case TOK_LE: return TOK_GE;
    case TOK_GT: return TOK_LT;
    case TOK_GE: return TOK_LE;
    default: return op;
  }
}

// Type sets as bit masks over the type codes.
constexpr uint32_t bit(int code) { return 1u << code; }
// Each type code in a set must be below 32 to have a bit of its own in the mask.
constexpr uint32_t INTEGRAL = bit(TYPE_CHAR) | bit(TYPE_UCHAR) | bit(TYPE_SHORT) | bit(TYPE_USHORT) |
                              bit(TYPE_INT) | bit(TYPE_ENUM) | bit(TYPE_UNSIGNED) | bit(TYPE_LONG) |
                              bit(TYPE_ULONG) | bit(TYPE_LLONG);
constexpr uint32_t ARITHMETIC = INTEGRAL | bit(TYPE_FLOAT) | bit(TYPE_DOUBLE);
constexpr uint32_t ADDRESS = bit(TYPE_POINTER) | bit(TYPE_ARRAY);
constexpr uint32_t SCALAR = ARITHMETIC | ADDRESS;

struct Pair {
  uint32_t left, right;
};

struct OperatorPairs {
  int op;
  int count;
  Pair pairs[3];
};

// Only the first `count` pairs of a row are looked at; the {0, 0} entries are padding. '-' takes
// an address on the right only when the left is an address too, so p - q and p - 1 pass and 1 - p
// does not.
const OperatorPairs operator_table[] = {
    {'+', 3, {{ARITHMETIC, ARITHMETIC}, {ADDRESS, INTEGRAL}, {INTEGRAL, ADDRESS}}},
    {'-', 2, {{ARITHMETIC, ARITHMETIC}, {ADDRESS, INTEGRAL | ADDRESS}, {0, 0}}},
    {'*', 1, {{ARITHMETIC, ARITHMETIC}, {0, 0}, {0, 0}}},
    {'/', 1, {{ARITHMETIC, ARITHMETIC}, {0, 0}, {0, 0}}},
    {'%', 1, {{INTEGRAL, INTEGRAL}, {0, 0}, {0, 0}}},
    {TOK_SHL, 1, {{INTEGRAL, INTEGRAL}, {0, 0}, {0, 0}}},
    {TOK_SHR, 1, {{INTEGRAL, INTEGRAL}, {0, 0}, {0, 0}}},
    {TOK_BIT_OR, 1, {{INTEGRAL, INTEGRAL}, {0, 0}, {0, 0}}},
    {TOK_XOR, 1, {{INTEGRAL, INTEGRAL}, {0, 0}, {0, 0}}},
    {TOK_BIT_AND, 1, {{INTEGRAL, INTEGRAL}, {0, 0}, {0, 0}}},
    {TOK_LT, 1, {{SCALAR, SCALAR}, {0, 0}, {0, 0}}},
    {TOK_LE, 1, {{SCALAR, SCALAR}, {0, 0}, {0, 0}}},
    {TOK_EQ, 1, {{SCALAR, SCALAR}, {0, 0}, {0, 0}}},
    {TOK_NE, 1, {{SCALAR, SCALAR}, {0, 0}, {0, 0}}},
    {TOK_GT, 1, {{SCALAR, SCALAR}, {0, 0}, {0, 0}}},
    {TOK_GE, 1, {{SCALAR, SCALAR}, {0, 0}, {0, 0}}},
    {TOK_LOGICAL_OR, 1, {{SCALAR, SCALAR}, {0, 0}, {0, 0}}},
    {TOK_LOGICAL_AND, 1, {{SCALAR, SCALAR}, {0, 0}, {0, 0}}},
};

typedef void (*Handler)(int op, Operand* left, Operand* right);

// Called with the higher of two type codes. A code that belongs to no family gives nullptr, which
// both callers test before they call the handler.
Handler handler_of(int code) {
  switch (code) {
    case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT: case TYPE_INT: case TYPE_ENUM:
      return int_binary_code;
    case TYPE_UNSIGNED: return unsigned_binary_code;
    case TYPE_LONG: return long_binary_code;
    case TYPE_ULONG: return ulong_binary_code;
    case TYPE_LLONG: return long_long_binary_code;
    case TYPE_FLOAT: case TYPE_DOUBLE: return double_binary_code;
    case TYPE_POINTER: case TYPE_ARRAY: return pointer_binary_code;
    default: return nullptr;
  }
}

// Such a constant exists only as a value in the operand, with no load instruction yet, so it can
// still be converted or folded at compile time. Once loaded it has to be treated like any other
// value.
bool unloaded_constant(const Operand* operand) {
  return !operand->loaded && operand_is_constant(operand);
}

// Converts a constant operand to a type code (a single node).
void constant_to(Operand* operand, int code) {
  // The node only carries the code into convert_constant and is freed right after. When no node
  // can be had the operand keeps its old type.
  TypeNode* target = type_node_new(code, nullptr);
  if (!target)
    return;
  convert_constant(operand, target, true);
  type_free_chain(target);
}

// The load comes first, while the operand still has its own type; relabelling first would show
// load_value the new type instead.
void load_and_relabel(Operand* operand, int code) {
  load_value(operand);
  relabel(operand, code);
}

// An operator the family lacks adds no instruction and no message here; the int and unsigned
// handlers report that case before they get this far.
void emit_operator(Operand* right, int op, Family family) {
  int opcode = opcode_of(op, family);
  if (opcode)
    emit(right, opcode);
}

// The shared body of the int and unsigned handlers.
void word_binary_code(int op, Operand* left, Operand* right, int family_code, Family family) {
  if (head_code(left) != family_code) {
    if (unloaded_constant(left))
      convert_constant(left, right->type, true);
    else
      relabel(left, family_code);
  }
  if (head_code(right) != family_code) {
    if (unloaded_constant(left))
      convert_operand(right, left->type, true);
    else
      relabel(right, family_code);
  }
  load_value(right);
  // The type of the result is read from left, and comparing two unsigned values gives an int, so
  // left is loaded as unsigned and then labelled int.
  if (is_comparison(op) && family != F_INT)
    load_and_relabel(left, TYPE_INT);
  emit_operator(right, op, family);
}

// Long, unsigned long and long long: every operand not of the family's
// type is converted (a constant) or loaded and relabelled (a value).
void balance_to_family(int code, Operand* left, Operand* right) {
  for (Operand* operand : {left, right})
    if (head_code(operand) != code && !unloaded_constant(operand))
      load_and_relabel(operand, code);
  // Constants change at compile time: beside a long value, the int constant 5 becomes the long 5.
  // A constant that was already loaded went through the first loop as a value.
  for (Operand* operand : {left, right})
    if (head_code(operand) != code && unloaded_constant(operand))
      constant_to(operand, code);
}

void wide_binary_code(int op, Operand* left, Operand* right, int code, Family family) {
  balance_to_family(code, left, right);
  load_value(right);
  // Has to follow balance_to_family, which would otherwise turn the int label of the comparison's
  // result back into the family's type.
  if (is_comparison(op))
    load_and_relabel(left, TYPE_INT);
  emit_operator(right, op, family);
}

bool integer_code(int code) {
  return code >= TYPE_CHAR && code <= TYPE_ULONG;
}

// A signed or unsigned 32-bit shift as the machine does it.
uint32_t shift_left(uint32_t a, uint32_t count) {
  // Only the low byte of the count matters, and C++ leaves a shift of a 32-bit word by 32 or more
  // undefined, hence the test. A count of 33 gives 0, while 256 has a low byte of 0 and leaves the
  // value as it is.
  count &= 0xFF;
  return count >= 32 ? 0 : a << count;
}

void fold_error_signed() {
  report_error("Ilegal value specified (min=%ld, max=%ld)", -2147483648L, 2147483647L);
}

// The maximum is passed as long long because 4294967295 does not fit a 32-bit long.
void fold_error_unsigned() {
  report_error("Ilegal value specified (min=%ld, max=%lld)", 0L, 4294967295LL);
}

// A comparison's 0 or 1 goes into left. Callers pass relabel_int as false when left may keep the
// type it has, as in the int family.
void set_int_result(Operand* left, int32_t value, bool relabel_int) {
  left->value = value_of_int(value);
  if (relabel_int)
    relabel(left, TYPE_INT);
}

}  // namespace

// False means a division by zero, which is reported, or an operator it does not know, which is
// not; *result is then unset. An overflow still returns true, so callers must check the range
// themselves.
bool checked_arith64(int64_t a, int64_t b, int64_t* result, int op) {
  // A result beyond 64 bits saturates, which every caller's range refuses.
  bool over = false;
  switch (op) {
    case '+': over = __builtin_add_overflow(a, b, result); break;
    case '-': over = __builtin_sub_overflow(a, b, result); break;
    case '*': over = __builtin_mul_overflow(a, b, result); break;
    case '/':
    case '%':
      if (b == 0) {
        report_error("Illegal division by zero");
        return false;
      }
      // The one quotient of two 64-bit values that does not fit 64 bits; C++ leaves it undefined,
      // so it is answered without dividing.
      if (a == INT64_MIN && b == -1) {
        *result = op == '/' ? INT64_MAX : 0;
        return true;
      }
      *result = op == '/' ? a / b : a % b;
      return true;
    default:
      return false;
  }
  // On overflow the builtins have stored the wrapped value, which could look like a result in
  // range, so it is replaced. INT64_MIN - 1 becomes INT64_MIN, and INT64_MIN * -1, whose signs
  // agree, becomes INT64_MAX.
  if (over) {
    // A sum or difference overflows toward the sign of a; a product toward
    // the sign the operands' signs give.
    bool negative = op == '*' ? (a < 0) != (b < 0) : a < 0;
    *result = negative ? INT64_MIN : INT64_MAX;
  }
  return true;
}

// Computes in 64 bits and narrows only after the range check: 2147483647 + 1 gives 2147483648,
// which is reported, and *result stays untouched. -2147483648 / -1 is refused the same way.
bool fold_int_checked(int32_t a, int32_t b, int32_t* result, int op) {
  int64_t wide;
  if (!checked_arith64(a, b, &wide, op))
    return false;
  if (wide < INT32_MIN || wide > INT32_MAX) {
    fold_error_signed();
    return false;
  }
  *result = static_cast<int32_t>(wide);
  return true;
}

bool fold_unsigned_checked(uint32_t a, uint32_t b, uint32_t* result, int op) {
  // Two 32-bit unsigned operands: every result but a negative difference
  // fits 64 unsigned bits.
  uint64_t wide;
  switch (op) {
    case '+': wide = uint64_t(a) + b; break;
    // A negative difference has no unsigned value, so it becomes a number the range check below
    // must refuse: 3 - 5 gives UINT64_MAX, not the wrapped 4294967294.
    case '-': wide = a >= b ? uint64_t(a - b) : UINT64_MAX; break;
    case '*': wide = uint64_t(a) * b; break;
    case '/':
    case '%':
      if (b == 0) {
        report_error("Illegal division by zero");
        return false;
      }
      wide = op == '/' ? a / b : a % b;
      break;
    default:
      return false;
  }
  // Any bit above the low 32 means the result does not fit: 65536 * 65536 is 2^32, which leaves 1
  // in the high word.
  if ((wide >> 32) != 0) {
    fold_error_unsigned();
    return false;
  }
  *result = static_cast<uint32_t>(wide);
  return true;
}

bool is_multiply_by_one(const Operand* operand, int op) {
  if (op != '*' || !unloaded_constant(operand))
    return false;
  // The type decides which member of the value is read, the word or the double. A constant of
  // another type, such as a pointer, is never taken for a one.
  int code = head_code(operand);
  if (integer_code(code))
    return operand->value.w[0] == 1;
  if (code_is_floating(code))
    return operand->value.d == 1.0;
  return false;
}

// Returns 0 when the pair of types is refused. 1 says only that a handler or a fold ran; it may
// have reported an error of its own.
int binary_operator_code(int op, Operand* left, Operand* right) {
  for (Operand* operand : {left, right})
    if (head_code(operand) == TYPE_UNSIGNED)
      relabel(operand, TYPE_ULONG);
  // Constants bypass operator_table, so binhconst and the handlers have to do the type checks for
  // them.
  if (operand_is_constant(left) || operand_is_constant(right))
    return binhconst(op, left, right);
  int a = head_code(left), b = head_code(right);
  for (const OperatorPairs& entry : operator_table) {
    if (entry.op != op)
      continue;
    for (int i = 0; i < entry.count; i++) {
      const Pair& pair = entry.pairs[i];
      // The bounds on a and b come first because shifting 1u by 32 or more is undefined.
      if (a < 32 && b < 32 && (pair.left & bit(a)) && (pair.right & bit(b))) {
        Handler handler = handler_of(a > b ? a : b);
        if (!handler)
          break;
        handler(op, left, right);
        return 1;
      }
    }
    // An operator has a single row, so once that row has not matched there is nothing more to
    // search.
    break;
  }
  report_error("Incompatible types");
  return 0;
}

int binhconst(int op, Operand* left, Operand* right) {
  if (unloaded_constant(left) && operand_is_constant(right)) {
    // With both constants unloaded no code is needed. If right is loaded already, left must be
    // loaded too, and the pair is then handled like two values.
    if (!right->loaded) {
      fold_constants(left, right, op);
      return 1;
    }
    load_value(left);
  }
  int a = head_code(left), b = head_code(right);
  int higher = a > b ? a : b;
  // Differs from handler_of in one respect: when unsigned char or unsigned short is the higher
  // code, the pair goes to the unsigned family, not to int.
  switch (higher) {
    case TYPE_CHAR: case TYPE_SHORT: case TYPE_INT: case TYPE_ENUM:
      int_binary_code(op, left, right);
      return 1;
    case TYPE_UCHAR: case TYPE_USHORT: case TYPE_UNSIGNED:
      unsigned_binary_code(op, left, right);
      return 1;
    default:
      break;
  }
  if (Handler handler = handler_of(higher)) {
    // The table's type checks hold here as well: a constant does not make
    // a struct or a function an operand.
    if (!code_is_scalar(a) || !code_is_scalar(b)) {
      report_error("Incompatible types");
      return 0;
    }
    handler(op, left, right);
    return 1;
  }
  report_error("Unknown type in binhconst");
  return 0;
}

void int_binary_code(int op, Operand* left, Operand* right) {
  // Tested before either operand is touched, so a refused operator leaves both as they were.
  if (opcode_of(op, F_INT) == 0) {
    report_error("Incompatible types");
    return;
  }
  word_binary_code(op, left, right, TYPE_INT, F_INT);
}

void unsigned_binary_code(int op, Operand* left, Operand* right) {
  if (opcode_of(op, F_UNSIGNED) == 0) {
    report_error("Incompatible types");
    return;
  }
  word_binary_code(op, left, right, TYPE_UNSIGNED, F_UNSIGNED);
}

void long_binary_code(int op, Operand* left, Operand* right) {
  wide_binary_code(op, left, right, TYPE_LONG, F_LONG);
}

void ulong_binary_code(int op, Operand* left, Operand* right) {
  wide_binary_code(op, left, right, TYPE_ULONG, F_ULONG);
}

void long_long_binary_code(int op, Operand* left, Operand* right) {
  wide_binary_code(op, left, right, TYPE_LLONG, F_LLONG);
}

void double_binary_code(int op, Operand* left, Operand* right) {
  int opcode = opcode_of(op, F_DOUBLE);
  if (!opcode) {
    report_error("illegal binary operation to `%c'", op < 256 ? op : '?');
    return;
  }
  // Values that are not floating are loaded and converted by an instruction; floating ones need
  // none, and unloaded constants wait for the loop below.
  for (Operand* operand : {left, right}) {
    int code = head_code(operand);
    if (code_is_floating(code) || unloaded_constant(operand))
      continue;
    load_value(operand);
    // Read again after the load, so that the conversion fits the type the loaded value has. Signed
    // and unsigned types convert differently: the word 0xFFFFFFFF is -1 as an int but 4294967295
    // as an unsigned.
    code = head_code(operand);
    int conversion = 0;
    switch (code) {
      case TYPE_UCHAR: case TYPE_USHORT: case TYPE_UNSIGNED: conversion = 528; break;
      case TYPE_LONG: conversion = 560; break;
      case TYPE_ULONG: conversion = 590; break;
      case TYPE_LLONG: conversion = 622; break;
      case TYPE_CHAR: case TYPE_SHORT: case TYPE_INT: case TYPE_ENUM: conversion = 498; break;
      default: break;
    }
    if (conversion)
      emit(operand, conversion);
    relabel(operand, TYPE_DOUBLE);
  }
  // A constant needs no conversion instruction: beside a double value, the int constant 2 becomes
  // 2.0 here, before right is loaded.
  for (Operand* operand : {left, right})
    if (head_code(operand) != TYPE_DOUBLE && unloaded_constant(operand))
      constant_to(operand, TYPE_DOUBLE);
  load_value(right);
  if (is_comparison(op))
    load_and_relabel(left, TYPE_INT);
  emit(right, opcode);
}

void pointer_binary_code(int op, Operand* left, Operand* right) {
  // An integer on the left is handled by exchanging the operands and calling again: 2 + p is built
  // as p + 2, and 0 < p as p > 0. The check on right ensures that the second call finds an address
  // on its left.
  if (!code_is_address(head_code(left))) {
    if (op == '-') {
      report_error("Incompatible types");
      return;
    }
    // The pointer goes on the left: it is computed first, below the integer.
    if (!code_is_address(head_code(right))) {
      report_error("Incompatible types");
      return;
    }
    pointer_binary_code(mirrored(op), right, left);
    // The inner call left its result in the operand that is `right` here; the swap brings it to
    // left, where callers expect it.
    operand_swap(left, right);
    return;
  }
  if (op != '+' && op != '-' && !is_comparison(op)) {
    report_error("Illegal pointer operation");
    return;
  }
  // An array operand (an operand of sizeof, where nothing decayed) is a
  // pointer to its first element, on either side.
  uint32_t left_length = head_code(left) == TYPE_ARRAY ? left->type->length : 0;
  // The array's length had to be read before this, as the array type is replaced by a pointer
  // type.
  array_to_pointer(left);
  array_to_pointer(right);
  const TypeNode* pointee = left->type ? left->type->next : nullptr;
  if (head_code(right) == TYPE_POINTER) {
    bool ok;
    if (!code_is_address(head_code(left))) {
      ok = type_equal(left->type, right->type);
    } else {
      // Two pointers go together when they point to equal types or when either points to void.
      const TypeNode* a = left->type->next;
      const TypeNode* b = right->type->next;
      ok = type_equal(a, b) || head_code(a) == TYPE_VOID || head_code(b) == TYPE_VOID;
    }
    if (!ok) {
      report_error("Mixed pointer operation");
      return;
    }
    // Two pointers can be subtracted or compared, but not added.
    if (op != '-' && !is_comparison(op)) {
      report_error("Illegal pointer operation");
      return;
    }
  } else if (op == '+' || op == '-') {
    // An integer added to a pointer counts elements, not bytes, so a pointee of size 0 gives no
    // usable step.
    int32_t scale = static_cast<int32_t>(type_sizeof(pointee));
    if (scale == 0) {
      report_error("Illegal pointer operation");
      return;
    }
    if (unloaded_constant(right)) {
      if (!integer_code(head_code(right))) {
        report_error("Illegal pointer operation");
        return;
      }
      // The constant is scaled at compile time: 3 with 4-byte elements becomes 12. Unsigned
      // arithmetic lets negative steps wrap correctly: -1 gives 0xFFFFFFFC, and adding that word
      // takes 4 away.
      uint32_t product = right->value.w[0] * static_cast<uint32_t>(scale);
      // With a constant pointer as well, the whole sum is folded into left and no code is emitted:
      // 100 + 3 with 4-byte elements is 112.
      if (unloaded_constant(left)) {
        if (op == '+')
          left->value.w[0] += product;
        else
          left->value.w[0] -= product;
        return;
      }
      // Right now holds bytes, so the scale drops to 1; otherwise the step would be multiplied
      // twice.
      right->value.w[0] = product;
      scale = 1;
    }
    if (op == '-')
      scale = -scale;
    load_value(right);
    // Scale 0 was refused above and a negated scale is huge as unsigned, so only +1 takes the
    // first form. p - 3 with 4-byte elements arrives with 12 in right and a scale of -1, and takes
    // the second.
    if (static_cast<uint32_t>(scale) <= 1) {
      emit(right, 628);
    } else {
      if (code_is_floating(head_code(right)))
        emit(right, 465, 0, TYPE_INT);
      emit(right, 419, scale, static_cast<int32_t>(left_length));
    }
    return;
  } else {
    // Comparing with something that is not a pointer, as in p == 0: right is converted to left's
    // type through a copy of the type chain, which is freed here.
    TypeNode* target = type_copy(left->type);
    convert_operand(right, target, true);
    type_free_chain(target);
  }
  load_value(right);
  // Only pointer minus pointer gets here, since pointer minus integer returned above.
  if (op == '-') {
    emit(right, 631);
    uint32_t size = type_sizeof(pointee);
    // Turns a distance in bytes into a count of elements, using the int family's '/': addresses
    // 112 and 100 with 4-byte elements give 3. One-byte elements need no division.
    if (size > 1) {
      emit(right, OP_BUMP, 1);
      emit(right, OP_INT_CONST, static_cast<int32_t>(size));
      emit(right, 477);
    }
  } else if (is_comparison(op)) {
    emit(right, opcode_of(op, F_POINTER));
  }
  // Left is loaded while it is still typed as a pointer; then its type is replaced by int, the
  // type of both a difference and a comparison.
  load_value(left);
  operand_set_single(left, TYPE_INT);
}

void fold_constants(Operand* left, Operand* right, int op) {
  int a = head_code(left), b = head_code(right);
  // Address arithmetic needs scaling by the pointee, which pointer_binary_code does; only
  // comparisons of addresses are folded here.
  if ((code_is_address(a) || code_is_address(b)) && !is_comparison(op)) {
    pointer_binary_code(op, left, right);
    return;
  }
  if (!code_is_scalar(a) || !code_is_scalar(b)) {
    report_error("Illegal constants");
    return;
  }
  // The operand with the lower type code is converted to the type of the other, so 1 + 2.0 is
  // folded as 1.0 + 2.0.
  if (a < b) {
    TypeNode* target = type_copy(right->type);
    convert_constant(left, target, true);
    type_free_chain(target);
  } else if (b < a) {
    TypeNode* target = type_copy(left->type);
    convert_constant(right, target, true);
    type_free_chain(target);
  }
  // The type and both words are read only now, because the conversion above may have changed them.
  int code = head_code(left);
  uint32_t x = left->value.w[0], y = right->value.w[0];
  switch (code) {
    case TYPE_UCHAR: case TYPE_USHORT: case TYPE_UNSIGNED: case TYPE_ULONG: {
      uint32_t result = x;
      switch (op) {
        case '+': case '-': case '*': case '/': case '%':
          if (fold_unsigned_checked(x, y, &result, op))
            left->value.w[0] = result;
          return;
        case TOK_SHL: left->value.w[0] = shift_left(x, y); return;
        // The same count rule as shift_left: the low byte only, and 32 or more gives 0.
        case TOK_SHR: left->value.w[0] = (y & 0xFF) >= 32 ? 0 : x >> (y & 0xFF); return;
        case TOK_BIT_OR: left->value.w[0] = x | y; return;
        case TOK_XOR: left->value.w[0] = x ^ y; return;
        case TOK_BIT_AND: left->value.w[0] = x & y; return;
        case TOK_LT: set_int_result(left, x < y, true); return;
        case TOK_LE: set_int_result(left, x <= y, true); return;
        case TOK_EQ: set_int_result(left, x == y, true); return;
        case TOK_NE: set_int_result(left, x != y, true); return;
        case TOK_GT: set_int_result(left, x > y, true); return;
        case TOK_GE: set_int_result(left, x >= y, true); return;
        default: return;
      }
    }
    case TYPE_CHAR: case TYPE_SHORT: case TYPE_INT: case TYPE_ENUM: case TYPE_LONG: {
      int32_t sx = static_cast<int32_t>(x), sy = static_cast<int32_t>(y);
      // Only long needs the int label after a comparison; the other types of this group keep their
      // own.
      bool relabel_int = code == TYPE_LONG;
      int32_t result = sx;
      switch (op) {
        case '+': case '-': case '*': case '/': case '%':
          if (fold_int_checked(sx, sy, &result, op))
            left->value.i[0] = result;
          return;
        // Shifts the bits as unsigned and has no range check, unlike the arithmetic above: 1
        // shifted by 31 gives -2147483648.
        case TOK_SHL: left->value.w[0] = shift_left(x, y); return;
        case TOK_SHR: {
          uint32_t count = y & 0xFF;
          // Capping the count at 31 keeps the shift defined and fills with the sign: -8 shifted by
          // 40 gives -1, and 8 gives 0.
          left->value.i[0] = sx >> (count > 31 ? 31 : count);
          return;
        }
        case TOK_BIT_OR: left->value.w[0] = x | y; return;
        case TOK_XOR: left->value.w[0] = x ^ y; return;
        case TOK_BIT_AND: left->value.w[0] = x & y; return;
        case TOK_LT: set_int_result(left, sx < sy, relabel_int); return;
        case TOK_LE: set_int_result(left, sx <= sy, relabel_int); return;
        case TOK_EQ: set_int_result(left, sx == sy, relabel_int); return;
        case TOK_NE: set_int_result(left, sx != sy, relabel_int); return;
        case TOK_GT: set_int_result(left, sx > sy, relabel_int); return;
        case TOK_GE: set_int_result(left, sx >= sy, relabel_int); return;
        default: return;
      }
    }
    case TYPE_FLOAT: case TYPE_DOUBLE: {
      double dx = left->value.d, dy = right->value.d;
      // Floating results have no range check; only a division by zero is refused, and it leaves
      // left as it was.
      switch (op) {
        case '+': left->value.d = dx + dy; return;
        case '-': left->value.d = dx - dy; return;
        case '*': left->value.d = dx * dy; return;
        case '/':
          if (dy == 0.0)
            report_error("Illegal division by zero");
          else
            left->value.d = dx / dy;
          return;
        case TOK_LT: set_int_result(left, dx < dy, true); return;
        case TOK_LE: set_int_result(left, dx <= dy, true); return;
        case TOK_EQ: set_int_result(left, dx == dy, true); return;
        case TOK_NE: set_int_result(left, dx != dy, true); return;
        case TOK_GT: set_int_result(left, dx > dy, true); return;
        case TOK_GE: set_int_result(left, dx >= dy, true); return;
        default:
          // A code of 256 or more is not a single character, so '?' is printed for it.
          report_error("illegal binary operation to `%c'", op < 256 ? op : '?');
          return;
      }
    }
    case TYPE_POINTER: case TYPE_ARRAY: {
      int result = 0;
      switch (op) {
        // Addresses compare as unsigned words, so 0x80000000 stands above 0x7FFFFFFF.
        case TOK_LT: result = x < y; break;
        case TOK_LE: result = x <= y; break;
        case TOK_EQ: result = x == y; break;
        case TOK_NE: result = x != y; break;
        case TOK_GT: result = x > y; break;
        case TOK_GE: result = x >= y; break;
        default: break;
      }
      operand_set_single(left, TYPE_INT);
      // The type was just replaced by a plain int, so the constant flag has to be set on it again
      // for the result to count as a constant.
      type_flags_set(&left->type, TYPE_FLAG_CONSTANT);
      left->value = value_of_int(result);
      return;
    }
    default:
      report_error("Illegal constants");
      return;
  }
}

// Loads the left side of '||' and appends a jump taken when it is not zero, as the answer is then
// settled. The target is not known yet, so a placeholder is emitted.
void logical_or_code(Operand* operand) {
  load_value(operand);
  int code = head_code(operand);
  int opcode = 0;
  if (code >= TYPE_CHAR && code <= TYPE_UNSIGNED) opcode = OP_JNZ_INT;
  else if (code == TYPE_LONG || code == TYPE_ULONG) opcode = OP_JNZ_LONG;
  else if (code_is_floating(code)) opcode = OP_JNZ_DOUBLE;
  else if (code == TYPE_POINTER || code == TYPE_ARRAY) opcode = OP_JNZ_POINTER;
  if (!opcode) {
    report_error("syntax error near '||'");
    // Even after the error a jump is emitted, so the code has the same shape as for a valid
    // operand.
    opcode = OP_JNZ_INT;
  }
  // The opcode had to be chosen before this, because the operand's own type is lost here.
  operand_set_single(operand, TYPE_INT);
  emit(operand, opcode, JUMP_PLACEHOLDER);
}

// The counterpart of logical_or_code: a zero on the left settles '&&', so the jump is taken on
// zero.
void logical_and_code(Operand* operand) {
  load_value(operand);
  int code = head_code(operand);
  int opcode = 0;
  if (code >= TYPE_CHAR && code <= TYPE_UNSIGNED) opcode = OP_JZ_INT;
  else if (code == TYPE_LONG || code == TYPE_ULONG) opcode = OP_JZ_LONG;
  else if (code_is_floating(code)) opcode = OP_JZ_DOUBLE;
  else if (code == TYPE_POINTER || code == TYPE_ARRAY) opcode = OP_JZ_POINTER;
  if (!opcode) {
    report_error("syntax error associated near '&&'");
    opcode = OP_JZ_INT;
  }
  operand_set_single(operand, TYPE_INT);
  emit(operand, opcode, JUMP_PLACEHOLDER);
}

namespace {

// Adds an offset for the type to `base`, so the jumps after OP_JZ_INT and after OP_JNZ_INT must
// both be numbered in the order int, long, double, pointer, long long. A double condition, for
// example, gives OP_JZ_INT + 2.
int condition_jump(const Operand* condition, int base) {
  int code = head_code(condition);
  if ((code >= TYPE_CHAR && code <= TYPE_INT) || code == TYPE_UNSIGNED)
    return base;
  if (code == TYPE_LONG || code == TYPE_ULONG) return base + 1;
  if (code_is_floating(code)) return base + 2;
  if (code == TYPE_POINTER) return base + 3;
  if (code == TYPE_LLONG) return base + 4;
  // The int jump is returned after the error, so the caller still gets a valid opcode.
  report_error("Undefined type for relational operation");
  return base;
}

}  // namespace

int jump_if_zero_opcode(const Operand* condition) {
  return condition_jump(condition, OP_JZ_INT);
}

int jump_if_nonzero_opcode(const Operand* condition) {
  return condition_jump(condition, OP_JNZ_INT);
}
