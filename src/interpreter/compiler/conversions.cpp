// Value and constant conversions.
//
// The machine holds every integer of 32 bits or less in word 0 of a cell and
// every float as a double, so most integer conversions need no instruction:
// the value's type is relabelled and the narrowing happens when the value is
// stored. Conversions to unsigned char and unsigned short from a signed type
// keep the low bits at once; integer and floating values convert through the
// machine's conversion instructions. After a conversion the value takes a
// copy of the target's type (a chain, so a cast to a pointer keeps every
// level of the target).
#include "interpreter/compiler/conversions.h"

#include <cstdio>
#include <cstring>

#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/load_store.h"
#include "interpreter/compiler/struct_info.h"
#include "interpreter/driver/script_errors.h"

namespace {

// How convert_value finishes: RELABEL makes the value take the target's type, DONE leaves the type
// as it stands because the branch has set it already or it may stay, and FAIL reports incompatible
// types.
enum Outcome { DONE, RELABEL, FAIL };

// Copies the target chain into the value's type, keeping no constant or
// read-only mark on a run-time value.
void take_target_type(Operand* value, const TypeNode* target) {
  operand_set_type(value, target);
  uint8_t marks = TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY | TYPE_FLAG_TEMPORARY;
  // type_own can replace a shared head node with a private one, so it is called just when a mark
  // really has to be cleared; the other nodes of the chain stay shared with the target.
  if (value->type && (value->type->flags & marks))
    if (TypeNode* head = type_own(&value->type))
      head->flags &= static_cast<uint8_t>(~marks);
}

// A target past a function node (its return type) and an indirection node.
const TypeNode* effective_target(const TypeNode* target) {
  // The order matters: a function node is stripped first, then an indirection node behind it. The
  // result is null when the chain ends there, so callers must test it.
  if (target && code_is_function(target->code))
    target = target->next;
  if (target && target->code == TYPE_INDIRECTION)
    target = target->next;
  return target;
}

bool points_to_const(const TypeNode* pointer) {
  const TypeNode* pointee = pointer ? pointer->next : nullptr;
  return pointee && (pointee->flags & (TYPE_FLAG_CONSTANT | TYPE_FLAG_READ_ONLY));
}

// Pointer to pointer: the checks shared by values and constants. An array
// (a decayed one) converts as an array does, without the const check.
void check_pointer_pair(const TypeNode* from, const TypeNode* to, bool explicit_cast) {
  // The const check is reached just for equal types; a differing pair gets the conversion warning
  // instead. An explicit cast silences both.
  if (!type_equal(from, to)) {
    if (!explicit_cast && !compiler.address_binding)
      conversion_warning(from, to);
  } else if (!explicit_cast && points_to_const(from) && !points_to_const(to) &&
             !(from->flags & TYPE_FLAG_ARRAY_ADDRESS)) {
    report_error("Cast loses const qualifier");
  }
  // Unlike the checks above, this one also applies to explicit casts.
  if (!type_same_pointer_kind(from, to))
    report_error("Casting between safe and unsafe address");
}

// Instruction that turns an integer of the source code into a double, 0 when none.
int to_double_opcode(int code) {
  switch (code) {
    case TYPE_CHAR: case TYPE_SHORT: case TYPE_INT: case TYPE_ENUM: return 498;
    case TYPE_UCHAR: case TYPE_USHORT: case TYPE_UNSIGNED: return 528;
    case TYPE_LONG: return 560;
    case TYPE_ULONG: return 590;
    default: return 0;
  }
}

// A result of 0 makes convert_int_to_pointer emit nothing and change the type alone.
int to_pointer_opcode(int code) {
  switch (code) {
    case TYPE_CHAR: case TYPE_SHORT: case TYPE_INT: case TYPE_ENUM: return 497;
    case TYPE_UCHAR: case TYPE_USHORT: case TYPE_UNSIGNED: return 527;
    case TYPE_LONG: return 559;
    case TYPE_ULONG: return 589;
    case TYPE_LLONG: return 621;
    default: return 0;
  }
}

// The run-time conversion of an integer source to a scalar target.
Outcome convert_integer_value(Operand* value, int source, const TypeNode* target, bool explicit_cast) {
  // The source is at most a long or unsigned long here; convert_value handles long long sources
  // itself. Instructions are appended to the value's code first, and the caller changes the type
  // afterwards on RELABEL.
  int to = target->code;
  bool signed_narrow = source == TYPE_CHAR || source == TYPE_SHORT || source == TYPE_INT || source == TYPE_ENUM;
  switch (to) {
    case TYPE_CHAR: case TYPE_SHORT: case TYPE_INT: case TYPE_UNSIGNED: case TYPE_LONG: case TYPE_ULONG:
      return RELABEL;
    case TYPE_LLONG:
      if (source == TYPE_LONG) emit(value, 561);
      if (source == TYPE_ULONG) emit(value, 591);
      return RELABEL;
    // A signed source may hold bits above the target's width, and these must go at once because
    // later code reads the whole word: an int of 300 becomes 44, and -1 becomes 255.
    case TYPE_UCHAR:
      if (signed_narrow) emit(value, 495);
      return RELABEL;
    case TYPE_USHORT:
      if (signed_narrow) emit(value, 496);
      return RELABEL;
    case TYPE_ENUM:
      return signed_narrow ? FAIL : RELABEL;
    case TYPE_FLOAT: case TYPE_DOUBLE: {
      int opcode = to_double_opcode(source);
      if (!opcode)
        return FAIL;  // long long has no conversion to double
      emit(value, opcode);
      return RELABEL;
    }
    // convert_int_to_pointer sets the pointer type itself, so the answer is DONE and the type is
    // not taken a second time.
    case TYPE_POINTER:
      convert_int_to_pointer(value, to_pointer_opcode(source), target, explicit_cast);
      return DONE;
    default:
      return FAIL;
  }
}

}  // namespace

