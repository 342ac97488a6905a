// The C library's prototypes and macros as scripts see them.
#include "interpreter/library/library_prelude.h"

#include "interpreter/driver/compile_driver.h"
#include "interpreter/library/math_library.h"
#include "interpreter/library/stdio_library.h"
#include "interpreter/library/stdlib_library.h"
#include "interpreter/library/string_library.h"
#include "interpreter/text/preprocessor.h"

#include <iterator>

namespace {

// Holds the script C library's declarations as source texts, and the functions that bind its host
// functions and compile those texts. Both declaration steps work alike: they switch script
// execution off through ExecuteOff, feed their texts to the parser in table order and count the
// failures without stopping at one. Order matters between the steps as well as within them,
// because the stdio texts use size_t, which only this first table defines.
// library_declaration_texts hands out the same two tables without parsing them.
const char *const kPrototypes[] = {
    "double acos(double a);",
    "double asin(double a);",
    "double atan(double a);",
    "double atan2(double a, double b);",
    "double cos(double a);",
    "double sin(double a);",
    "double tan(double a);",
    "double cosh(double a);",
    "double sinh(double a);",
    "double tanh(double a);",
    "double exp(double a);",
    "double frexp(double a, int * b);",
    "double ldexp(double a, int b);",
    "double log(double a);",
    "double log10(double a);",
    "double modf(double a, double *b);",
    "double pow(double a, double b);",
    "double sqrt(double a);",
    "double ceil(double a);",
    "double floor(double a);",
    "double fmod(double a, double b);",
    "typedef unsigned int size_t;",
    "void *malloc(size_t size);",
    "void *calloc(size_t num, size_t size);",
    "void *realloc(void *memblock, size_t size);",
    "void free(void *memblock);",
    "void *memcpy( void *dest, const void *src, size_t count );",
    "void *memmove( void *dest, const void *src, size_t count );",
    "int memcmp( const void *buf1, const void *buf2, size_t count );",
    "void *memset( void *dest, int c, size_t count );",
    "int atoi(const char *string);",
    "double atof(const char *string);",
    "long atol(const char *string); ",
    // Registered with the others; without a prototype a call could not be
    // compiled. The two results come back through the hidden result
    // argument, as every structure does.
    "typedef struct { int quot; int rem; } div_t;",
    "typedef struct { long quot; long rem; } ldiv_t;",
    "div_t div(int numer, int denom);",
    "ldiv_t ldiv(long numer, long denom);",
};

// Each entry is a name, an equals sign and the replacement text, the form handed to
// define_macro_text. FILE is not among them; library_declare_stdio defines it with a directive of
// its own.
const char *const kStdioMacros[] = {
    "EOF=-1", "NULL=0", "SEEK_END=2", "SEEK_CUR=1", "SEEK_SET=0",
};

// These texts name FILE and size_t, so they compile only once the FILE macro and the typedef in
// kPrototypes exist. With FILE as void, "FILE *fp" declares a plain void pointer.
const char *const kStdioPrototypes[] = {
    "long ftell(FILE *fp);",
    "int feof(FILE *stream);",
    "int sprintf(char *buf, const char * fmt, ...);",
    "int fprintf(FILE * fp,const char *fmt, ...);",
    "int fgetc(FILE * fp);",
    "int fputc(int c, FILE * fp);",
    "int fputs(const char *s, FILE *fp);",
    "char * fgets(char *s, int n, FILE *fp);",
    "size_t fread(void *buf, size_t elsize, size_t nelems, FILE * fp);",
    "size_t fwrite(const void *buf, size_t elsize, size_t nelems, FILE * fp);",
    "FILE *freopen(const char *name, const char *mode, FILE *fp);",
    "FILE *fopen(const char *name, const char *mode);",
    "int fclose(FILE * fp);",
    "int fscanf(FILE *fp, const char *fmt, ...);",
    "int sscanf(const char *str,const char *fmt, ...);",
    "int fseek(FILE *fp, long off, int origin);",
    "int rename(const char *oldname, const char *newname);",
    "char *strcpy(char * dst, const char * src);",
    "char *strncpy(char * dst, const char * src, size_t n);",
    "char *strcat(char * s1, const char * s2);",
    "char *strncat(char * s1, const char *s2, size_t n);",
    "int strcmp(const char * s1, const char * s2);",
    "int strncmp(const char * s1, const char *s2, size_t n);",
    "char *strchr(const char *s, int c);",
    "size_t strcspn(const char *s1, const char *s2);",
    "size_t  strlen(const char *s);",
};

// Declarations run nothing.
struct ExecuteOff {
    // Initialised before the constructor body runs, so it holds the caller's flag and not the 0
    // set there. A nested use therefore restores the outer value.
    int saved = script_execute_flag;
    ExecuteOff() { script_execute_flag = 0; }
    ~ExecuteOff() { script_execute_flag = saved; }
};

}  // namespace

// Binds names to host functions only; the signatures that calls are compiled against come from the
// two declaration steps.
void library_register_all() {
    register_math();
    register_stdio();
    register_stdlib();
    register_string();
}

int library_declare_prototypes() {
    // Lives to the end of the function, so execution stays off for every text and the old flag
    // returns on exit.
    ExecuteOff quiet;
    int failed = 0;
    // The text goes in as the argument of %s and not as the format, so a percent sign in it would
    // not be read as a conversion. A zero result adds one to the count: two failing texts give 2.
    for (const char *text : kPrototypes)
        failed += !script_parse_formatted("%s", text);
    return failed;
}

int library_declare_stdio() {
    ExecuteOff quiet;
    int failed = 0;
    for (const char *text : kStdioMacros)
        failed += !define_macro_text(text);
    // Must come before the loop below, whose first text already uses FILE.
    failed += !script_parse_formatted("%s", "#define FILE void");
    for (const char *text : kStdioPrototypes)
        failed += !script_parse_formatted("%s", text);
    return failed;
}

std::vector<std::string_view> library_declaration_texts() {
    // The views point at string literals, so they stay valid after the return.
    std::vector<std::string_view> texts(std::begin(kPrototypes), std::end(kPrototypes));
    texts.insert(texts.end(), std::begin(kStdioPrototypes), std::end(kStdioPrototypes));
    return texts;
}
