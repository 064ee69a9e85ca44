"""Tokens of the request language."""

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

_OPERATORS = ("<>", "!=", "^=", "<=", ">=", "||", "=", "<", ">", "+", "-", "*", "/",
              "(", ")", ",", ".", ";")


class Token:
    __slots__ = ("type", "value", "text", "pos", "comments")

    def __init__(self, type_, value, text, pos, comments):
        self.type = type_
        self.value = value      # dequoted / unescaped value
        self.text = text        # text as written
        self.pos = pos
        self.comments = comments  # comments written just before the token

    @property
    def upper(self):
        return self.value.upper() if self.type == WORD else None

    def describe(self):
        if self.type == END:
            return "конец текста"
        return '"%s"' % self.text


def _is_digit(ch):
    return "0" <= ch <= "9"


def _is_word_start(ch):
    return ch.isalpha() or ch == "_"


def _is_word_char(ch):
    return ch.isalnum() or ch in "_$"


def _closing(text, start, quote, what):
    """Reads a quoted item from text[start] (the opening quote); a doubled quote
    stands for itself. Returns (value, end)."""
    pos = start + 1
    parts = []
    while True:
        found = text.find(quote, pos)
        if found < 0:
            raise ParseError("Не закрыт%s, начатый в позиции %d" % (what, start + 1), start)
        parts.append(text[pos:found])
        if found + 1 < len(text) and text[found + 1] == quote:
            parts.append(quote)
            pos = found + 2
            continue
        return "".join(parts), found + 1


def tokenize(text):
    tokens = []
    comments = []
    pos = 0
    n = len(text)
    while True:
        while pos < n and text[pos].isspace():
            pos += 1
        if pos >= n:
            tokens.append(Token(END, "", "", n, comments))
            return tokens
        ch = text[pos]
        start = pos
        if text.startswith("--", pos):
            end = text.find("\n", pos)
            end = n if end < 0 else end
            comments.append(("comment_line", text[pos + 2:end]))
            pos = end
            continue
        if text.startswith("/*", pos):
            end = text.find("*/", pos + 2)
            if end < 0:
                raise ParseError("Не закрыт комментарий, начатый в позиции %d" % (pos + 1), pos)
            comments.append(("comment_block", text[pos + 2:end]))
            pos = end + 2
            continue
        if ch == "'":
            value, pos = _closing(text, start, "'", "а строка")
            tokens.append(Token(STRING, value, text[start:pos], start, comments))
        elif ch == '"':
            value, pos = _closing(text, start, '"', "о имя в кавычках")
            if not value:
                raise ParseError("Пустое имя в кавычках в позиции %d" % (start + 1), start)
            tokens.append(Token(QIDENT, value, text[start:pos], start, comments))
        elif ch == "`":
            value, pos = _closing(text, start, "`", "о имя в обратных кавычках")
            if not value.strip():
                raise ParseError("Пустое имя в обратных кавычках в позиции %d" % (start + 1), start)
            tokens.append(Token(NATIVE, value.strip(), text[start:pos], start, comments))
        elif _is_digit(ch) or (ch == "." and pos + 1 < n and _is_digit(text[pos + 1])):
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
            if pos < n and _is_word_char(text[pos]):
                raise ParseError("Неверное число в позиции %d" % (start + 1), start)
            tokens.append(Token(NUMBER, text[start:pos], text[start:pos], start, comments))
        elif ch == ":":
            pos += 1
            if pos < n and (_is_word_start(text[pos]) or _is_digit(text[pos])):
                while pos < n and _is_word_char(text[pos]):
                    pos += 1
                tokens.append(Token(PARAM, text[start + 1:pos], text[start:pos], start, comments))
            else:
                raise ParseError("Ожидалось имя параметра после \":\" в позиции %d" % (start + 1),
                                 start)
        elif _is_word_start(ch):
            while pos < n and _is_word_char(text[pos]):
                pos += 1
            tokens.append(Token(WORD, text[start:pos], text[start:pos], start, comments))
        else:
            for op in _OPERATORS:
                if text.startswith(op, pos):
                    pos += len(op)
                    tokens.append(Token(OP, op, op, start, comments))
                    break
            else:
                raise ParseError('Недопустимый символ "%s" в позиции %d' % (ch, start + 1), start)
        comments = []
