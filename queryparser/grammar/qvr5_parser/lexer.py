"""Tokens of the request language."""

import re
from operator import itemgetter

from .errors import ParseError

# Token types
WORD = "word"          # identifier or keyword
QIDENT = "qident"      # "quoted identifier"
NATIVE = "native"      # `native.name`
STRING = "string"      # 'text'
NUMBER = "number"
PARAM = "param"        # :name
OP = "op"              # punctuation and operators
END = "end"

class Token(tuple):
    """A token as a plain tuple (type, value, text, pos, comments, upper) with named
    read access: value is the dequoted / unescaped value, text the text as written, pos
    its 0-based offset, comments those written just before it, upper the upper-case
    value of a WORD (None for the other types)."""

    __slots__ = ()

    type = property(itemgetter(0))
    value = property(itemgetter(1))
    text = property(itemgetter(2))
    pos = property(itemgetter(3))
    comments = property(itemgetter(4))
    upper = property(itemgetter(5))

    def describe(self):
        if self[0] == END:
            return "конец текста"
        return '"%s"' % self[2]


_new_token = tuple.__new__
_NO_COMMENTS = ()


def _is_digit(ch):
    return "0" <= ch <= "9"


def _is_word_start(ch):
    return ch.isalpha() or ch == "_"


def _is_word_char(ch):
    return ch.isalnum() or ch in "_$"


# One pattern finds the next token and tells its kind by the group that matched. [\w$]
# is exactly _is_word_char; the first character of a word or a parameter name is checked
# apart where \w is wider than the rule (other decimal digits, numeric signs).
_TOKEN = re.compile(r"""
    \s*(?:
      (?P<line>--[^\n]*)
    | (?P<block>/\*)
    | (?P<word>[^\W\d][\w$]*)
    | (?P<op><>|!=|\^=|<=|>=|\|\||[=<>+\-*/(),;])
    | (?P<number>[0-9]|\.[0-9])
    | (?P<dot>\.)
    | (?P<string>'(?:[^']|'')*+')
    | (?P<qident>"(?:[^"]|"")*+")
    | (?P<native>`(?:[^`]|``)*+`)
    | (?P<param>:[\w$]*)
    | (?P<end>\Z)
    | (?P<other>.)
    )""", re.VERBOSE | re.DOTALL)

_UNCLOSED = {"'": "а строка", '"': "о имя в кавычках", "`": "о имя в обратных кавычках"}


def _number_end(text, pos, n):
    """The end of the number that starts at pos (a digit, or "." before a digit)."""
    while pos < n and _is_digit(text[pos]):
        pos += 1
    if pos < n and text[pos] == "." and pos + 1 < n and _is_digit(text[pos + 1]):
        pos += 1
        while pos < n and _is_digit(text[pos]):
            pos += 1
    elif pos < n and text[pos] == "." and not (pos + 1 < n and _is_word_start(text[pos + 1])):
        pos += 1  # "5." is a number
    if pos < n and text[pos] in "eE":
        exp = pos + 1
        if exp < n and text[exp] in "+-":
            exp += 1
        if exp < n and _is_digit(text[exp]):
            pos = exp
            while pos < n and _is_digit(text[pos]):
                pos += 1
    return pos


def _bad_char(ch, start):
    return ParseError('Недопустимый символ "%s" в позиции %d' % (ch, start + 1), start)


def tokenize(text):
    tokens = []
    append = tokens.append
    match = _TOKEN.match
    comments = _NO_COMMENTS
    pos = 0
    n = len(text)
    while True:
        m = match(text, pos)
        kind = m.lastgroup
        start = m.start(kind)
        pos = m.end()
        if kind == "word":
            value = m.group(kind)
            ch = value[0]
            if ch != "_" and not ch.isalpha():
                raise _bad_char(ch, start)
            append(_new_token(Token, (WORD, value, value, start, comments, value.upper())))
        elif kind == "op":
            value = m.group(kind)
            append(_new_token(Token, (OP, value, value, start, comments, None)))
        elif kind == "dot":
            append(_new_token(Token, (OP, ".", ".", start, comments, None)))
        elif kind == "line":
            if comments is _NO_COMMENTS:
                comments = []
            comments.append(("comment_line", text[start + 2:pos]))
            continue
        elif kind == "block":
            end = text.find("*/", pos)
            if end < 0:
                raise ParseError("Не закрыт комментарий, начатый в позиции %d" % (start + 1), start)
            if comments is _NO_COMMENTS:
                comments = []
            comments.append(("comment_block", text[pos:end]))
            pos = end + 2
            continue
        elif kind == "number":
            pos = _number_end(text, start, n)
            if pos < n and _is_word_char(text[pos]):
                raise ParseError("Неверное число в позиции %d" % (start + 1), start)
            value = text[start:pos]
            append(_new_token(Token, (NUMBER, value, value, start, comments, None)))
        elif kind == "string":
            written = m.group(kind)
            append(_new_token(Token, (STRING, written[1:-1].replace("''", "'"), written, start, comments, None)))
        elif kind == "param":
            name = m.group(kind)[1:]
            ch = name[:1]
            if not ch or not (_is_word_start(ch) or _is_digit(ch)):
                raise ParseError("Ожидалось имя параметра после \":\" в позиции %d" % (start + 1), start)
            append(_new_token(Token, (PARAM, name, text[start:pos], start, comments, None)))
        elif kind == "qident":
            written = m.group(kind)
            value = written[1:-1].replace('""', '"')
            if not value:
                raise ParseError("Пустое имя в кавычках в позиции %d" % (start + 1), start)
            append(_new_token(Token, (QIDENT, value, written, start, comments, None)))
        elif kind == "native":
            written = m.group(kind)
            value = written[1:-1].replace("``", "`")
            if not value.strip():
                raise ParseError("Пустое имя в обратных кавычках в позиции %d" % (start + 1), start)
            append(_new_token(Token, (NATIVE, value.strip(), written, start, comments, None)))
        elif kind == "end":
            append(_new_token(Token, (END, "", "", n, comments, None)))
            return tokens
        else:
            ch = m.group(kind)
            if ch in _UNCLOSED:
                raise ParseError("Не закрыт%s, начатый в позиции %d" % (_UNCLOSED[ch], start + 1), start)
            raise _bad_char(ch, start)
        comments = _NO_COMMENTS
