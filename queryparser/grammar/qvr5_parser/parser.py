"""Recursive-descent parser of the request language (see GRAMMAR.md).

Operators are grouped by precedence here, because the compilers apply the items
of one arithmetic or boolean node strictly from left to right: every run of a
stronger operator is a node of its own, every NOT holds its operand in a node of
its own, and a parenthesised arithmetic group is a "func_with_args" without name
holding a one-item tuple (it compiles to "(??)").
"""

import re

from . import lexer
from .errors import ParseError
from .lexer import END, NATIVE, NUMBER, OP, PARAM, QIDENT, STRING, WORD
from .nodes import group, kind_of, leaf, node, rename

MAX_NESTING = 64

# Words that never stand for a name without double quotes.
RESERVED = frozenset("""
    SELECT FROM WHERE GROUP HAVING ORDER BY UNION INTERSECT EXCEPT MINUS JOIN LEFT RIGHT
    INNER FULL OUTER ON AND OR NOT AS IS NULL IN LIKE ESCAPE BETWEEN EXISTS CASE
    WHEN THEN ELSE END WITH DISTINCT ALL ASC DESC TRUE FALSE И ИЛИ НЕ
""".split())

AND_WORDS = {"AND": "AND", "И": "И"}
OR_WORDS = {"OR": "OR", "ИЛИ": "ИЛИ"}
NOT_WORDS = ("NOT", "НЕ")
ROWS_COUNT_WORDS = ("COUNT", "КОЛИЧЕСТВО")

COMPARISONS = {"=": "=", "<>": "<>", "!=": "<>", "^=": "<>", "<": "<", ">": ">",
               "<=": "<=", ">=": ">="}

# Code comparisons: word sequences (upper case) and their node kinds, longest first.
CODE_COMPARISONS = [
    (("ПОДЧИНЕНО", "НЕПОСРЕДСТВЕННО", "ИЛИ", "РАВНО"), "root_vassal"),
    (("ПОДЧИНЕНО", "НЕПОСРЕДСТВЕННО"), "code_vassal"),
    (("ПОДЧИНЕНО", "ИЛИ", "РАВНО"), "root_all"),
    (("ПОДЧИНЕНО",), "code_all"),
    (("ЛИСТ", "ИЛИ", "РАВНО"), "root_leaf"),
    (("ЛИСТ",), "code_leaf"),
    (("CODE_VASSAL",), "code_vassal"),
    (("ROOT_VASSAL",), "root_vassal"),
    (("CODE_LEAF",), "code_leaf"),
    (("ROOT_LEAF",), "root_leaf"),
    (("CODE_ALL",), "code_all"),
    (("ROOT_ALL",), "root_all"),
]

_CODE_COMPARISON_STARTS = frozenset(words[0] for words, _ in CODE_COMPARISONS)

JOIN_TYPES = {"LEFT": "LEFT", "RIGHT": "RIGHT", "INNER": "INNER", "FULL": "FULLOUTER"}

_DATE_ISO = re.compile(r"^([0-9]{1,4})-([0-9]{1,2})-([0-9]{1,2})$")
_DATE_DOTS = re.compile(r"^([0-9]{1,2})\.([0-9]{1,2})\.([0-9]{1,4})$")
_TIME = re.compile(r"^([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}))?$")
_HEX = re.compile(r"^[0-9A-Fa-f]+$")


