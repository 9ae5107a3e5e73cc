#!/usr/bin/env python3
"""Lists the file-local functions and variables that files of one target share, for the targets
compiled in unity units (those of a configured build folder, build/ci unless told).

Files of one unity unit share one scope: two helpers of one name in unnamed namespaces, as static
functions or as namespace constants clash. The compiler reports most clashes, but two functions of
one name with other parameters quietly become overloads, and a call may bind to the other file's.
Names are checked per target, not per unit, so that another batch size reveals nothing new.

The reading is lexical (comments, strings and preprocessor lines dropped, brackets counted). Types
and aliases are left to the compiler, which reports every clash of theirs. Exits 1 if any name is
shared.
"""

import collections
import pathlib
import re
import sys

TOKEN = re.compile(
    r"""
    (?P<skip>//[^\n]*|/\*.*?\*/|^[ \t]*\#(?:\\\n|[^\n])*)   # comments, preprocessor lines
    |(?P<string>(?:u8|[uUL])?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"
       |(?:u8|[uUL])?"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')
    |(?P<word>[A-Za-z_]\w*)
    |(?P<number>\d[\w.']*)
    |(?P<punct>::|->|[^\s\w])
    """,
    re.VERBOSE | re.DOTALL | re.MULTILINE,
)

# Statements that declare no function or variable of their own, or none that could clash quietly.
NOT_DECLARATIONS = {"using", "typedef", "static_assert", "friend", "extern", "namespace"}
TYPE_KEYS = {"struct", "class", "enum", "union"}
SPECIFIERS = {"const", "constexpr", "static", "inline", "noexcept", "override", "final"}


def tokens(text):
    for match in TOKEN.finditer(text):
        if match.lastgroup == "string":
            yield '""'
        elif match.lastgroup != "skip":
            yield match.group(match.lastgroup)


def group_end(toks, i, open_, close):
    """The index after the bracketed group that opens at toks[i]."""
    depth = 0
    for j in range(i, len(toks)):
        depth += (toks[j] == open_) - (toks[j] == close)
        if depth == 0:
            return j + 1
    return len(toks)


def file_local_name(stmt, in_unnamed_namespace):
    """The function or variable a namespace-scope statement declares file-local, or None."""
    if stmt and stmt[0] == "template":
        stmt = stmt[group_end(stmt, 1, "<", ">") :]
    if not stmt or stmt[0] in NOT_DECLARATIONS | TYPE_KEYS:
        return None
    # The declarator's name stands before its parameters, initializer or array bounds.
    end = next((k for k, t in enumerate(stmt) if t in {"(", "=", "{", "[", ";"}), len(stmt))
    head = stmt[:end]
    if not head or "operator" in head:
        return None
    is_function = end < len(stmt) and stmt[end] == "("
    # Namespace constants are file-local unless declared inline.
    is_constant = not is_function and {"const", "constexpr"} & set(head) and "inline" not in head
    if not (in_unnamed_namespace or "static" in head or is_constant):
        return None
    name = head[-1]
    if len(head) > 1 and head[-2] == "::":
        return None  # a member or another namespace's name, defined here
    if not re.fullmatch(r"[A-Za-z_]\w*", name) or name in SPECIFIERS or name.isupper():
        return None  # not a name, or a macro's (TEST, say)
    return name


def file_local_names(path):
    """(namespace, name) of each file-local function or variable of a source file."""
    toks = list(tokens(path.read_text(errors="replace")))
    found = set()
    scopes = []  # (name, unnamed) of each open namespace or extern "C" block

    def declare(stmt):
        name = file_local_name(stmt, any(unnamed for _, unnamed in scopes))
        if name:
            found.add(("::".join(n for n, _ in scopes if n), name))

    stmt = []
    i = 0
    while i < len(toks):
        t = toks[i]
        if t in {"}", ";"}:
            if t == "}" and scopes:
                scopes.pop()
            elif t == ";":
                declare(stmt)
            stmt = []
            i += 1
        elif t == "{" and stmt[:1] in (["namespace"], ["inline"]) and "=" not in stmt:
            names = [w for w in stmt if w not in {"namespace", "inline", "::"}]
            scopes.extend([(n, False) for n in names] or [("", True)])
            stmt = []
            i += 1
        elif t == "{" and stmt[:2] == ["extern", '""']:
            scopes.append(("", False))
            stmt = []
            i += 1
        elif t == "{":
            # A body: a function's ends the statement; a class's or an initializer's runs to ';'.
            after = group_end(toks, i, "{", "}")
            if "(" in stmt and stmt[0] not in TYPE_KEYS and "=" not in stmt:
                declare(stmt)
                stmt = []
            else:
                stmt.append("{")
            i = after
        elif t == "[" and toks[i + 1 : i + 2] == ["["]:
            i = group_end(toks, i, "[", "]")  # an attribute: [[noreturn]], say
        elif t == "(":
            stmt += ["(", ")"]  # parameters and arguments name nothing file-local
            i = group_end(toks, i, "(", ")")
        else:
            stmt.append(t)
            i += 1
    return found


def unity_targets(build):
    """{target: [its source files]} of every target compiled in unity units."""
    targets = collections.defaultdict(list)
    units = build.rglob("CMakeFiles/*.dir/Unity/unity_*")
    for unit in sorted(u for u in units if u.suffix in {".c", ".cxx"}):
        target = unit.parent.parent.name.removesuffix(".dir")
        for included in re.findall(r'^#include "(.+)"$', unit.read_text(), re.MULTILINE):
            source = pathlib.Path(included)
            # Generated files (in the build folder) are not ours to rename.
            if build.resolve() not in source.parents:
                targets[target].append(source)
    return targets


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build/ci")
    targets = unity_targets(build)
    if not targets:
        sys.exit(f"{build}: no unity units; configure it first")
    shared = 0
    for target, sources in sorted(targets.items()):
        owners = collections.defaultdict(list)
        for source in sources:
            for scope, name in file_local_names(source):
                owners[(scope, name)].append(source)
        for (scope, name), files in sorted(owners.items()):
            if len(files) > 1:
                shared += 1
                print(f"{target}: {scope}{'::' if scope else ''}{name} in {', '.join(map(str, files))}")
    if shared:
        sys.exit(f"{shared} file-local names are shared within a target: give each its own name")


if __name__ == "__main__":
    main()
