// Fixture of the C library tests: script memory blocks (freed when the test
// ends) holding texts and buffers, pointers of each kind to them, argument
// lists built from values, and the run-time messages of the test.
#pragma once

#include "interpreter/driver/script_errors.h"
#include "interpreter/library/script_pointer.h"
#include "interpreter/memory/script_space.h"
#include "interpreter/memory/tracked_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A list of argument values, first argument first.
class ArgumentList {
 public:
  ArgumentList() = default;
  ArgumentList(std::initializer_list<ScriptValue> values) : values_(values) {}
  ArgumentList& add(const ScriptValue& value) {
    values_.push_back(value);
    return *this;
  }
  ArgumentList& add(const ScriptPointer& pointer) { return add(pointer_value(pointer)); }
  ArgumentList& add_integer(int32_t number) { return add(integer_value(number)); }
  ArgumentList& add_real(double number) { return add(real_value(number)); }
  ScriptArguments arguments() const { return ScriptArguments(values_.data(), int(values_.size())); }
  operator ScriptArguments() const { return arguments(); }

 private:
  std::vector<ScriptValue> values_;
};

inline ScriptValue int_arg(int32_t number) { return integer_value(number); }
inline ScriptValue real_arg(double number) { return real_value(number); }
inline ScriptValue pointer_arg(const ScriptPointer& pointer) { return pointer_value(pointer); }
inline ScriptPointer unsafe_pointer(uint32_t address) { return {address, 0, 0xFFFFFFFFu}; }
inline ScriptPointer unbounded_pointer(uint32_t address) { return {address, 0, 0}; }

class LibraryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xmem_init());
    messages().clear();
    script_set_message_callback(&collect);
  }

  void TearDown() override {
    script_set_message_callback(nullptr);
    for (void* block : blocks_)
      xmem_free("", 0, block);
  }

  static std::string& messages() {
    static std::string text;
    return text;
  }
  static void collect(const char* text) { messages() += text; }

  // A zero-filled block of script memory; the pointer is bounded to it.
  ScriptPointer block(uint32_t size) {
    void* memory = xmem_alloc("", 0, size);
    blocks_.push_back(memory);
    return pointer_to_block(script_space_address(memory), size);
  }
  // A block holding the text and its terminator, bounded to them.
  ScriptPointer text(std::string_view content) {
    ScriptPointer pointer = block(uint32_t(content.size() + 1));
    std::memcpy(bytes(pointer), content.data(), content.size());
    return pointer;
  }
  static char* bytes(const ScriptPointer& pointer) {
    return static_cast<char*>(script_space_pointer(pointer.address));
  }
  static std::string string_at(const ScriptPointer& pointer) { return std::string(bytes(pointer)); }
  static std::string bytes_at(const ScriptPointer& pointer, size_t size) {
    return std::string(bytes(pointer), size);
  }

 private:
  std::vector<void*> blocks_;
};