void relabel(Operand* operand, int code) {
  const TypeNode* head = operand->type;
  if (!head)
    return;
  // A struct or function head is replaced as well, since its node describes more than a code. A
  // lone scalar node takes the path below, where just its code changes and its flags survive.
  if (head->next || code_is_struct(head->code) || code_is_function(head->code)) {
    // A chain (a pointer, say) relabelled as a scalar is that scalar.
    operand_set_single(operand, code);
    return;
  }
  if (TypeNode* own = type_own(&operand->type))
    own->code = static_cast<uint16_t>(code);
}

void incompatible_types_error(const TypeNode* from, const TypeNode* to) {
  // Both texts must exist together until the message is formatted, so each type is written into a
  // buffer of its own.
  char a[TYPE_TEXT_SIZE], b[TYPE_TEXT_SIZE];
  report_error("Incompatible types: cannot convert from '%s' to '%s'", type_to_text(from, a), type_to_text(to, b));
}

void conversion_warning(const TypeNode* from, const TypeNode* to) {
  char a[TYPE_TEXT_SIZE], b[TYPE_TEXT_SIZE];
  report_warning("Trying convert from '%s' to '%s'", type_to_text(from, a), type_to_text(to, b));
}

void convert_int_to_pointer(Operand* value, int opcode, const TypeNode* target, bool explicit_cast) {
  if (opcode)
    emit(value, opcode);
  // Without a pointer target, a pointer node goes in front of the value's own type, so an int
  // becomes a pointer to int with the default safe or unsafe kind.
  if (target && target->code == TYPE_POINTER) {
    take_target_type(value, target);
  } else if (TypeNode* pointer = operand_push_node(value, TYPE_POINTER)) {
    pointer->flags = static_cast<uint8_t>(type_default_unsafe ? TYPE_FLAG_UNSAFE : 0);
  }
  if (!explicit_cast && !compiler.address_binding)
    report_warning("Suspicious pointer conversion");
}

