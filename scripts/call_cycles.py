#!/usr/bin/env python3
"""Lists the cycles of calls in the script interpreter and the functions on
each that check the compiler's stack.

Every file of src/interpreter is compiled with g++ -O0 -fcallgraph-info (so
that nothing is inlined away) with the flags of a configured build's
compile_commands.json; the call graphs are joined, and the strongly connected
components printed. A component is guarded when removing the functions that
call the stack check (compile_enter, CompileDepth, stack_has_room) leaves it
without a cycle, or only with cycles that BOUNDED names, whose depth the code
bounds whatever the text; the script exits with 1 when a component is not.
The standard library's recursions (sorts, trees) go as deep as the logarithm
of their size and are listed apart. It takes a minute on three cores.

Calls through a function pointer do not show in the graph: those that can
close a cycle are named in INDIRECT below, found by reading.

usage: scripts/call_cycles.py [BUILD_DIR]  (default build/release)
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Functions that ask for the stack before they recurse.
CHECKS = ("compile_enter()", "CompileDepth::CompileDepth()", "stack_has_room()", "Evaluator::enter()")

# Cycles whose depth the code bounds whatever the text, by the names of
# their functions, with the reason (checked by reading).
BOUNDED = {
    ("parse_binary_tail",): "the level rises at each step, 8 levels",
    ("Evaluator::chain",): "chain(9) calls chain(10) only",
    ("pointer_binary_code",): "the mirrored call has the pointer on the left",
    ("convert_constant",): "one indirection node at the head of a value's type",
    ("code_free", "dispose", "free_array", "free_now", "function_info_free", "release_array",
     "release_descriptor", "free_descriptor", "struct_info_free", "node_release", "type_free_chain"):
        "a descriptor that dies while another is freed waits in a queue",
    ("struct_members_equal", "type_equal", "equal_walk", "descriptors_equal"): "256 pairs of structs open at most",
}

# Calls made through a pointer, as (caller, callee) by a piece of their
# demangled names: the binary operators' handlers, the interpreter
# commands, the comment hook (the prototype hook and the message callback
# lead out of the interpreter, and back into no compile).
HANDLERS = ("int_binary_code(", "unsigned_binary_code(", "long_binary_code(", "ulong_binary_code(",
            "long_long_binary_code(", "double_binary_code(", "pointer_binary_code(")
INDIRECT = [(caller, handler) for caller in (" binary_operator_code(", " binhconst(") for handler in HANDLERS] + [
    (" parse_command(", "command_rm("),
    ("read_block_comment(", "function_comment_set("),
    ("read_line_comment(", "function_comment_set("),
]

NODE = re.compile(r'node: \{ title: "([^"]*)" label: "([^"\\]*)')
EDGE = re.compile(r'edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')


def key(title):
    # A complete constructor or destructor is the base one's alias.
    title = title.replace("C1E", "C2E").replace("D1E", "D2E")
    # Functions local to a file keep its name; an inline function defined
    # in a header is one function in every file that includes it.
    if ":" in title:
        path, name = title.rsplit(":", 1)
        if "_GLOBAL__N_" in name or name.startswith("_ZL"):
            return os.path.basename(path) + ":" + name
        return name
    return title


def graph_of(ci_text):
    names, edges = {}, []
    for m in NODE.finditer(ci_text):
        names[key(m.group(1))] = m.group(2)
    for m in EDGE.finditer(ci_text):
        edges.append((key(m.group(1)), key(m.group(2))))
    return names, edges


def compile_one(entry, out_dir):
    args = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
    kept = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a.startswith("-O") or a in ("-g", "-Werror"):
            continue
        kept.append(a)
    base = os.path.join(out_dir, str(abs(hash(entry["file"]))))
    kept += ["-O0", "-fcallgraph-info", "-o", base + ".o"]
    subprocess.run(kept, cwd=entry["directory"], check=True)
    with open(base + ".ci") as f:
        return f.read()


def components(nodes, succ):
    # Tarjan's algorithm, iterative.
    index, low, on, stack, out = {}, {}, set(), [], []
    counter = 0
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(succ.get(start, ())))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on.add(start)
        while work:
            v, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter
                    counter += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(succ.get(w, ()))))
                    advanced = True
                    break
                if w in on:
                    low[v] = min(low[v], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                comp = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    comp.append(w)
                    if w == v:
                        break
                out.append(comp)
    return out


def cyclic(comp, succ):
    return len(comp) > 1 or comp[0] in succ.get(comp[0], ())


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release")
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if "/src/interpreter/" in e["file"]]
    with tempfile.TemporaryDirectory() as out_dir:
        with ThreadPoolExecutor(max_workers=3) as pool:
            texts = list(pool.map(lambda e: compile_one(e, out_dir), entries))
    names, succ = {}, {}
    for text in texts:
        n, edges = graph_of(text)
        names.update(n)
        for a, b in edges:
            succ.setdefault(a, set()).add(b)
    label = {k: v.split("\\n")[0] for k, v in names.items()}
    by_label = {}
    for k, v in label.items():
        by_label.setdefault(v, []).append(k)
    for caller, callee in INDIRECT:
        callers = [k for k, v in label.items() if caller in v]
        callees = [k for k, v in label.items() if callee in v]
        if not callers or not callees:
            print("no function for the call through a pointer:", caller, "->", callee)
            return 1
        for a in callers:
            for b in callees:
                succ.setdefault(a, set()).add(b)
    checks = {k for k, v in label.items() if any(c in v for c in CHECKS)}
    guarded = {a for a, bs in succ.items() if bs & checks}
    nodes = set(succ) | {b for bs in succ.values() for b in bs}
    failed = False
    for comp in components(sorted(nodes), succ):
        if not cyclic(comp, succ):
            continue
        if all(label.get(m, m).split("std::", 1)[0].count("(") == 0 and "std::" in label.get(m, m) for m in comp):
            # The standard library's sorts and trees recurse as deep as the
            # logarithm of their size.
            print("library:", ", ".join(label.get(m, m).split("(")[0] for m in comp))
            continue
        members = set(comp)
        inner = {a: {b for b in succ.get(a, ()) if b in members and b not in guarded}
                 for a in members if a not in guarded}
        open_cycles = [c for c in components(sorted(inner), inner) if cyclic(c, inner)]
        bound = None
        for c in list(open_cycles):
            names = {re.sub(r"^.*?([A-Za-z_:]+)\(.*$", r"\1", label.get(m, m)).split("::")[-1] for m in c}
            for fns, why in BOUNDED.items():
                if names == {f.split("::")[-1] for f in fns}:
                    bound = why
                    open_cycles.remove(c)
        status = "guarded" if not open_cycles else "UNGUARDED"
        if bound:
            status += " (bounded: " + bound + ")"
        failed |= bool(open_cycles)
        print(f"{status}: {len(comp)} function(s)")
        for m in sorted(comp, key=lambda k: label.get(k, k)):
            mark = "  *" if m in guarded else "   "
            print(mark, label.get(m, m))
        for c in open_cycles:
            print("   unguarded cycle through:", ", ".join(sorted(label.get(m, m) for m in c)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
