// Math built-ins.
#include "interpreter/library/math_library.h"

#include "interpreter/driver/environment.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

#include <cmath>

namespace {

// The records of div and ldiv: code memory, so no roll-back frees them.
int32_t* division_records = nullptr;

// Both records share one block of four words, allocated on first use: which 0 gives words 0 and 1,
// which 1 gives words 2 and 3. A div result therefore survives a later ldiv. After a failed
// allocation the pointer stays null, so the next call tries again.
int32_t* division_record(int which) {
  if (division_records == nullptr) {
    division_records = static_cast<int32_t*>(xmem_try_alloc("", __LINE__, 4 * sizeof(int32_t)));
    if (division_records == nullptr)
      return nullptr;
    // The pointer is kept between calls, so a block freed by a roll-back would leave it dangling.
    xmem_set_mark("", __LINE__, division_records, XMEM_MARK_CODE);
  }
  return division_records + 2 * which;
}

ScriptValue divide(const ScriptArguments& arguments, int which) {
  int32_t* record = division_record(which);
  // Without a record the script receives an all-zero value, a null pointer, and the arguments are
  // not read.
  if (record == nullptr)
    return ScriptValue{};
  int32_t numerator = arguments.integer(1), denominator = arguments.integer(2);
  // Tested first because dividing by zero is undefined in C++. The call still completes after the
  // message: 7 by 0 yields 7 and 7.
  if (denominator == 0) {
    message_forward("Illegal division by zero");
    record[0] = numerator;
    record[1] = numerator;
  } else if (denominator == -1) {
    // Negates in unsigned arithmetic, which wraps, since INT_MIN / -1 overflows a signed int. A
    // numerator of 5 gives -5, while INT_MIN comes back as itself.
    record[0] = static_cast<int32_t>(0u - static_cast<uint32_t>(numerator));
    record[1] = 0;
  } else {
    // Both operators truncate toward zero, so -7 by 2 gives -3 and -1, and the remainder takes the
    // numerator's sign.
    record[0] = numerator / denominator;
    record[1] = numerator % denominator;
  }
  // The script gets the record's address in script space, with bounds that end after the
  // remainder.
  return pointer_value(pointer_to_block(script_space_address(record), 2 * sizeof(int32_t)));
}

// The libm function is a template argument, so each instance has the plain signature
// library_builtin needs. A missing argument reads as zero.
template <double (*Function)(double)>
ScriptValue unary(const ScriptArguments& arguments) {
  return real_value(Function(arguments.real(0)));
}

// Arguments keep their script order, so pow called with 2 and 3 computes 8.
template <double (*Function)(double, double)>
ScriptValue binary(const ScriptArguments& arguments) {
  return real_value(Function(arguments.real(0), arguments.real(1)));
}

// The libm functions by their double overloads.
double acos_(double a) { return std::acos(a); }
double asin_(double a) { return std::asin(a); }
double atan_(double a) { return std::atan(a); }
double atan2_(double a, double b) { return std::atan2(a, b); }
double cos_(double a) { return std::cos(a); }
double sin_(double a) { return std::sin(a); }
double tan_(double a) { return std::tan(a); }
double cosh_(double a) { return std::cosh(a); }
double sinh_(double a) { return std::sinh(a); }
double tanh_(double a) { return std::tanh(a); }
double exp_(double a) { return std::exp(a); }
double log_(double a) { return std::log(a); }
double log10_(double a) { return std::log10(a); }
double pow_(double a, double b) { return std::pow(a, b); }
// A negative argument gives a NaN, which reaches the script without a message.
double sqrt_(double a) { return std::sqrt(a); }
double ceil_(double a) { return std::ceil(a); }
double floor_(double a) { return std::floor(a); }
double fmod_(double a, double b) { return std::fmod(a, b); }

}  // namespace

ScriptValue math_div(const ScriptArguments& arguments) {
  return divide(arguments, 0);
}

ScriptValue math_ldiv(const ScriptArguments& arguments) {
  return divide(arguments, 1);
}

// Splits a number into a mantissa and a power of two: 8.0 returns 0.5 and stores 4. The mantissa
// is returned whatever the store's outcome.
ScriptValue math_frexp(const ScriptArguments& arguments) {
  int exponent = 0;
  double mantissa = std::frexp(arguments.real(0), &exponent);
  // Fixes the stored size at 4 bytes, the width of a script int.
  int32_t stored = exponent;
  pointer_store(arguments.pointer(1), &stored, sizeof stored);
  return real_value(mantissa);
}

// Both parts carry the argument's sign: -3.75 returns -0.75 and stores -3.0, which needs 8 bytes
// of room.
ScriptValue math_modf(const ScriptArguments& arguments) {
  double whole = 0;
  double fraction = std::modf(arguments.real(0), &whole);
  pointer_store(arguments.pointer(1), &whole, sizeof whole);
  return real_value(fraction);
}

// The second argument is read as an integer cell, unlike those of binary: 0.75 and 4 give 12.
ScriptValue math_ldexp(const ScriptArguments& arguments) {
  return real_value(std::ldexp(arguments.real(0), arguments.integer(1)));
}

// Each name must match its prototype text in the prelude, because the handlers read cells by
// position and check no types. Functions with integer or pointer arguments have handlers of their
// own; the rest go through unary or binary.
void register_math() {
  add_builtin_function("div", library_builtin<math_div>);
  add_builtin_function("ldiv", library_builtin<math_ldiv>);
  add_builtin_function("acos", library_builtin<unary<acos_>>);
  add_builtin_function("asin", library_builtin<unary<asin_>>);
  add_builtin_function("atan", library_builtin<unary<atan_>>);
  add_builtin_function("atan2", library_builtin<binary<atan2_>>);
  add_builtin_function("cos", library_builtin<unary<cos_>>);
  add_builtin_function("sin", library_builtin<unary<sin_>>);
  add_builtin_function("tan", library_builtin<unary<tan_>>);
  add_builtin_function("cosh", library_builtin<unary<cosh_>>);
  add_builtin_function("sinh", library_builtin<unary<sinh_>>);
  add_builtin_function("tanh", library_builtin<unary<tanh_>>);
  add_builtin_function("exp", library_builtin<unary<exp_>>);
  add_builtin_function("frexp", library_builtin<math_frexp>);
  add_builtin_function("ldexp", library_builtin<math_ldexp>);
  add_builtin_function("log", library_builtin<unary<log_>>);
  add_builtin_function("log10", library_builtin<unary<log10_>>);
  add_builtin_function("modf", library_builtin<math_modf>);
  add_builtin_function("pow", library_builtin<binary<pow_>>);
  add_builtin_function("sqrt", library_builtin<unary<sqrt_>>);
  add_builtin_function("ceil", library_builtin<unary<ceil_>>);
  add_builtin_function("floor", library_builtin<unary<floor_>>);
  add_builtin_function("fmod", library_builtin<binary<fmod_>>);
}
