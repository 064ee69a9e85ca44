#!/usr/bin/env python3
"""Finds test files that would clash in a unity batch (cmake/NaxHelpers.cmake).

  unity-local-names.py <program> <alone names ;-list> <source>...

Reads the file-local names of every source that is not alone: the declarations at the top
level of its anonymous namespaces and its static functions and variables at file scope. A
name two such sources both declare makes them clash when they share a batch (and which
files share one moves as files are added), so each later source with an earlier one's name
is printed, with what to do; nothing is printed when there is no clash. It reads the text
only (comments, strings and preprocessor lines left out), so it can miss a name written in
an unusual way; the compile then still stops on the clash.
"""
import os
import re
import sys

DECLARATIONS = [
    re.compile(r'^(?:template\s*<[^{;]*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)\s*(?:final\s*)?[:{]'),
    re.compile(r'^using\s+(\w+)\s*='),
    re.compile(r'^typedef\b.*?(\w+)\s*;'),
    re.compile(r'^(?:template\s*<[^{;]*>\s*)?(?:(?:static|inline|constexpr|const|extern|thread_local|\[\[\w+\]\])\s+)*'
               r'[\w:<>,\s\*&]*?[\w>\*&]\s*[\*&]*\s*\b(\w+)\s*(?:\(|=|\{|;|\[)', re.S),
]


def code_of(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    text = re.sub(r'R"(\w*)\((.*?)\)\1"', '""', text, flags=re.S)
    text = re.sub(r'"(\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(\\.|[^'\\\n])*'", "''", text)
    return re.sub(r'^\s*#[^\n]*(\\\n[^\n]*)*', '', text, flags=re.M)


def declared_name(statement, file_local):
    statement = statement.strip()
    if not statement or not (file_local or re.match(r'static\b', statement)):
        return None
    # Test macros, statements, and namespace aliases (which may be declared again alike).
    if re.match(r'(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE|return|if|for|while)\b', statement):
        return None
    if re.match(r'namespace\s+\w+\s*=|using\s+namespace\b|using\s+[\w:]+::\w+\s*;', statement):
        return None
    # A type alias may be declared again for the same type: the alias and its type make the name.
    alias = re.match(r'using\s+(\w+)\s*=\s*(.*?)\s*;$', statement, re.S)
    if alias:
        return alias.group(1) + ' = ' + re.sub(r'\s+', ' ', alias.group(2))
    for declaration in DECLARATIONS:
        match = declaration.match(statement)
        if match:
            return match.group(1)
    return None


def local_names(path):
    """The file-local names of a source, each with the namespaces around it."""
    text = code_of(path)
    names = set()
    scopes = []  # ('ns', name), ('anon', ''), ('other', '')
    start = 0
    for i, c in enumerate(text):
        if c not in '{;}':
            continue
        statement = text[start:i].strip()
        at_file_scope = all(kind != 'other' for kind, _ in scopes)
        file_local = bool(scopes) and scopes[-1][0] == 'anon'
        prefix = '::'.join(name for kind, name in scopes if kind == 'ns')
        if c == '{':
            match = re.match(r'^(?:inline\s+)?namespace\s*([\w:]*)\s*$', statement)
            if match:
                scopes.append(('ns', match.group(1)) if match.group(1) else ('anon', ''))
            else:
                if at_file_scope:
                    name = declared_name(statement + '{', file_local)
                    if name:
                        names.add(prefix + '::' + name)
                scopes.append(('other', ''))
        elif c == ';':
            if at_file_scope:
                name = declared_name(statement + ';', file_local)
                if name:
                    names.add(prefix + '::' + name)
        elif scopes:
            scopes.pop()
        start = i + 1
    return names


def main():
    program, alone, sources = sys.argv[1], set(filter(None, sys.argv[2].split(';'))), sys.argv[3:]
    first_with = {}  # name -> (file, the type it names when it is a type alias)
    for source in sources:
        file_name = os.path.basename(source)
        if file_name in alone:
            continue
        names = dict((entry.split(' = ', 1) + [None])[:2] for entry in local_names(source))
        clashes = sorted(name for name, aliased in names.items()
                         if name in first_with and (aliased is None or first_with[name][1] != aliased))
        if clashes:
            shown = ', '.join(f'{name.lstrip(":")} (as {first_with[name][0]})' for name in clashes[:3])
            print(f'{program}: {file_name} declares the file-local {shown}: rename it, or add {file_name} '
                  f'to the ALONE list of {program}')
        else:
            for name, aliased in names.items():
                first_with.setdefault(name, (file_name, aliased))

if __name__ == '__main__':
    main()
