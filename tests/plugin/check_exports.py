#!/usr/bin/env python3
"""Compares the dynamic symbols of the framework library with what the public headers export.

Every declaration marked HUX_EXPORT or HUX_C_EXPORT in include/hux/ must be defined and
exported by the library, and the library must export nothing else (the sanitizers' and the
linker's own symbols aside). Declarations are matched by qualified name; overloads by count,
so an extra or a missing overload of an exported name is caught too. A class marked as a whole
(every member of it exported) also exports its class table and type information.

usage: check_exports.py LIBRARY HEADER_DIR
"""
import pathlib
import re
import subprocess
import sys

EXPORT_MARKS = {"HUX_EXPORT", "HUX_C_EXPORT"}
# Names the toolchain adds to every shared object, never part of the interface.
TOOLCHAIN = re.compile(r"^(__odr_asan\.|__asan|__ubsan|__sanitizer|__lsan|_init$|_fini$|"
                       r"_edata$|_end$|__bss_start$)")
CLASS_DATA = re.compile(r"^(vtable|typeinfo|typeinfo name|VTT|construction vtable) for (.*)$")
TOKEN = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|::|->|[A-Za-z_]\w*|\d[\w.]*|\S')
DROPPED = {"extern", '"C"', "static", "virtual", "inline", "explicit", "constexpr", "friend"}


def tokens_of(text):
    text = re.sub(r"\\\n", " ", text)
    text = re.sub(r'//[^\n]*|/\*.*?\*/|("(?:\\.|[^"\\])*")',
                  lambda m: m.group(1) or " ", text, flags=re.S)
    text = "\n".join("" if line.lstrip().startswith("#") else line for line in text.split("\n"))
    return TOKEN.findall(text)


def skip_balanced(tokens, i):
    """tokens[i] opens a bracket; returns the index after its closing one."""
    pairs = {"{": "}", "(": ")", "[": "]"}
    stack = [pairs[tokens[i]]]
    i += 1
    while stack:
        t = tokens[i]
        if t in pairs:
            stack.append(pairs[t])
        elif t == stack[-1]:
            stack.pop()
        i += 1
    return i


def strip_attributes(stmt):
    out, i = [], 0
    while i < len(stmt):
        if stmt[i] == "__attribute__" or stmt[i] == "alignas":
            i = skip_balanced(stmt, i + 1)
        elif stmt[i] == "[" and i + 1 < len(stmt) and stmt[i + 1] == "[":
            i = skip_balanced(stmt, i)
        else:
            out.append(stmt[i])
            i += 1
    return out


def declared_name(stmt):
    """The declarator name of a declaration and its parameter text ('' for a variable)."""
    depth = 0
    for i, t in enumerate(stmt):
        if t == "operator":
            j = i + 1
            if stmt[j:j + 2] == ["(", ")"]:
                j += 2
            while stmt[j] != "(":
                j += 1
            parts = stmt[i + 1:j]
            name = "operator" + (" " if parts[0].isidentifier() else "") + "".join(parts)
            return name, " ".join(stmt[j:skip_balanced(stmt, j)])
        if t in "<[":
            depth += 1
        elif t in ">]":
            depth -= 1
        elif t == "(" and depth == 0 and i > 0 and stmt[i - 1].isidentifier():
            name = stmt[i - 1]
            if i > 1 and stmt[i - 2] == "~":
                name = "~" + name
            end = skip_balanced(stmt, i)
            return name, " ".join(stmt[i:end + (stmt[end:end + 1] == ["const"])])
    words = [t for t in stmt if t.isidentifier()]
    for stop in ("[", "=", "{"):
        if stop in stmt:
            words = [t for t in stmt[:stmt.index(stop)] if t.isidentifier()]
            break
    return words[-1], ""


