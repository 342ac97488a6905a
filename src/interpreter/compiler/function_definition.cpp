// Function definitions.
//
// The body is compiled into a code record of its own: parameters live below
// the frame (the first one nearest, a struct-returning function's hidden
// result pointer nearer still), locals from cell 0 up. When the body
// compiled without error the record is stored in the symbol (replacing an
// older body); after an error it is discarded, together with whatever the
// body added to the function's descriptor, so the symbol stays as it was.
#include "interpreter/compiler/function_definition.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "interpreter/compiler/code_flow.h"
#include "interpreter/compiler/compile_state.h"
#include "interpreter/compiler/declarations.h"
#include "interpreter/compiler/declarators.h"
#include "interpreter/compiler/statements.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/tokens.h"
#include "interpreter/driver/script_errors.h"
#include "interpreter/memory/tracked_allocator.h"
#include "interpreter/text/preprocessor.h"

void (*function_prototype_hook)(const char* text) = nullptr;
bool function_prototypes_packaged = false;

namespace {

constexpr int PROTOTYPE_TEXT_LIMIT = 255;
char prototype_buffer[PROTOTYPE_TEXT_LIMIT + 2];

// What the body added to the descriptor, so a failed body can take it back.
struct DescriptorMarks {
  int32_t literals, static_cells, templates;
};

DescriptorMarks descriptor_marks(const FunctionInfo* info) {
  return DescriptorMarks{info->literal_count, info->static_cell_count, info->template_count};
}

// An array of the descriptor back at `count` entries, as it was before the
// body grew it (none: no array).
template <typename T>
void shrink_entries(T*& array, int32_t count) {
  if (!array)
    return;
  if (count == 0) {
    xmem_free("", __LINE__, array);
    array = nullptr;
  } else if (void* shrunk = code_array_grow(array, size_t(count) * sizeof(T))) {
    array = static_cast<T*>(shrunk);
  }
}

void descriptor_rollback(FunctionInfo* info, const DescriptorMarks& marks) {
  bool grown = info->literal_count > marks.literals;
  while (info->literal_count > marks.literals)
    xmem_free("", __LINE__, info->literals[--info->literal_count]);
  if (grown)
    shrink_entries(info->literals, info->literal_count);
  grown = info->static_cell_count > marks.static_cells;
  while (info->static_cell_count > marks.static_cells)
    global_cell_free_storage(info->static_cells[--info->static_cell_count]);
  if (grown)
    shrink_entries(info->static_cells, info->static_cell_count);
  grown = info->template_count > marks.templates;
  while (info->template_count > marks.templates)
    xmem_free("", __LINE__, info->templates[--info->template_count]);
  if (grown)
    shrink_entries(info->templates, info->template_count);
}

// Each goto finds its label through an index of the labels by name (the
// first of a name in the list), so a body of many costs linear work.
void resolve_gotos(CodeRecord* code) {
  if (!code->gotos)
    return;
  std::unordered_map<std::string_view, int32_t> labels;
  int32_t steps = 0;
  for (const CodeLabel* label = code->labels; label; label = label->next) {
    if ((++steps & 0x3fff) == 0)
      preproc_check_stop();
    labels.emplace(label->name, label->index);
  }
  for (const CodeLabel* go = code->gotos; go; go = go->next) {
    if ((++steps & 0x3fff) == 0)
      preproc_check_stop();
    auto label = labels.find(go->name);
    if (label == labels.end()) {
      report_error("Missing label `%s' defined at line %d", go->name, 0);
      continue;
    }
    if (go->index >= 0 && go->index < code->count)
      code->instructions[go->index].value.i[0] = label->second - go->index;
  }
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

}  // namespace

const char* function_prototype_text() {
  if (xmem_game_running || function_prototypes_packaged)
    return nullptr;
  const InputSource* input = preproc_input;
  if (!input || !input->text)
    return nullptr;
  const char* text = input->text;
  int32_t position = input->position;
  // The body's "{": the last one before the position that follows a ")".
  int32_t brace = -1;
  for (int32_t i = position - 1; i >= 0; i--) {
    if (text[i] != '{')
      continue;
    int32_t j = i - 1;
    while (j >= 0 && is_blank(text[j]))
      j--;
    if (j >= 0 && text[j] == ')') {
      brace = i;
      break;
    }
  }
  if (brace < 0)
    return nullptr;
  int32_t start = brace - 1;
  while (start >= 0 && text[start] != ';' && text[start] != '}')
    start--;
  start++;
  int32_t end = brace - 1;
  while (end >= start && text[end] != ')')
    end--;
  if (end < start)
    return nullptr;
  int32_t open = start;
  while (open < end && text[open] != '(')
    open++;
  // Back over blanks, the name, blanks and one more word, to its line's start.
  int32_t at = open - 1;
  while (at >= start && is_blank(text[at])) at--;
  while (at >= start && is_word(text[at])) at--;
  while (at >= start && is_blank(text[at])) at--;
  while (at >= start && (is_word(text[at]) || text[at] == '*')) at--;
  while (at >= start && text[at] != '\n') at--;
  int32_t begin = at + 1;
  int32_t length = end - begin + 1;
  if (length <= 0 || length > PROTOTYPE_TEXT_LIMIT)
    return nullptr;
  std::memcpy(prototype_buffer, text + begin, size_t(length));
  prototype_buffer[length] = ';';
  prototype_buffer[length + 1] = '\0';
  return prototype_buffer;
}

void function_end_code(Operand* operand, CodeRecord* code) {
  if (script_error_flag || code->count == 0)
    return;
  const TypeNode* function = operand->type;
  bool non_void = function && head_code(function->next) != TYPE_VOID;
  const char* name = operand_name(operand);
  int32_t last = code->count - 1;
  int32_t reach = code_reachable_limit(code);
  bool warn = false;
  int opcode = code->instructions[last].opcode;
  if (opcode == OP_FRAME_FREE) {
    // The body falls through to the release of its frame block when the
    // release is reachable before the returns are turned into jumps to it.
    warn = reach >= last;
    for (int32_t i = 0; i < last; i++) {
      if ((i & 0x3fff) == 0x3fff)
        preproc_check_stop();
      if (code->instructions[i].opcode == OP_RETURN) {
        code->instructions[i].opcode = OP_JUMP;
        code->instructions[i].value = ScriptValue{};
        code->instructions[i].value.i[0] = last - i;
      }
    }
    code_emit_int(code, OP_RETURN, 0, 0);
  } else if (reach > last) {
    code_emit_int(code, OP_RETURN, 0, 0);
    warn = true;
  }
  if (warn && non_void) {
    if (name)
      report_warning("Flow reaches end of non-void function `%s'", name);
    else
      report_warning("Flow reaches end of non-void function");
  }
}

void parse_function_definition(Operand* operand) {
  int32_t token = next_token();
  if (token != '{') {
    unread_token();
    declaration_continue(operand);
    return;
  }
  if (compiler.scope_level > 1 || compiler.defining_function) {
    const char* outer = compiler.current_function ? operand_name(compiler.current_function) : nullptr;
    report_error("Illegal function definition in %s", outer ? outer : "");
    // The parameters share descriptors with the operand's type, which goes.
    scope_remove_level(compiler.scope_level + 1);
    unread_token();
    return;
  }
  // The "{" goes back first: declaring a function defined before looks at
  // it (a new body takes over the new parameter list).
  unread_token();
  declare(operand);
  Symbol* symbol = operand->symbol;
  TypeNode* head = operand->type;
  if (!symbol || !head || !code_is_function(head->code) || !head->function_info) {
    scope_remove_level(compiler.scope_level + 1);
    operand_free_type(operand);
    return;
  }
  FunctionInfo* info = symbol->type->function_info;
  if (int unnamed = function_unnamed_parameter(info))
    report_error("Missing name for Paramater %d", unnamed);
  bool hidden = code_is_struct(head_code(head->next));
  symbol_rebase_params(2, 1 + (hidden ? 1 : 0) - compiler.parameter_slot_base);
  if (function_prototype_hook) {
    if (const char* prototype = function_prototype_text())
      function_prototype_hook(prototype);
  }
  if (symbol->defined) {
    report_warning("Function Re-definition of %s", symbol->name);
    if (info && info->comment) {
      xmem_free("", __LINE__, info->comment);
      info->comment = nullptr;
    }
  }
  // The symbol's head becomes a defined function, and the operand shares it.
  if (TypeNode* defined = symbol_type_own(symbol))
    defined->code = TYPE_FUNCTION;
  operand_set_type(operand, symbol->type);
  DescriptorMarks marks = descriptor_marks(info);
  compiler.defining_function = true;
  compiler.current_function = operand;
  compiler.definition_nesting++;
  // While the body is read, its comments go to the function; the comment
  // hook goes back as this definition ends, and a body that the parse
  // leaves half-way (a stop request) gives back what it added to the
  // descriptor, as a failed body does below.
  struct BodyUnderway {
    FunctionInfo* info;
    DescriptorMarks marks;
    void (*saved_hook)(const char*) = preproc_comment_hook;
    bool read = false;
    ~BodyUnderway() {
      compile_forget_labels();
      preproc_comment_hook = saved_hook;
      function_comment_target = nullptr;
      if (!read)
        descriptor_rollback(info, marks);
    }
  } underway{info, marks};
  compile_forget_labels();
  function_comment_target = operand;
  preproc_comment_hook = function_comment_set;
  OperandScope body;
  parse_function_body(body.get());
  compiler.definition_nesting--;
  compiler.defining_function = false;
  compiler.current_function = nullptr;
  set_local_cells_in_use(0);
  scope_remove_level(2);
  CodeRecord* code = &body->code;
  resolve_gotos(code);
  if (code->count > 0) {
    if (code->instructions[code->count - 1].opcode == OP_LOCAL_RELEASE)
      code->count--;
    function_end_code(operand, code);
  } else {
    code_emit_int(code, OP_RETURN, 0, 0);
  }
  // The end of a long body may still be left by a stop request.
  underway.read = true;
  if (script_error_flag) {
    descriptor_rollback(info, marks);
  } else {
    code->name = symbol_current_file;
    code_free_labels(code);
    if (!code_set_function(symbol, code))
      report_error("Not enough memory for code");
  }
  operand_free_type(operand);
}
