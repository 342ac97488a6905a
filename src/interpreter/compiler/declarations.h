// Declarations: storage classes and type specifiers, what a declared name
// becomes (the redeclaration rules), the storage each object gets (a value
// cell, static storage, or room in the frame block of its function), the
// temporaries of a statement, and the address binding `@` through which the
// engine declares names that live in host storage.
#pragma once
#include <cstdint>

#include "interpreter/compiler/operands.h"

// One declaration at file or block scope; 1 when the current token started
// one (consumed up to its `;` or function body), 0 otherwise (pushed back).
int parse_declaration(Operand* operand);
// Storage class and type specifiers of a declaration or parameter.
void declaration_specifiers(Operand* operand);
// The specifier table; `storage` receives the storage class, or is NULL
// when the storage slot counts as filled (struct members, type names).
void type_specifiers(Operand* operand, int32_t first_token, uint8_t* storage);
// The one place where a declared type is resolved with its qualifiers: the
// type specifiers' chain (keywords, a struct, union or enum, or a typedef's
// chain with the const that typedef carries) takes the const written with
// it or carried by the typedef as the declaration's place makes it, so a
// typedef of a const type declares what the same type written out does.
void qualify_declared_type(TypeNode** chain, bool written_const);
// Reverses the declarator, declares the symbol and gives it storage.
void declare(Operand* operand);
void declare_symbol(Operand* operand);
void declare_builtin_prototype(Operand* operand);
void redeclaration_error(Operand* operand);
void init_declarator(Operand* operand, int32_t token);
void init_declarator_list(Operand* operand);
void declaration_end(Operand* operand);
void declaration_expect_semicolon(Operand* operand);
// The part after `@`: the bound address.
void address_binding(Operand* operand);
// True (after an error) when `@` is refused here: it is accepted only in
// texts the engine composes.
bool address_binding_refused();
void type_reset_to_int(Operand* operand);
// Room for an automatic aggregate in the frame block; emits its address
// into the object's cell.
void allocate_frame_object(Operand* operand, uint32_t size, const ScriptValue& value, uint32_t alignment,
                           bool temporary);
// After each statement: raises the frame maxima and gives back the cells
// and frame bytes of the statement's temporaries.
void release_statement_temporaries();
// A declared temporary of the type: its symbol is made at the kind (1 a
// global cell, else a local one); its code (for a local aggregate) leaves
// the object's address on the stack.
void temp_operand_create(Operand* result, const TypeNode* type, int kind);
// Sets the bounds of a declared aggregate's address to [address, address +
// size]; returns the size (0 for what has no such address).
uint32_t set_object_bounds(Operand* operand);
// The pointer to a global or static aggregate's storage (start, base and
// end), taken from the host's record of it, never from its cell; zero when
// it has none.
ScriptValue aggregate_pointer(const struct Symbol* symbol);
// The global cell of a file-scope or static symbol; none when its index is
// outside the cells in use.
struct ValueCell* global_cell(const struct Symbol* symbol);

// The rest of a declaration whose first declarator is read and is no
// function body: reference node, declare, initialiser or binding, the
// further declarators and the `;`.
void declaration_continue(Operand* operand);
// Points the cell of a declared symbol at its (new) type chain.
void symbol_cell_type_refresh(struct Symbol* symbol);
// Makes the head of the symbol's type its own (type_own), telling the
// cells that record the type; NULL when a copy was refused.
TypeNode* symbol_type_own(struct Symbol* symbol);

// Symbols the lexer made for names that turned out to be members or
// labels; freed at the end of the item when nothing declared them.
void defer_lexer_symbol(struct Symbol* symbol);
void free_deferred_symbols();
// Drops the list without freeing (a new text starts).
void forget_deferred_symbols();
