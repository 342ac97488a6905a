// The constant-expression evaluator of `#if` and `#elif`: the text is
// rewritten (`defined`, macro expansion, remaining names become 0) and then
// evaluated over 32-bit integers that carry a signedness.
#pragma once
#include <cstdint>
#include <string>

// The 32-bit value of the expression (nonzero = true). Errors are reported as
// preprocessor errors; evaluation goes on and a faulty part counts as 0.
int32_t if_expression_eval(std::string& text);