class Parser:
    def __init__(self, text):
        if not isinstance(text, str):
            raise ParseError("Текст запроса должен быть строкой, а не %s" % type(text).__name__)
        if not text.strip():
            raise ParseError("Пустой текст запроса")
        self.text = text
        self.tokens = lexer.tokenize(text)
        self._i = 0
        self.tok = self.tokens[0]
        self.depth = 0
        self.memo = {}

    # ----- token helpers -------------------------------------------------

    # The position; the current token is kept beside it in tok, which is read far more
    # often than the position moves.
    @property
    def i(self):
        return self._i

    @i.setter
    def i(self, value):
        self._i = value
        self.tok = self.tokens[value]

    def peek(self, offset=1):
        j = min(self._i + offset, len(self.tokens) - 1)
        return self.tokens[j]

    def advance(self):
        token = self.tok
        if token.type != END:
            self._i += 1
            self.tok = self.tokens[self._i]
        return token

    def is_op(self, value, token=None):
        if token is None:
            token = self.tok
        return token.type == OP and token.value == value

    def is_word(self, *words, token=None):
        if token is None:
            token = self.tok
        return token.upper in words and token.type == WORD

    def accept_op(self, value):
        if self.is_op(value):
            return self.advance()
        return None

    def accept_word(self, *words):
        if self.is_word(*words):
            return self.advance()
        return None

    def error(self, expected, token=None):
        if token is None:
            token = self.tok
        line = self.text.count("\n", 0, token.pos) + 1
        column = token.pos - (self.text.rfind("\n", 0, token.pos) + 1) + 1
        return ParseError("Синтаксическая ошибка (строка %d, позиция %d): ожидалось: %s; найдено: %s"
                          % (line, column, expected, token.describe()), token.pos)

    def expect_op(self, value):
        if not self.is_op(value):
            raise self.error('"%s"' % value)
        return self.advance()

    def expect_word(self, *words):
        if not self.is_word(*words):
            raise self.error(" или ".join('"%s"' % w for w in words))
        return self.advance()

    def enter(self):
        self.depth += 1
        if self.depth > MAX_NESTING:
            raise ParseError("Слишком глубокая вложенность в позиции %d (допускается не более %d)"
                             % (self.tok.pos + 1, MAX_NESTING), self.tok.pos)

    def leave(self):
        self.depth -= 1

    def attempt(self, key, func):
        """Runs func from the current token; on a ParseError restores the position and
        re-raises it. Results are remembered per position, so nested alternatives
        stay linear."""
        start = self.i
        memo_key = (key, start)
        if memo_key in self.memo:
            outcome, end = self.memo[memo_key]
            if isinstance(outcome, ParseError):
                raise outcome
            self.i = end
            return outcome
        depth = self.depth
        try:
            result = func()
        except ParseError as exc:
            self.memo[memo_key] = (exc, start)
            self.i = start
            self.depth = depth
            raise
        self.memo[memo_key] = (result, self.i)
        return result

    def finish(self):
        self.accept_op(";")
        if self.tok.type != END:
            raise self.error("конец текста")

    # ----- names -----------------------------------------------------------

    def is_name(self, token=None):
        if token is None:
            token = self.tok
        return token.type == QIDENT or (token.type == WORD and token.upper not in RESERVED)

    def name_parts(self):
        """name ("." name)*: the tokens of a dotted name (no "*")."""
        if not self.is_name():
            raise self.error("имя")
        parts = [self.advance()]
        while self.is_op(".") and self.is_name(self.peek()):
            self.advance()
            parts.append(self.advance())
        return parts

    def alias(self, allow_as=True):
        """Optional [AS] alias; returns the alias token or None."""
        if allow_as and self.accept_word("AS"):
            if not self.is_name():
                raise self.error("псевдоним")
            return self.advance()
        if self.is_name():
            return self.advance()
        return None

    # ----- requests ----------------------------------------------------------

    def request(self):
        """[WITH ...] query [ORDER BY ...]: a "select" or "united_selects" node."""
        self.enter()
        with_node = self.with_clause() if self.is_word("WITH") else None
        result = self.query_expr()
        order = self.order_by() if self.is_word("ORDER") else None
        if kind_of(result) == "select":
            if with_node is not None:
                result.insert(1, with_node)
            if order is not None:
                result.append(order)
        else:
            for extra in (with_node, order):
                if extra is not None:
                    result.append(extra)
        self.leave()
        return result

    def query_expr(self):
        items = [self.query_term()]
        while True:
            op = self.union_op()
            if op is None:
                break
            items.append(leaf("op_union", op))
            items.append(self.query_term())
        if len(items) == 1:
            return items[0]
        return group("united_selects", items)

    def union_op(self):
        if self.accept_word("UNION"):
            return "UNION ALL" if self.accept_word("ALL") else "UNION"
        for word in ("INTERSECT", "MINUS", "EXCEPT"):
            if self.accept_word(word):
                return word
        return None

    def query_term(self):
        if self.is_op("("):
            self.enter()
            self.advance()
            result = self.query_expr()
            self.expect_op(")")
            self.leave()
            return result
        return self.select()

    def select(self):
        self.expect_word("SELECT")
        children = []
        # A comment right after SELECT (and its specifier) whose text opens with "+" is the
        # optimiser hint; the leaf holds the text after the "+" (the writer adds the marks).
        comments = list(self.tok.comments)
        if self.is_word("DISTINCT") or self.specifier_here("УНИКАЛЬНЫЙ"):
            children.append(leaf("specifier_distinct", self.advance().text))
            comments.extend(self.tok.comments)
        elif self.is_word("ALL") or self.specifier_here("ВСЕ"):
            children.append(leaf("specifier_all", self.advance().text))
            comments.extend(self.tok.comments)
        for kind, text in comments:
            hint = text[1:].strip() if text.startswith("+") else ""
            if hint:
                children.append(leaf(kind, hint))
        children.append(self.columns())
        if self.accept_word("FROM"):
            children.append(self.from_clause())
        if self.accept_word("WHERE"):
            children.append(node("where", self.condition()))
        group_by = None
        if self.accept_word("GROUP"):
            self.expect_word("BY")
            group_by = node("group by", node("tuple", *self.expression_list()))
        if self.accept_word("HAVING"):
            if group_by is None:
                group_by = node("group by")
            group_by.append(node("having", self.condition()))
        if group_by is not None:
            children.append(group_by)
        return node("select", *children)

    def specifier_here(self, word):
        """A Russian specifier word is a specifier only when an expression follows it."""
        if not self.is_word(word):
            return False
        following = self.peek()
        if following.type in (NUMBER, STRING, PARAM, QIDENT, NATIVE):
            return True
        if following.type == WORD:
            return following.upper not in RESERVED or following.upper in (
                "NULL", "TRUE", "FALSE", "CASE", "NOT", "НЕ")
        return self.is_op("(", following) or self.is_op("*", following)

    def columns(self):
        items = [self.column()]
        while self.accept_op(","):
            items.append(self.column())
        return node("columns", *items)

    def column(self):
        if self.is_op("*"):
            self.advance()
            return node("column", leaf("qname", "*"))
        if self.is_name() and self.is_op(".", self.peek()):
            # alias.* ?
            j = self.i
            parts = [self.tok]
            k = j + 1
            while (self.tokens[k].type == OP and self.tokens[k].value == "."
                   and self.is_name(self.tokens[k + 1])):
                parts.append(self.tokens[k + 1])
                k += 2
            if (self.tokens[k].type == OP and self.tokens[k].value == "."
                    and self.tokens[k + 1].type == OP and self.tokens[k + 1].value == "*"):
                self.i = k + 2
                return node("column", leaf("qname", ".".join(p.text for p in parts) + ".*"))
        expr = self.expression()
        alias = self.alias()
        if alias is not None:
            return node("column", expr, leaf("alias", alias.text))
        return node("column", expr)

    # ----- FROM ----------------------------------------------------------------

    def from_clause(self):
        items = [self.table_ref()]
        while True:
            if self.accept_op(","):
                items.append(self.table_ref())
                continue
            join_type = self.join_type()
            if join_type is None:
                break
            item = self.table_ref()
            self.expect_word("ON")
            item.append(leaf("join_type", join_type))
            item.append(self.condition())
            items.append(item)
        return node("from", *items)

    def join_type(self):
        if self.accept_word("JOIN"):
            return "INNER"
        if self.is_word(*JOIN_TYPES):
            word = self.advance().upper
            if word != "INNER":
                self.accept_word("OUTER")
            self.expect_word("JOIN")
            return JOIN_TYPES[word]
        return None

    def table_ref(self):
        if self.is_op("("):
            self.enter()
            self.advance()
            source = self.request()
            self.expect_op(")")
            self.leave()
        else:
            parts = self.name_parts()
            source = leaf("source_table", ".".join(p.value for p in parts))
        item = node("table_expr", source)
        alias = self.alias()
        if alias is not None:
            item.append(leaf("alias", alias.text))
        return item

    # ----- clauses -------------------------------------------------------------

    def order_by(self, kind="order by"):
        self.expect_word("ORDER")
        self.expect_word("BY")
        items = [self.order_item()]
        while self.accept_op(","):
            items.append(self.order_item())
        return node(kind, *items)

    def order_item(self):
        expr = self.expression()
        direction = self.accept_word("ASC", "DESC")
        if direction is not None:
            return node("order_item", expr, leaf("order_dir", direction.upper))
        return node("order_item", expr)

    def expression_list(self):
        items = [self.expression()]
        while self.accept_op(","):
            items.append(self.expression())
        return items

    def with_clause(self):
        self.expect_word("WITH")
        items = [self.cte()]
        while self.accept_op(","):
            items.append(self.cte())
        return node("with", *items)

    def cte(self):
        if not self.is_name():
            raise self.error("имя подзапроса WITH")
        name = self.advance()
        columns = []
        if self.accept_op("("):
            columns = self.identifier_list("cte_column")
            self.expect_op(")")
        header = [leaf("cte_header"), [leaf("alias", name.text), node("cte_columns", *columns)]]
        self.expect_word("AS")
        self.expect_op("(")
        self.enter()
        body = self.request()
        self.leave()
        self.expect_op(")")
        items = [header, body]
        if self.is_word("CYCLE"):
            items.append(self.cycle())
        return [leaf("cte_request"), items]

    def identifier_list(self, kind):
        result = []
        while True:
            if not self.is_name():
                raise self.error("имя колонки")
            result.append(node(kind, leaf("identifier", self.advance().text)))
            if not self.accept_op(","):
                return result

    def cycle(self):
        self.expect_word("CYCLE")
        columns = node("cycle_columns", *self.identifier_list("cycle_column"))
        self.expect_word("SET")
        if not self.is_name():
            raise self.error("имя колонки признака цикла")
        marker_name = self.advance().text
        self.expect_word("TO")
        marker = self.cycle_value()
        self.expect_word("DEFAULT")
        default = self.cycle_value()
        return [leaf("with_cycle"), [columns, leaf("cycle_marker_name", marker_name),
                                     leaf("cycle_marker", marker),
                                     leaf("cycle_marker_default", default)]]

    def cycle_value(self):
        if self.tok.type in (STRING, NUMBER):
            return self.advance().text
        raise self.error("строка или число")

    # ----- conditions ------------------------------------------------------------

    def condition(self):
        """A whole condition: its top run is a "boolean_expr"."""
        result = self.or_run()
        if isinstance(result, list) and kind_of(result) == "boolean_node":
            rename(result, "boolean_expr")
        return result

    def or_run(self):
        items = [self.and_run()]
        while self.is_word(*OR_WORDS):
            items.append(leaf("op_bool", OR_WORDS[self.advance().upper]))
            items.append(self.and_run())
        return items[0] if len(items) == 1 else group("boolean_node", items)

    def and_run(self):
        items = [self.not_term()]
        while self.is_word(*AND_WORDS):
            items.append(leaf("op_bool", AND_WORDS[self.advance().upper]))
            items.append(self.not_term())
        return items[0] if len(items) == 1 else group("boolean_node", items)

    def not_term(self):
        if self.is_word(*NOT_WORDS):
            if self.is_word("EXISTS", token=self.peek()):
                self.advance()
                self.advance()
                return node("not exists", self.subquery())
            word = self.advance()
            self.enter()
            operand = self.not_term()
            self.leave()
            return _negated(word, operand)
        return self.boolean_primary()

    def boolean_primary(self):
        if self.accept_word("EXISTS"):
            return node("exists", self.subquery())
        if self.is_word("REGEXP_LIKE") and self.is_op("(", self.peek()):
            return self.regexp_like()
        if self.is_op("(") and not self.is_word("SELECT", "WITH", token=self.peek()):
            try:
                return self.attempt("paren_condition", self.paren_condition)
            except ParseError as first:
                try:
                    return self.predicate()
                except ParseError as second:
                    raise _further(first, second)
        return self.predicate()

    def paren_condition(self):
        self.enter()
        self.expect_op("(")
        result = self.or_run()
        self.expect_op(")")
        self.leave()
        # "(a + b) * 2 > 1" starts like a parenthesised condition but is not one
        if self.tok.type == OP and self.tok.value not in (")", ",", ";"):
            raise self.error("условие")
        if self.is_word("IS", "IN", "LIKE", "BETWEEN", *NOT_WORDS) or \
                self.code_comparison(peek_only=True):
            raise self.error("условие")
        return result

    def predicate(self):
        left = self.expression(allow_tuple=True)
        if kind_of(left) == "tuple":
            if not (self.is_word("IN") or (self.is_word(*NOT_WORDS)
                                           and self.is_word("IN", token=self.peek()))):
                raise self.error('"IN"')
        if self.tok.type == OP and self.tok.value in COMPARISONS:
            op = COMPARISONS[self.advance().value]
            right = self.expression()
            return [leaf("comparison"), [left, leaf("op_compare", op), right]]
        if self.accept_word("IS"):
            negate = self.accept_word(*NOT_WORDS)
            self.expect_word("NULL")
            return _negated(negate, node("is null", left))
        negate = self.accept_word(*NOT_WORDS)
        if self.accept_word("BETWEEN"):
            low = self.expression()
            self.expect_word(*AND_WORDS)
            high = self.expression()
            return _negated(negate, node("between", left, low, high))
        if self.accept_word("IN"):
            return _negated(negate, self.in_predicate(left))
        if self.accept_word("LIKE"):
            items = [left, self.expression()]
            if self.accept_word("ESCAPE"):
                if self.tok.type != STRING:
                    raise self.error("строка")
                items.append(leaf("like_escape", self.advance().value))
            return _negated(negate, [leaf("like"), items])
        if negate is not None:
            raise self.error('"BETWEEN", "IN" или "LIKE"')
        kind = self.code_comparison()
        if kind is not None:
            return node(kind, left, self.expression())
        raise self.error("операция сравнения")

    def in_predicate(self, left):
        self.expect_op("(")
        if self.is_word("SELECT", "WITH") or (self.is_op("(") and self.is_word(
                "SELECT", "WITH", token=self.peek()) and self._query_in_parens()):
            self.enter()
            select = self.request()
            self.leave()
            self.expect_op(")")
            return node("in_select", left, select)
        if kind_of(left) == "tuple":
            raise self.error("подзапрос")
        values = self.expression_list()
        self.expect_op(")")
        return node("in tuple", left, node("tuple", *values))

    def code_comparison(self, peek_only=False):
        if self.tok.upper not in _CODE_COMPARISON_STARTS:
            return None
        for words, kind in CODE_COMPARISONS:
            tokens = [self.peek(k) for k in range(len(words))]
            if all(t.type == WORD and t.upper == w for t, w in zip(tokens, words)):
                if not peek_only:
                    for _ in words:
                        self.advance()
                return kind
        return None

    def regexp_like(self):
        self.advance()
        self.expect_op("(")
        self.enter()
        items = [self.expression()]
        self.expect_op(",")
        items.append(self.expression())
        if self.accept_op(","):
            if self.tok.type != STRING:
                raise self.error("строка с флагами")
            flags = self.advance().value
            if flags:
                items.append(leaf("regexp_match_params", flags))
        self.expect_op(")")
        self.leave()
        return [leaf("regexp_match"), items]

    def subquery(self):
        self.expect_op("(")
        self.enter()
        result = self.request()
        self.leave()
        self.expect_op(")")
        return result

    # ----- expressions -------------------------------------------------------------

    def expression(self, allow_tuple=False):
        """A whole value expression: its top arithmetic run is an "arithmetic_expr"."""
        self.enter()
        result = self.additive(allow_tuple)
        self.leave()
        if isinstance(result, list) and kind_of(result) == "arithmetic_node":
            rename(result, "arithmetic_expr")
        return result

    # additive, concat and term return their operand at once when no operator of theirs
    # follows (most operands): no list is made for them.

    def additive(self, allow_tuple=False):
        first = self.concat(allow_tuple=allow_tuple)
        tok = self.tok
        if not (tok.type == OP and tok.value in ("+", "-")):
            return first
        if isinstance(first, list) and kind_of(first) == "tuple":
            return first
        items = [first]
        while self.tok.type == OP and self.tok.value in ("+", "-"):
            op = self.advance().value
            items.append(leaf("op_arithm", op))
            items.append(self.concat(after=op))
        return items[0] if len(items) == 1 else group("arithmetic_node", items)

    def concat(self, after=None, allow_tuple=False):
        first = self.term(after, allow_tuple)
        tok = self.tok
        if not (tok.type == OP and tok.value == "||"):
            return first
        if isinstance(first, list) and kind_of(first) == "tuple":
            return first
        items = [first]
        while self.is_op("||"):
            self.advance()
            items.append(leaf("op_arithm", "||"))
            items.append(self.term("||"))
        return items[0] if len(items) == 1 else group("arithmetic_node", items)

    def term(self, after=None, allow_tuple=False):
        first = self.unary(after, allow_tuple)
        tok = self.tok
        if not (tok.type == OP and tok.value in ("*", "/")):
            return first
        if isinstance(first, list) and kind_of(first) == "tuple":
            return first
        items = [first]
        while self.tok.type == OP and self.tok.value in ("*", "/"):
            op = self.advance().value
            items.append(leaf("op_arithm", op))
            items.append(self.unary(op))
        return items[0] if len(items) == 1 else group("arithmetic_node", items)

    def unary(self, after=None, allow_tuple=False):
        if self.accept_op("+"):
            self.enter()
            operand = self.unary(after)
            self.leave()
            return operand
        if self.is_op("-"):
            self.advance()
            # "-5" is a negative number, except right after a "-" (a--5 would be a comment)
            if self.tok.type == NUMBER and after != "-":
                return leaf("value", "-" + self.advance().value, type="number")
            self.enter()
            operand = self.unary("-")
            self.leave()
            return group("arithmetic_node", [leaf("op_arithm", "-"), operand])
        return self.primary(allow_tuple)

    def primary(self, allow_tuple=False):
        token = self.tok
        if token.type == NUMBER:
            self.advance()
            return leaf("value", token.value, type="number")
        if token.type == STRING:
            self.advance()
            return leaf("value", token.value, type="string")
        if token.type == PARAM:
            self.advance()
            return leaf("param", token.value)
        if token.type == NATIVE:
            self.advance()
            return leaf("q_native_name", token.value)
        if token.type == OP and token.value == "(":
            return self.parenthesised(allow_tuple)
        if token.type == WORD:
            word = token.upper
            if word == "NULL":
                self.advance()
                return leaf("value", "NULL")
            if word in ("TRUE", "FALSE"):
                self.advance()
                return leaf("value", word, type="boolean")
            if word == "CASE":
                return self.case()
            following = self.peek()
            if following.type == STRING and word in ("DATE", "TIME", "TIMESTAMP", "DATETIME", "CODE"):
                return self.typed_literal()
            if word in ROWS_COUNT_WORDS and self.is_op("(", following) and \
                    self.is_op("*", self.peek(2)) and self.is_op(")", self.peek(3)):
                return self.rows_count()
            if word == "EXTRACT" and self.is_op("(", following):
                return self.extract()
        if self.is_name():
            parts = self.name_parts()
            if self.is_op("("):
                return self.function(parts)
            return leaf("qname", ".".join(p.text for p in parts))
        raise self.error("выражение")

    def parenthesised(self, allow_tuple):
        self.enter()
        self.advance()
        if self.is_word("SELECT", "WITH") or (self.is_op("(") and self.is_word(
                "SELECT", "WITH", token=self.peek()) and self._query_in_parens()):
            select = self.request()
            self.expect_op(")")
            self.leave()
            return node("scalar", select)
        items = self.expression_list()
        self.expect_op(")")
        self.leave()
        if len(items) > 1:
            if not allow_tuple:
                raise self.error('"IN" после списка выражений', self.tokens[self.i - 1])
            return node("tuple", *items)
        return node("func_with_args", node("tuple", items[0]))

    def _query_in_parens(self):
        """After "(" "(" SELECT: true when the inner parentheses hold a query whose
        end is followed by a set operation or the end of the outer parentheses,
        i.e. the whole content is a query."""
        start = self.i
        try:
            self.attempt("query_paren", self.request)
            return self.is_op(")")
        except ParseError:
            return False
        finally:
            self.i = start

    def typed_literal(self):
        word = self.advance().upper
        token = self.advance()
        text = token.value.strip()
        if word == "CODE":
            if not _HEX.match(text):
                raise ParseError('Неверный код "%s" в позиции %d: ожидались шестнадцатеричные цифры'
                                 % (token.value, token.pos + 1), token.pos)
            return leaf("value", text.upper(), type="code")
        if word == "DATE":
            return leaf("value", text, type="date", **_date_parts(text, token))
        if word == "TIME":
            return leaf("value", text, type="time", **_time_parts(text, token))
        date_text, _, time_text = text.replace("T", " ").partition(" ")
        parts = _date_parts(date_text, token)
        parts.update(_time_parts(time_text.strip() or "00:00:00", token))
        return leaf("value", text, type="datetime", **parts)

    def rows_count(self):
        name = self.advance()
        for _ in range(3):
            self.advance()
        children = [leaf("identifier", name.text)]
        over = self.over()
        if over is not None:
            children.append(over)
        return node("func_rows_count", *children)

    def extract(self):
        self.advance()
        self.expect_op("(")
        self.enter()
        if self.tok.type != WORD:
            raise self.error("часть даты")
        field = self.advance().text.upper()
        self.expect_word("FROM")
        expr = self.expression()
        self.expect_op(")")
        self.leave()
        return node("expr_extract", leaf("extract_field", field), expr)

    def function(self, parts):
        name = leaf("identifier", ".".join(p.text for p in parts))
        self.expect_op("(")
        self.enter()
        specifier = None
        if self.is_word("DISTINCT") or self.specifier_here("УНИКАЛЬНЫЙ"):
            specifier = leaf("specifier_distinct", self.advance().text)
        elif self.is_word("ALL") or self.specifier_here("ВСЕ"):
            specifier = leaf("specifier_all", self.advance().text)
        args = []
        if specifier is not None or not self.is_op(")"):
            args = self.expression_list()
        self.expect_op(")")
        self.leave()
        over = self.over()
        if not args and over is None:
            return node("func_no_args", name)
        # A function without arguments but with OVER keeps its OVER clause this way.
        children = [name]
        if specifier is not None:
            children.append(specifier)
        children.append(node("tuple", *args))
        if over is not None:
            children.append(over)
        return node("func_with_args", *children)

    def over(self):
        if not (self.is_word("OVER") and self.is_op("(", self.peek())):
            return None
        self.advance()
        self.advance()
        self.enter()
        children = []
        if self.accept_word("PARTITION"):
            self.expect_word("BY")
            children.append(node("tuple", *self.expression_list()))
        if self.is_word("ORDER"):
            children.append(self.order_by(kind="sort_tuple"))
        self.expect_op(")")
        self.leave()
        return node("over", *children)

    def case(self):
        self.advance()
        self.enter()
        operand = None
        if not self.is_word("WHEN"):
            operand = self.expression()
        branches = []
        while self.accept_word("WHEN"):
            if operand is None:
                when = self.condition()
            else:
                when = self.expression()
            self.expect_word("THEN")
            then = self.expression()
            kind = "when_then_search" if operand is None else "when_then_simple"
            branches.append(node(kind, when, then))
        if not branches:
            raise self.error('"WHEN"')
        if self.accept_word("ELSE"):
            branches.append(self.expression())
        self.expect_word("END")
        self.leave()
        if operand is None:
            return node("case_search", *branches)
        return node("case_simple", operand, *branches)