// Works in a fixed order: settle void targets, strip the target, load an unread object, then pick
// the conversion by the source's head code. A null target or an operand without a type is left
// untouched.
void convert_value(Operand* value, const TypeNode* target_chain, bool explicit_cast) {
  if (!target_chain || !value->type)
    return;
  if (target_chain->code == TYPE_VOID) {
    operand_set_single(value, TYPE_VOID);
    return;
  }
  const TypeNode* target = effective_target(target_chain);
  if (!target)
    return;
  // The test is repeated because stripping can uncover void, as with the return type of a void
  // function.
  if (target->code == TYPE_VOID) {
    operand_set_single(value, TYPE_VOID);
    return;
  }
  int source = head_code(value);
  int to = target->code;
  Outcome outcome = FAIL;
  if (source == TYPE_INDIRECTION) {
    // An object not read yet: read it, then convert the value.
    load_value(value);
    source = head_code(value);
  }
  if (code_is_integral(source) && source != TYPE_LLONG) {
    outcome = convert_integer_value(value, source, target, explicit_cast);
  } else if (source == TYPE_LLONG) {
    if (code_is_integral(to)) outcome = RELABEL;
    else if (to == TYPE_POINTER) {
      convert_int_to_pointer(value, 621, target, explicit_cast);
      outcome = DONE;
    }
  } else if (code_is_floating(source)) {
    if (code_is_floating(to)) {
      outcome = DONE;  // the machine holds both as doubles
    } else if (to >= TYPE_CHAR && to <= TYPE_UNSIGNED) {
      emit(value, 465, 0, to);
      outcome = RELABEL;
    } else if (to == TYPE_LONG || to == TYPE_ULONG) {
      emit(value, 466, 0, to);
      outcome = RELABEL;
    } else if (to == TYPE_LLONG) {
      emit(value, 467);
      outcome = RELABEL;
    }
  } else if (source == TYPE_POINTER) {
    // A pointer keeps its address in word 0, where an integer is held, so a new type is enough.
    // Targets not listed, such as char or double, end in the incompatible types error, even for an
    // explicit cast.
    if (to == TYPE_SHORT || to == TYPE_USHORT || to == TYPE_INT || to == TYPE_UNSIGNED ||
        to == TYPE_LONG || to == TYPE_ULONG) {
      outcome = RELABEL;
    } else if (to == TYPE_POINTER) {
      // Must run before the relabelling below, which overwrites the source type that the checks
      // compare.
      check_pointer_pair(value->type, target, explicit_cast);
      outcome = RELABEL;
    }
  } else if (source == TYPE_ARRAY) {
    if (to == TYPE_POINTER) {
      // The array turns into a pointer first, so that the comparison below sets pointer against
      // pointer.
      array_to_pointer(value);
      if (!explicit_cast && !type_equal(value->type, target))
        conversion_warning(value->type, target);
      outcome = RELABEL;
    } else if (to == TYPE_ARRAY && type_equal(value->type, target)) {
      outcome = DONE;
    }
  } else if (code_is_struct(source)) {
    if (type_equal(value->type, target))
      outcome = DONE;
  }
  // The value keeps its type on failure, but a load emitted above stays in its code.
  if (outcome == FAIL) {
    incompatible_types_error(value->type, target);
    return;
  }
  if (outcome == RELABEL)
    take_target_type(value, target);
}

