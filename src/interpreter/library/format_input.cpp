// The formatted-input engine. It reads through its own stack of given-back
// characters, so a number conversion can collect a whole word and give back
// what the conversion did not use; whatever is left on the stack when the
// engine returns goes back to the source.
#include "interpreter/library/format_input.h"

#include "interpreter/library/number_conversion.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The range '\t' to '\r' takes in newline, vertical tab and form feed. The -1 of ended input is
// not blank, so loops that skip blanks stop there.
bool is_blank(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Holds the state of one engine call. run walks the format and hands each conversion to a scan_
// method; all of them take characters through read and return them through give_back, which keeps
// consumed_ right for %n.
class Scanner {
 public:
  Scanner(ScanSource& source, std::string_view format, const ScriptArguments& arguments, int first)
      : source_(source), format_(format), arguments_(arguments), next_(first) {}

  ~Scanner() {
    // The bottom of the stack is read last, so it goes back first.
    for (int c : given_back_)
      source_.unget(c);
  }

  int run();

 private:
  // The input ends, for good, when the run's time is up.
  int read() {
    int c;
    if (timed_out_ || !meter_.characters(1)) {
      timed_out_ = true;
      c = -1;
    } else if (!given_back_.empty()) {
      c = given_back_.back();
      given_back_.pop_back();
    } else {
      c = source_.get();
    }
    // Characters taken from the stack count again here because give_back took them off. A timeout
    // looks like the end of input to the callers.
    if (c >= 0)
      consumed_++;
    else
      ended_ = true;
    return c;
  }

  // Accepts the negative values that stand for no character, so callers can pass on whatever they
  // last held. It leaves ended_ as it is.
  void give_back(int c) {
    if (c < 0)
      return;
    given_back_.push_back(c);
    consumed_--;
  }

  void skip_blanks() {
    int c;
    while (is_blank(c = read())) {
    }
    give_back(c);
  }

  // The result when the input ran out: -1 before the first conversion.
  int input_failure() const { return count_ == 0 ? -1 : count_; }

  // Each call uses up one script argument, so a suppressed conversion must not call it, or later
  // conversions would store through the wrong pointers.
  ScriptPointer destination() { return arguments_.pointer(next_++); }

  int scan_integer(char conversion, size_t width, bool half, bool suppress, bool& stop);
  int scan_real(size_t width, bool wide, bool suppress, bool& stop);
  int scan_text(char conversion, size_t width, const bool* set, bool suppress, bool& stop);

  ScanSource& source_;
  std::string_view format_;
  const ScriptArguments& arguments_;
  int next_;
  int count_ = 0;
  // Characters taken and not given back: after %d reads the 12 of "12 abc", the blank was read and
  // returned, so this is 2.
  int32_t consumed_ = 0;
  bool ended_ = false;
  bool timed_out_ = false;
  // The last element is the next character read.
  std::vector<int> given_back_;
  LibraryMeter meter_;
};

// Each scan_ function returns the engine's result and sets `stop` when the
// engine must return it, else returns 0 and the conversion counted.

int Scanner::scan_integer(char conversion, size_t width, bool half, bool suppress, bool& stop) {
  char text[SCAN_NUMBER_LIMIT + 1];
  size_t length = 0;
  // The cap leaves one byte of text for the terminator. A width of 0 means none was given.
  size_t limit = width == 0 || width > SCAN_NUMBER_LIMIT ? SCAN_NUMBER_LIMIT : width;
  int c;
  // The length is tested before the read, so a character beyond the width is never taken from the
  // input.
  while (length < limit && (c = read()) >= 0) {
    if (is_blank(c)) {
      give_back(c);
      break;
    }
    text[length++] = static_cast<char>(c);
  }
  text[length] = 0;
  // Set early so that each failure return below ends the engine; only the path that reaches the
  // end clears it.
  stop = true;
  if (length == 0)
    return ended_ ? input_failure() : count_;

  int base = 10;
  switch (conversion) {
    // The first character alone picks the base: 010 is converted in base 8, 10 in base 10.
    case 'd': case 'i': case 'u': base = text[0] == '0' ? 8 : 10; break;
    case 'o': base = 8; break;
    case 'b': base = 2; break;
    default: base = 16; break;  // x X p
  }
  const char* end = text;
  uint32_t value = conversion == 'd' || conversion == 'i'
                       ? static_cast<uint32_t>(strtol32(text, &end, base))
                       : strtoul32(text, &end, base);
  size_t used = end - text;
  // Goes backwards so that the next read gets the first unused character: for "12ab" with %d, b
  // goes back before a. The cast keeps bytes above 127 from turning negative, which give_back
  // would ignore.
  for (size_t i = length; i > used; i--)
    give_back(static_cast<unsigned char>(text[i - 1]));
  if (used == 0)
    return count_;
  if (!suppress) {
    ScriptPointer target = destination();
    bool stored;
    if (half) {
      uint16_t narrow = static_cast<uint16_t>(value);
      stored = pointer_store(target, &narrow, sizeof narrow) == STORE_DONE;
    } else {
      stored = pointer_store(target, &value, sizeof value) == STORE_DONE;
    }
    if (!stored)
      return count_;
  }
  stop = false;
  return 0;
}

// Collects [sign] digits [. digits] [e|E [sign] digits] within the width.
int Scanner::scan_real(size_t width, bool wide, bool suppress, bool& stop) {
  char text[SCAN_NUMBER_LIMIT + 1];
  size_t length = 0;
  size_t limit = width == 0 || width > SCAN_NUMBER_LIMIT ? SCAN_NUMBER_LIMIT : width;
  int c = read();
  // c is always one character ahead of the text. At the limit it becomes -2 without a read, so
  // ended_ stays untouched: with width 3, "3.14" gives "3.1" and the 4 is never read.
  auto take = [&]() {
    text[length++] = static_cast<char>(c);
    c = length < limit ? read() : -2;
  };
  if (c == '+' || c == '-')
    take();
  while (c >= 0 && is_digit(c))
    take();
  if (c == '.') {
    take();
    while (c >= 0 && is_digit(c))
      take();
  }
  if (c == 'e' || c == 'E') {
    take();
    if (c == '+' || c == '-')
      take();
    while (c >= 0 && is_digit(c))
      take();
  }
  give_back(c);  // -1 and the width's stop (-2) are ignored
  text[length] = 0;
  stop = true;
  if (length == 0)
    return ended_ ? input_failure() : count_;
  // As in the host's scanf, the collected text is consumed even where the
  // conversion stops short of it ("1e" reads 1).
  char* end = text;
  double value = 0;
  float narrow = 0;
  if (wide)
    value = std::strtod(text, &end);
  else
    narrow = std::strtof(text, &end);
  // A lone sign or point converts to nothing and ends the engine.
  if (end == text)
    return count_;
  if (!suppress) {
    ScriptPointer target = destination();
    bool stored = (wide ? pointer_store(target, &value, sizeof value)
                        : pointer_store(target, &narrow, sizeof narrow)) == STORE_DONE;
    if (!stored)
      return count_;
  }
  stop = false;
  return 0;
}

// %s (set NULL), %c and %[: characters go straight to the destination while
// they fit its room (one byte kept for the terminator of %s and %[).
int Scanner::scan_text(char conversion, size_t width, const bool* set, bool suppress, bool& stop) {
  stop = true;
  ScriptPointer target = suppress ? ScriptPointer{} : destination();
  uint32_t room = suppress ? 0 : pointer_room(target);
  bool terminated = conversion != 'c';
  // Returning here also keeps room - 1 below from wrapping round to a huge value.
  if (!suppress && room == 0) {
    pointer_refuses(target);
    return count_;
  }
  // With room for 4 bytes, %s on "abcdef" stores "abc" and a terminator, yet the loop consumes all
  // six. A suppressed conversion keeps 0 and so touches no memory.
  uint32_t keep = suppress ? 0 : terminated ? room - 1 : room;
  ScriptCursor bytes(target);
  size_t limit = width == 0 ? (conversion == 'c' ? 1 : SIZE_MAX) : width;
  size_t length = 0;
  int c = 0;
  while (length < limit) {
    c = read();
    if (c < 0)
      break;
    bool accepted = conversion == 'c' || (set != nullptr ? set[c] : !is_blank(c));
    if (!accepted) {
      give_back(c);
      break;
    }
    if (length < keep) {
      char* at = bytes.at(static_cast<uint32_t>(length));
      if (at == nullptr)
        return count_;
      *at = static_cast<char>(c);
    }
    length++;
  }
  // A %[ that matches nothing while input remains is not a failure: it stores an empty string and
  // counts. A %c with a width that gets only some of its characters counts too.
  if (length == 0 && (conversion != '[' || ended_))
    return ended_ ? input_failure() : count_;
  if (terminated && !suppress) {
    char* end = bytes.at(static_cast<uint32_t>(length < keep ? length : keep));
    if (end == nullptr)
      return count_;
    *end = 0;
  }
  stop = false;
  return 0;
}

int Scanner::run() {
  size_t i = 0;
  const size_t end = format_.size();
  while (i < end) {
    if (timed_out_ || !meter_.characters(1))
      return count_;
    char f = format_[i];
    // A blank in the format matches any run of blanks in the input, including none.
    if (is_blank(static_cast<unsigned char>(f))) {
      skip_blanks();
      i++;
      continue;
    }
    if (f != '%') {
      int c = read();
      if (c < 0)
        return input_failure();
      if (c != static_cast<unsigned char>(f)) {
        give_back(c);
        return count_;
      }
      i++;
      continue;
    }
    i++;
    if (i < end && format_[i] == '%') {  // read nothing
      i++;
      continue;
    }
    bool suppress = false;
    if (i < end && format_[i] == '*') {
      suppress = true;
      i++;
    }
    size_t width = 0;
    // The width stops growing once it passes SIZE_MAX / 20, so a long row of digits cannot
    // overflow it.
    for (; i < end && is_digit(format_[i]); i++)
      width = width > SIZE_MAX / 20 ? width : width * 10 + (format_[i] - '0');
    bool half = false, wide = false;
    for (; i < end; i++) {
      if (format_[i] == 'h') half = true;
      else if (format_[i] == 'l' || format_[i] == 'L') wide = true;
      else break;
    }
    if (i >= end)
      return count_;
    char conversion = format_[i++];
    // Cleared before the blanks are skipped, so that an end met there or in the conversion counts
    // as input failure, but one met earlier does not.
    ended_ = false;
    if (conversion != '[' && conversion != 'c' && conversion != 'n')
      skip_blanks();

    bool stop = false;
    int result = 0;
    switch (conversion) {
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p': case 'b':
        result = scan_integer(conversion, width, half, suppress, stop);
        break;
      case 'e': case 'f': case 'g': case 'E': case 'G':
        result = scan_real(width, wide, suppress, stop);
        break;
      case 's':
      case 'c':
        result = scan_text(conversion, width, nullptr, suppress, stop);
        break;
      case '[': {
        bool set[256] = {};
        bool invert = i < end && format_[i] == '^';
        if (invert)
          i++;
        size_t members = 0;
        // A ] directly after [ or [^ is a member, not the end of the set.
        if (i < end && format_[i] == ']') {
          set[static_cast<unsigned char>(']')] = true;
          members++;
          i++;
        }
        // A - is an ordinary member: [a-z] accepts only a, - and z. Without a closing ] the set
        // runs to the end of the format.
        for (; i < end && format_[i] != ']'; i++, members++)
          set[static_cast<unsigned char>(format_[i])] = true;
        if (i < end)
          i++;  // the closing ]
        // Reached only when the format ends right after [ or [^; the result is -1 even if earlier
        // conversions succeeded.
        if (members == 0)
          return -1;
        if (invert)
          for (bool& member : set)
            member = !member;
        result = scan_text('[', width, set, suppress, stop);
        break;
      }
      case 'n': {
        if (suppress)
          continue;
        ScriptPointer target = destination();
        bool stored;
        if (half) {
          uint16_t narrow = static_cast<uint16_t>(consumed_);
          stored = pointer_store(target, &narrow, sizeof narrow) == STORE_DONE;
        } else {
          stored = pointer_store(target, &consumed_, sizeof consumed_) == STORE_DONE;
        }
        if (!stored)
          return count_;
        continue;  // not a conversion
      }
      default:
        return count_;
    }
    if (stop)
      return result;
    count_++;
  }
  return count_;
}

}  // namespace

int format_input(ScanSource& source, std::string_view format, const ScriptArguments& arguments,
                 int first) {
  // The scanner's destructor runs as this function returns and hands unused characters back to the
  // source, so a later call on the same source starts with them.
  Scanner scanner(source, format, arguments, first);
  return scanner.run();
}