def _negated(not_token, operand):
    """NOT operand as a node of its own. The compiler sets (not toggles) the negation
    of what a node yields, so NOT of a NOT node joins its NOT items: the items are
    then toggled in one node and NOT NOT x gives x."""
    if not_token is None:
        return operand
    if kind_of(operand) == "not exists":
        # NOT NOT EXISTS: the two negations cancel; a NOT node around "not exists"
        # would set its negation again instead of clearing it.
        return rename(operand, "exists")
    op = leaf("op_bool", not_token.upper)
    if _is_not_node(operand):
        return group("boolean_node", [op] + operand[1])
    return group("boolean_node", [op, operand])


def _is_not_node(result):
    if not (isinstance(result, list) and kind_of(result) in ("boolean_node", "boolean_expr")):
        return False
    first = result[1][0]
    return isinstance(first, dict) and first["kind"] == "op_bool" and first["cnt"] in NOT_WORDS


def _further(first, second):
    """Of two failed alternatives, the error found further in the text."""
    if (second.pos or 0) >= (first.pos or 0):
        return second
    return first


def _date_parts(text, token):
    match = _DATE_ISO.match(text)
    if match:
        year, month, day = match.groups()
    else:
        match = _DATE_DOTS.match(text)
        if not match:
            raise ParseError('Неверная дата "%s" в позиции %d: ожидалось ГГГГ-ММ-ДД или ДД.ММ.ГГГГ'
                             % (token.value, token.pos + 1), token.pos)
        day, month, year = match.groups()
    return {"day": int(day), "month": int(month), "year": int(year)}


