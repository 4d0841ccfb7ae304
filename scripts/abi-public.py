#!/usr/bin/python3
# The interpreter scripts/setup installs, whatever "python3" comes first on PATH: a version
# manager's shim there starts shells of its own on every call, which the ABI check makes dozens of.
"""Keeps of an abidw dump what a program built against the installed headers can reach.

Usage: abi-public.py <abidw output> <out file> <public include folder>...

The libraries export every function with external linkage, also the standard library's templates
they instantiate and the helpers of their private headers (the coding kit the project's own
programs share). Those change with the implementation and no outside program can name them, so
their symbols are dropped: the standard library's (std::, __gnu_cxx::), those in a detail
namespace, and those whose name appears in no public header. Source locations and the build's
paths go too, so the kept baseline changes only when the ABI does.
"""
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

LOCATION_ATTRIBUTES = ("filepath", "line", "column", "comp-dir-path")
IDENTIFIER = re.compile(r"[A-Za-z_~][A-Za-z0-9_]*")


def public_words(folders):
    words = set()
    for folder in folders:
        for header in Path(folder).rglob("*.hpp"):
            words.update(IDENTIFIER.findall(header.read_text(encoding="utf-8")))
    return words


def demangled(symbols):
    if not symbols:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True, check=True)
    return dict(zip(symbols, out.stdout.splitlines()))


OPERATORS = ("operator<=>", "operator<<=", "operator>>=", "operator<<", "operator>>", "operator<=", "operator>=",
             "operator->*", "operator->", "operator()", "operator<", "operator>")


def without_template_arguments(text):
    out, depth = [], 0
    for c in text:
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def qualified_name(signature):
    """The function's qualified name in a demangled signature, without template arguments."""
    for operator in OPERATORS:
        signature = signature.replace(operator, "operator@")
    depth = 0
    for i, c in enumerate(signature):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            return without_template_arguments(re.sub(r"\[abi:[^\]]*\]", "", signature[:i]))
    return signature


def is_public(signature, words):
    """Declared in a public header, as far as names tell: every name of the function's path below
    orvale::<module> appears in a public header, and none is a detail namespace or a lambda."""
    name = qualified_name(signature)
    start = name.find("orvale::")
    if start < 0 or (start > 0 and name[start - 1] not in " *&"):
        return False
    parts = name[start:].split("::")[2:]
    if not parts:
        return False
    for part in parts:
        if part.startswith("operator"):
            continue
        if part.lstrip("~") not in words:
            return False
    return True


def main():
    source, target, *folders = sys.argv[1:]
    words = public_words(folders)
    tree = ET.parse(source)
    root = tree.getroot()

    symbols = [s.get("name") for table in root for s in table if s.tag == "elf-symbol"]
    names = demangled(symbols)
    kept = {s for s in symbols if is_public(names[s], words)}

    for table in list(root):
        if table.tag in ("elf-function-symbols", "elf-variable-symbols"):
            for symbol in list(table):
                if symbol.get("name") not in kept:
                    table.remove(symbol)
    for element in root.iter():
        symbol = element.get("elf-symbol-id")
        if symbol is not None and symbol.split("@")[0] not in kept:
            del element.attrib["elf-symbol-id"]
        for attribute in LOCATION_ATTRIBUTES:
            element.attrib.pop(attribute, None)
    ET.indent(tree, space=" ")
    tree.write(target, encoding="unicode", xml_declaration=False)


if __name__ == "__main__":
    main()