void convert_constant(Operand* constant, const TypeNode* target_chain, bool explicit_cast) {
  if (constant->loaded || !operand_is_constant(constant)) {
    convert_value(constant, target_chain, explicit_cast);
    return;
  }
  if (!target_chain || !constant->type)
    return;
  const TypeNode* target = target_chain;
  if (code_is_function(target->code))
    target = target->next;
  if (!target)
    return;
  int to = target->code;
  // The conversion applies to the type behind the indirection node, and the node is put back in
  // front afterwards. convert_value drops that node instead.
  if (to == TYPE_INDIRECTION) {
    convert_constant(constant, target->next, explicit_cast);
    operand_push_node(constant, TYPE_INDIRECTION);
    return;
  }
  if (to == TYPE_VOID) {
    operand_set_single(constant, TYPE_VOID);
    type_flags_set(&constant->type, TYPE_FLAG_CONSTANT);
    return;
  }
  int source = head_code(constant);
  // A reference, so the assignments below change the constant in place.
  ScriptValue& v = constant->value;
  bool ok = false;
  bool keep_type = false;
  // Integer constants keep their word unchanged: an int constant 300 converted to char still holds
  // 300 and just its type changes, as narrowing waits for the store. A floating constant has to be
  // turned into an integer word here.
  if (to >= TYPE_CHAR && to <= TYPE_LONG) {
    if (code_is_floating(source)) {
      v = value_of_int(static_cast<int32_t>(double_to_word(v.d, signed_conversion_target(to))));
      ok = true;
    } else if (code_is_arithmetic(source)) {
      ok = true;
      // A long constant that stays long returns before its type node is replaced, so its present
      // flags survive.
      keep_type = to == TYPE_LONG && source == TYPE_LONG;
    }
  } else if (to == TYPE_ULONG) {
    if (code_is_floating(source)) {
      v = value_of_int(static_cast<int32_t>(double_to_word(v.d, signed_conversion_target(to))));
      ok = true;
    } else if (code_is_arithmetic(source)) {
      ok = true;
      keep_type = source == TYPE_ULONG;
    }
  } else if (to == TYPE_LLONG) {
    if (code_is_floating(source)) {
      v = value_of_int(static_cast<int32_t>(double_to_word(v.d, signed_conversion_target(to))));
      ok = true;
    } else if (code_is_arithmetic(source)) {
      ok = true;
    }
  } else if (code_is_floating(to)) {
    // Unsigned sources are tested before the general integer case, which reads the word as signed.
    // For the word 0xFFFFFFFF this branch gives 4294967295.0, where the signed reading would give
    // -1.0.
    if (code_is_unsigned(source)) {
      v = value_of_double(static_cast<double>(v.w[0]));
      ok = true;
    } else if (source == TYPE_FLOAT) {
      v = value_of_double(static_cast<double>(static_cast<float>(v.d)));
      ok = true;
    } else if (source == TYPE_DOUBLE) {
      ok = true;
    } else if (code_is_integral(source)) {
      v = value_of_double(static_cast<double>(v.i[0]));
      ok = true;
    } else if (source != TYPE_POINTER) {
      ok = true;  // left as it is; only the type follows
    }
    // Rounds to float precision at compile time, although the value is still held as a double: 0.1
    // becomes about 0.100000001.
    if (ok && to == TYPE_FLOAT)
      v = value_of_double(static_cast<double>(static_cast<float>(v.d)));
  } else if (to == TYPE_POINTER) {
    if (source >= TYPE_CHAR && source <= TYPE_ULONG) {
      uint32_t address = v.w[0];
      // The pointer's bounds cover one pointee: address 4096 with a 4-byte pointee gives the words
      // 4096, 4096 and 4100. A void pointee gets 4 bytes added to its size.
      uint32_t size = type_sizeof(target->next);
      if (head_code(target->next) == TYPE_VOID)
        size += 4;
      // Address 0 passes without a warning, so a null pointer can be written as a plain 0.
      if (address != 0 && !explicit_cast && !compiler.address_binding) {
        // This node exists for the warning text alone, which then shows the constant as a pointer.
        // If it cannot be made, the constant's own type is shown.
        TypeNode* as_pointer = type_node_new(TYPE_POINTER, constant->type);
        if (as_pointer)
          type_copy(constant->type);  // the new node's count on the rest
        conversion_warning(as_pointer ? as_pointer : constant->type, target);
        type_free_chain(as_pointer);
      }
      ScriptValue pointer{};
      pointer.w[0] = address;
      pointer.w[1] = address;
      pointer.w[2] = address + size;
      v = pointer;
      ok = true;
    } else if (source == TYPE_POINTER || source == TYPE_ARRAY) {
      array_to_pointer(constant);  // an array is compared as the pointer it becomes
      if (!explicit_cast && !type_equal(constant->type, target))
        conversion_warning(constant->type, target);
      ok = true;
    }
  } else if (code_is_struct(to)) {
    // A struct operand may still carry an indirection node, which is skipped so that the struct
    // types themselves are compared.
    const TypeNode* from = constant->type;
    if (from->code == TYPE_INDIRECTION)
      from = from->next;
    ok = type_equal(from, target);
  }
  if (!ok) {
    incompatible_types_error(constant->type, target);
    return;
  }
  if (keep_type)
    return;
  operand_set_type(constant, target);
  // Of the target's flags just the unsafe mark survives, and the constant mark is added, the
  // reverse of take_target_type. The test avoids taking a private node when the flags are already
  // right.
  if (constant->type && constant->type->flags != ((constant->type->flags & TYPE_FLAG_UNSAFE) | TYPE_FLAG_CONSTANT))
    if (TypeNode* head = type_own(&constant->type))
      head->flags = static_cast<uint8_t>((head->flags & TYPE_FLAG_UNSAFE) | TYPE_FLAG_CONSTANT);
}