def _time_parts(text, token):
    match = _TIME.match(text)
    if not match:
        raise ParseError('Неверное время "%s" в позиции %d: ожидалось ЧЧ:ММ или ЧЧ:ММ:СС'
                         % (token.value, token.pos + 1), token.pos)
    hh, mm, ss = match.groups()
    return {"hh": int(hh), "mm": int(mm), "ss": int(ss or 0)}


def _run_parser(text, rule):
    # The nesting cap keeps a parse within a few hundred frames, well inside the
    # interpreter's default recursion limit, so the limit (shared by every thread) is
    # never changed here. A caller that is itself deep may still meet RecursionError.
    try:
        parser = Parser(text)
        result = rule(parser)
        parser.finish()
        return result
    except ParseError:
        raise
    except RecursionError:
        raise ParseError("Слишком глубокая вложенность в тексте запроса") from None
    except Exception as exc:  # a fault of the grammar itself: keep a message
        raise ParseError("Внутренняя ошибка разбора: %s: %s" % (type(exc).__name__, exc)) from exc


def ParseRootRequest(text):
    """A whole request: a "select" or "united_selects" node."""
    return _run_parser(text, Parser.request)


def _expression_or_condition(parser):
    start = parser.i
    try:
        result = parser.attempt("expression", parser.expression)
        if parser.tok.type == END or parser.is_op(";"):
            return result
        raise parser.error("конец выражения")
    except ParseError as first:
        parser.i = start
        parser.depth = 0
        try:
            return parser.condition()
        except ParseError as second:
            raise _further(first, second)


def ParseExpression(text):
    """One expression: a value expression, or a condition when the text is one."""
    return _run_parser(text, _expression_or_condition)