class Headers:
    def __init__(self):
        self.declared = {}  # qualified name -> set of parameter texts
        self.whole_classes = set()
        self.where = {}

    def parse(self, path):
        self.path = path
        tokens = tokens_of(path.read_text())
        i = 0
        while i < len(tokens):
            i = self.scope(tokens, i, [], False, False)

    def record(self, stmt, scope, c_linkage):
        marked = EXPORT_MARKS & set(stmt)
        if not marked or stmt[0] in ("friend", "using", "typedef", "template", "static_assert"):
            return
        c_linkage = c_linkage or "HUX_C_EXPORT" in marked
        stmt = [t for t in strip_attributes(stmt) if t not in EXPORT_MARKS and t not in DROPPED]
        name, parameters = declared_name(stmt)
        key = name if c_linkage else "::".join(scope + [name])
        self.declared.setdefault(key, set()).add(parameters)
        self.where[key] = self.path.name

    def scope(self, tokens, i, scope, c_linkage, in_template):
        """Reads statements up to the closing brace of the current scope."""
        stmt = []
        while i < len(tokens):
            t = tokens[i]
            if t == "}":
                return i + 1
            if t == ";":
                if not in_template:
                    self.record(stmt, scope, c_linkage)
                stmt, i = [], i + 1
                continue
            if t == ":" and stmt in (["public"], ["private"], ["protected"]):
                stmt, i = [], i + 1
                continue
            if t != "{":
                stmt.append(t)
                i += 1
                continue
            head = strip_attributes(stmt)
            if head[:1] == ["namespace"]:
                i = self.scope(tokens, i + 1, scope + head[1:2], c_linkage, in_template)
                stmt = []
            elif head == ["extern", '"C"']:
                i = self.scope(tokens, i + 1, scope, True, in_template)
                stmt = []
            elif "(" not in head and any(k in head for k in ("class", "struct", "union")):
                template = head[:1] == ["template"]
                keyword = next(k for k in head if k in ("class", "struct", "union"))
                after = head[head.index(keyword) + 1:]
                names = [w for w in after if w.isidentifier() and w not in EXPORT_MARKS]
                name = names[0] if names else ""
                if "HUX_EXPORT" in after and not template:
                    self.whole_classes.add("::".join(scope + [name]))
                i = self.scope(tokens, i + 1, scope + [name], False, in_template or template)
                stmt = ["<type>"]
            elif head[:1] == ["enum"] or "(" not in head or (
                    head[-1].isidentifier() and head[-1] not in ("const", "noexcept", "override",
                                                                 "final")):
                # An enum body, a brace initialiser, or a member initialiser in a constructor's list.
                i = skip_balanced(tokens, i)
                stmt.append("{}")
            else:
                # An inline function body ends its declaration.
                if not in_template:
                    self.record(stmt, scope, c_linkage)
                i = skip_balanced(tokens, i)
                stmt = []
        return i


def symbol_key(name):
    """The qualified name of a demangled symbol (without its parameters)."""
    data = CLASS_DATA.match(name)
    if data:
        return data.group(2) + "::<class data>"
    at = name.find("operator")
    if at >= 0:
        start = at + len("operator")
        if name.startswith("()", start):
            start += 2
        return name[:name.index("(", start)]
    depth = 0
    for i, c in enumerate(name):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            return name[:i]
    return name


def main():
    library, header_dir = sys.argv[1], pathlib.Path(sys.argv[2])
    headers = Headers()
    for path in sorted(header_dir.glob("*.h")):
        headers.parse(path)

    listing = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True,
                             capture_output=True, text=True).stdout
    exported = {}
    for line in listing.splitlines():
        fields = line.split(maxsplit=2)
        if len(fields) < 3 or TOOLCHAIN.match(fields[2]):
            continue
        exported.setdefault(symbol_key(fields[2]), set()).add(fields[2])

    def whole_class(key):
        return any(key.startswith(c + "::") for c in headers.whole_classes)

    problems = []
    for key, parameters in sorted(headers.declared.items()):
        found = exported.get(key, set())
        if whole_class(key):
            continue
        if not found:
            problems.append(f"missing: {key} (marked in {headers.where[key]}) is not exported")
        elif len(found) != len(parameters):
            problems.append(f"overloads: {key} is marked {len(parameters)} time(s) in "
                            f"{headers.where[key]} but exported as {sorted(found)}")
    for key, names in sorted(exported.items()):
        if key not in headers.declared and not whole_class(key):
            problems.append(f"unmarked: {', '.join(sorted(names))} is exported but no public "
                            f"header marks it")
    for problem in problems:
        print(problem)
    declared = sum(len(p) for p in headers.declared.values())
    print(f"{declared} marked declarations, {len(headers.whole_classes)} whole classes, "
          f"{sum(len(n) for n in exported.values())} exported symbols, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