void convert_operand(Operand* operand, const TypeNode* target, bool explicit_cast) {
  if (!operand->loaded && operand_is_constant(operand))
    convert_constant(operand, target, explicit_cast);
  else
    convert_value(operand, target, explicit_cast);
}

// Numeric branches go to the type with the higher code, so the order of the type codes serves as a
// ranking. Conversions here pass explicit_cast as true, which silences their warnings.
void balance_operands(Operand* first, Operand* second) {
  int a = head_code(first);
  int b = head_code(second);
  if (!first->type || !second->type)
    return;
  if (operand_is_constant(first) && !first->loaded) {
    if (b >= a) {
      // The copy holds its own count on the target chain while the operand's type is replaced, and
      // is released afterwards.
      TypeNode* target = type_copy(second->type);
      convert_constant(first, target, true);
      type_free_chain(target);
    } else {
      TypeNode* target = type_copy(first->type);
      convert_operand(second, target, true);
      type_free_chain(target);
    }
    return;
  }
  if (code_is_arithmetic(a) && a != TYPE_LLONG) {
    // Reached just when the first branch is a run-time number; a constant, as in `c ? 0 : p`, was
    // converted above.
    if (code_is_address(b)) {
      report_error("Illegal cast operation");
      return;
    }
    TypeNode* target;
    if (b < a) {
      target = type_copy(first->type);
      convert_operand(second, target, true);
    } else {
      target = type_copy(second->type);
      // convert_value can be called directly, because an unloaded constant in first has already
      // returned.
      convert_value(first, target, true);
    }
    type_free_chain(target);
    return;
  }
  if (a == TYPE_POINTER) {
    // Lets `c ? p : 0` give the constant the type of p, bounds included. A run-time second branch
    // is left as it is.
    if (!type_equal(first->type, second->type) && operand_is_constant(second) && !second->loaded) {
      TypeNode* target = type_copy(first->type);
      convert_constant(second, target, true);
      type_free_chain(target);
    }
    return;
  }
  if (code_is_struct(a) && type_equal(first->type, second->type))
    return;
  if (a == TYPE_ARRAY) {
    if (b == TYPE_POINTER) {
      // Element type and pointee are compared before array_to_pointer changes the first operand's
      // type.
      if (!type_equal(first->type->next, second->type->next))
        report_warning("Suspicious pointer conversion");
      array_to_pointer(first);
    } else {
      report_error("Illegal cast operation");
    }
    return;
  }
  // What is left, unequal structs included, must match exactly, as no conversion is tried.
  if (!type_equal(first->type, second->type))
    report_error("Illegal cast operation");
}
