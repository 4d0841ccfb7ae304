#!/usr/bin/python3
# The interpreter scripts/setup installs, whatever "python3" comes first on PATH: a version
# manager's shim there starts shells of its own on every call, which the ABI check makes dozens of.
"""Fails when a public value type of the installed headers has a field without a default.

Usage: value_defaults_check.py <clang++> <public include folder>...

Callers fill the public value types with designated initialisers and leave out what they do not
need ({.key = "A", .name = "beta"}); under -Wall -Wextra a left-out field without a default member
initialiser stops their build ("missing initializer"), and a declared but not braced value keeps
an indeterminate number. So every field of every aggregate a caller can name has a default.

The types are not listed by hand: clang reads every public header and reports each class with its
fields, whether it is an aggregate and whether a field has a default. Classes inside a detail
namespace or behind private or protected access are not the caller's. Every "struct Name" the
headers spell must have been seen, so a change of clang's report cannot pass unnoticed.
"""
import json
import re
import subprocess
import sys
from pathlib import Path

STRUCT = re.compile(r"\bstruct\s+([A-Za-z_]\w*)\s*(?:final\s*)?(?::(?!:)[^;{}()]*)?\{")


def read_unit(clangxx, folders, unit, *flags):
    command = [clangxx, "-std=c++20", "-fsyntax-only", "-ferror-limit=0", "-x", "c++", "-"]
    command += [f"-I{f}" for f in folders] + list(flags)
    return subprocess.run(command, input=unit, capture_output=True, text=True)


def records(clangxx, folders):
    """The AST of a unit that opens every public header, as the declarations under `orvale`."""
    headers = sorted(str(h.relative_to(f)) for f in map(Path, folders) for h in f.rglob("*.hpp"))
    if not headers:
        sys.exit("no public headers found")
    unit = "".join(f"#include <{h}>\n" for h in headers)
    result = read_unit(clangxx, folders, unit, "-Xclang", "-ast-dump=json", "-Xclang", "-ast-dump-filter=orvale")
    if result.returncode != 0:
        sys.exit(f"clang could not read the public headers:\n{result.stderr[:2000]}")
    # One JSON document per top-level declaration that matches the filter, one after another.
    decoder, text, at, documents = json.JSONDecoder(), result.stdout, 0, []
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at == len(text):
            return headers, documents
        document, at = decoder.raw_decode(text, at)
        documents.append(document)


def default_constructible(clangxx, folders, headers, fields):
    """Of the fields ("orvale::api::Type::name"), those whose type can be made without a value; one
    that cannot (an event that must be one of its kinds) cannot be left out, so it needs no
    default either. Only the headers that define the fields' types are read."""
    texts = {h: next(Path(f, h) for f in folders if Path(f, h).exists()).read_text(encoding="utf-8") for h in headers}
    defining = set()
    for field in fields:
        outer = field.split("::")[2]
        definition = re.compile(rf"\b(?:struct|class)\s+{outer}\b\s*(?:final\s*)?(?::(?!:)[^;{{}}()]*)?\{{")
        defining.update(h for h, text in texts.items() if definition.search(text))
    unit = "".join(f"#include <{h}>\n" for h in sorted(defining or headers)) + "#include <type_traits>\n"
    for field in fields:
        unit += f'static_assert(!std::is_default_constructible_v<decltype({field})>, "FIELD {field}");\n'
    result = read_unit(clangxx, folders, unit)
    found = set(re.findall(r'"FIELD ([^"]+)"', result.stderr))
    if result.returncode != 0 and not found:
        sys.exit(f"clang could not judge the fields:\n{result.stderr[:2000]}")
    return found


def public_aggregates(documents):
    """(qualified name, fields without a default) of each class a caller can name, and all names."""
    found, names = {}, set()

    def walk(node, scope, reachable):
        access = None
        for child in node.get("inner", []):
            kind = child.get("kind")
            if kind == "AccessSpecDecl":
                access = child.get("access")
            elif kind == "NamespaceDecl":
                name = child.get("name", "")
                walk(child, scope + [name], reachable and name != "detail")
            elif kind == "CXXRecordDecl" and child.get("completeDefinition") and not child.get("isImplicit"):
                name = child.get("name")
                if not name:
                    continue
                names.add(name)
                default = "private" if node.get("tagUsed") == "class" else "public"
                visible = reachable and (access or default) == "public"
                qualified = "::".join(scope + [name])
                if visible and child.get("definitionData", {}).get("isAggregate"):
                    fields = [f for f in child.get("inner", []) if f.get("kind") == "FieldDecl"]
                    found[qualified] = [f.get("name", "?") for f in fields if not f.get("hasInClassInitializer")]
                walk(child, scope + [name], visible)
            elif kind in ("ClassTemplateDecl", "LinkageSpecDecl"):
                walk(child, scope, reachable)

    for document in documents:
        walk({"inner": [document]}, [], True)
    return found, names


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.split("\n\n")[1])
    clangxx, folders = sys.argv[1], sys.argv[2:]
    if not clangxx or clangxx.endswith("NOTFOUND"):
        sys.exit("FAIL clang++ is needed to read the public headers (scripts/setup installs it)")
    headers, documents = records(clangxx, folders)
    found, names = public_aggregates(documents)
    status = 0
    spelled = set()
    for folder in folders:
        for header in Path(folder).rglob("*.hpp"):
            spelled.update(STRUCT.findall(header.read_text(encoding="utf-8")))
    unseen = sorted(spelled - names)
    if unseen:
        print("FAIL clang reported no definition of: " + ", ".join(unseen))
        status = 1
    without = [f"{name}::{field}" for name, missing in sorted(found.items()) for field in missing]
    needing = default_constructible(clangxx, folders, headers, without) if without else set()
    for field in without:
        if field in needing:
            print(f"FAIL {field}: no default member initialiser")
            status = 1
    if status == 0:
        print(f"{len(found)} public value types of {len(headers)} headers give every field a default,"
              f" except those that cannot be left out: {', '.join(without) or 'none'}")
    return status


if __name__ == "__main__":
    sys.exit(main())
