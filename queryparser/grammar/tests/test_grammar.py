import random
import sys
import threading
import unittest
from unittest import mock

import qvr5_parser
from qvr5_parser import ParseError, ParseExpression, ParseRootRequest, lexer

from .shapes import check_shape, view


def expr(text):
    result = ParseExpression(text)
    check_shape(result)
    return view(result)


def request(text):
    result = ParseRootRequest(text)
    check_shape(result)
    return result


def where_of(text):
    """View of the condition of SELECT 1 FROM t WHERE <text>."""
    result = request("SELECT 1 FROM t WHERE " + text)
    where = [child for child in result[1:] if isinstance(child, list) and child[0]["kind"] == "where"]
    return view(where[0][1])


class StatementShapes(unittest.TestCase):
    def test_select_clauses_in_order(self):
        result = request("select distinct /*+ FIRST_ROWS */ a.x, b "
                         "from T a where a.x > 1 group by a.x, b having count(*) > 1 order by 1 desc")
        self.assertEqual(view(result),
                         "select(specifier_distinct:distinct, comment_block:FIRST_ROWS, "
                         "columns(column(qname:a.x), column(qname:b)), "
                         "from(table_expr(source_table:T, alias:a)), "
                         "where(comparison([qname:a.x, op_compare:>, value:1])), "
                         "group by(tuple(qname:a.x, qname:b), having(comparison("
                         "[func_rows_count(identifier:count), op_compare:>, value:1]))), "
                         "order by(order_item(value:1, order_dir:DESC)))")
        self.assertEqual(result[3][1][1], {"kind": "qname", "cnt": "a.x"})

    def test_specifiers_hints_and_having_without_group_by(self):
        cases = [
            ("SELECT ALL a FROM t", "specifier_all:ALL"),
            ("SELECT ВСЕ a FROM t", "specifier_all:ВСЕ"),
            ("SELECT УНИКАЛЬНЫЙ a FROM t", "specifier_distinct:УНИКАЛЬНЫЙ"),
            ("SELECT --+ line hint\n a FROM t", "comment_line:line hint"),
            ("SELECT /*+INDEX(t)*/ a FROM t", "comment_block:INDEX(t)"),
            ("SELECT COUNT(*) FROM t HAVING COUNT(*) > 1",
             "group by(having(comparison([func_rows_count(identifier:COUNT), op_compare:>, value:1])))"),
        ]
        for text, part in cases:
            with self.subTest(text=text):
                self.assertIn(part, view(request(text)))
        # Without a following expression the Russian word is a column name.
        self.assertEqual(view(request("SELECT ВСЕ FROM t")[1]), "columns(column(qname:ВСЕ))")
        # A comment elsewhere, or one not opening with "+", is not a hint.
        self.assertNotIn("comment", view(request("SELECT a /*+ x */ FROM t --+ y")))
        for text in ("SELECT /* note */ a FROM t", "SELECT /* +x */ a FROM t", "SELECT /*+ */ a FROM t"):
            with self.subTest(text=text):
                self.assertNotIn("comment", view(request(text)))

    def test_set_operations(self):
        cases = [("UNION", "UNION"), ("union all", "UNION ALL"), ("EXCEPT", "EXCEPT"),
                 ("MINUS", "MINUS"), ("intersect", "INTERSECT")]
        for word, cnt in cases:
            with self.subTest(word=word):
                result = request("SELECT a FROM t %s SELECT b FROM u ORDER BY 1" % word)
                self.assertEqual(result[0], {"kind": "united_selects"})
                self.assertEqual(len(result), 3)
                self.assertEqual(result[1][1], {"kind": "op_union", "cnt": cnt})
                self.assertEqual(result[1][0][0], {"kind": "select"})
                self.assertEqual(result[2][0], {"kind": "order by"})
        nested = request("SELECT a FROM t UNION (SELECT b FROM u UNION ALL SELECT c FROM v)")
        self.assertEqual(nested[1][2][0], {"kind": "united_selects"})

    def test_with_and_cycle(self):
        result = request("WITH r (id, up) AS (SELECT id, up FROM t UNION ALL SELECT t.id, t.up "
                         "FROM t JOIN r ON t.up = r.id) CYCLE id SET is_cycle TO 'Y' DEFAULT 'N' "
                         "SELECT * FROM r")
        self.assertEqual(result[0], {"kind": "select"})
        with_node = result[1]
        self.assertEqual(with_node[0], {"kind": "with"})
        cte = with_node[1]
        self.assertEqual(cte[0], {"kind": "cte_request"})
        header, body, cycle = cte[1]
        self.assertEqual(view(header), "cte_header([alias:r, cte_columns(cte_column(identifier:id), "
                                       "cte_column(identifier:up))])")
        self.assertEqual(body[0], {"kind": "united_selects"})
        self.assertEqual(view(cycle), "with_cycle([cycle_columns(cycle_column(identifier:id)), "
                                      "cycle_marker_name:is_cycle, cycle_marker:'Y', "
                                      "cycle_marker_default:'N'])")
        union = request("WITH q AS (SELECT 1 FROM t) SELECT * FROM q UNION SELECT * FROM q ORDER BY 1")
        self.assertEqual([part[0]["kind"] for part in union[2:]], ["with", "order by"])
        self.assertEqual(view(request("WITH q AS (SELECT 1 FROM t) SELECT * FROM q")[1][1][1][0]),
                         "cte_header([alias:q, cte_columns()])")

    def test_from_items_and_joins(self):
        result = request('SELECT * FROM "My Table" "Т1", s."T2" x LEFT OUTER JOIN U u ON u.id = x.id '
                         'FULL JOIN V ON 1 = 1 JOIN W w ON w.a = u.a RIGHT JOIN (SELECT 1 FROM z) q ON 1 = 1 '
                         'INNER JOIN Y AS y ON y.a = 1')
        items = result[2][1:]
        self.assertEqual(view(items[0]), 'table_expr(source_table:My Table, alias:"Т1")')
        self.assertEqual(view(items[1]), "table_expr(source_table:s.T2, alias:x)")
        joins = [[child["cnt"] for child in item[1:] if isinstance(child, dict)
                  and child["kind"] == "join_type"] for item in items[2:]]
        self.assertEqual(joins, [["LEFT"], ["FULLOUTER"], ["INNER"], ["RIGHT"], ["INNER"]])
        self.assertEqual(view(items[2]), "table_expr(source_table:U, alias:u, join_type:LEFT, "
                                         "comparison([qname:u.id, op_compare:=, qname:x.id]))")
        self.assertEqual(items[5][1][0], {"kind": "select"})

    def test_columns(self):
        result = request('SELECT *, a.*, "Al".*, x AS "Имя поля", y z, `a.NATIVE` FROM t')
        self.assertEqual(view(result[1]),
                         'columns(column(qname:*), column(qname:a.*), column(qname:"Al".*), '
                         'column(qname:x, alias:"Имя поля"), column(qname:y, alias:z), '
                         'column(q_native_name:a.NATIVE))')


class ExpressionShapes(unittest.TestCase):
    def test_arithmetic_precedence(self):
        cases = {
            "a*(b+c)": "arithmetic_expr([qname:a, op_arithm:*, func_with_args(tuple("
                       "arithmetic_expr([qname:b, op_arithm:+, qname:c])))])",
            "(a+b)*c": "arithmetic_expr([func_with_args(tuple(arithmetic_expr("
                       "[qname:a, op_arithm:+, qname:b]))), op_arithm:*, qname:c])",
            "(a-b)/c": "arithmetic_expr([func_with_args(tuple(arithmetic_expr("
                       "[qname:a, op_arithm:-, qname:b]))), op_arithm:/, qname:c])",
            "a+b*c-d": "arithmetic_expr([qname:a, op_arithm:+, arithmetic_node("
                       "[qname:b, op_arithm:*, qname:c]), op_arithm:-, qname:d])",
            "a-b-c": "arithmetic_expr([qname:a, op_arithm:-, qname:b, op_arithm:-, qname:c])",
            "a||b+c": "arithmetic_expr([arithmetic_node([qname:a, op_arithm:||, qname:b]), "
                      "op_arithm:+, qname:c])",
            "a||b*c": "arithmetic_expr([qname:a, op_arithm:||, arithmetic_node("
                      "[qname:b, op_arithm:*, qname:c])])",
            "-a*b": "arithmetic_expr([arithmetic_node([op_arithm:-, qname:a]), op_arithm:*, qname:b])",
            "-5": "value:-5",
            "a - -5": "arithmetic_expr([qname:a, op_arithm:-, arithmetic_node([op_arithm:-, value:5])])",
            "a * -5": "arithmetic_expr([qname:a, op_arithm:*, value:-5])",
            "+a": "qname:a",
            "(a)": "func_with_args(tuple(qname:a))",
        }
        for text, expected in cases.items():
            with self.subTest(text=text):
                self.assertEqual(expr(text), expected)

    def test_values(self):
        self.assertEqual(ParseExpression("42"), {"kind": "value", "cnt": "42", "type": "number"})
        self.assertEqual(ParseExpression("4.5")["cnt"], "4.5")
        self.assertEqual(ParseExpression("'it''s'"), {"kind": "value", "cnt": "it's", "type": "string"})
        self.assertEqual(ParseExpression("''"), {"kind": "value", "cnt": "", "type": "string"})
        self.assertEqual(ParseExpression("NULL"), {"kind": "value", "cnt": "NULL"})
        self.assertEqual(ParseExpression("true"), {"kind": "value", "cnt": "TRUE", "type": "boolean"})
        self.assertEqual(ParseExpression("CODE '0a1b'"), {"kind": "value", "cnt": "0A1B", "type": "code"})
        self.assertEqual(ParseExpression(":Param1"), {"kind": "param", "cnt": "Param1"})
        date = ParseExpression("DATE '1872-01-01'")
        self.assertEqual((date["type"], date["day"], date["month"], date["year"]),
                         ("date", "1", "1", "1872"))
        self.assertEqual(ParseExpression("date '31.12.2020'")["year"], "2020")
        time = ParseExpression("TIME '10:30'")
        self.assertEqual((time["type"], time["hh"], time["mm"], time["ss"]), ("time", "10", "30", "0"))
        stamp = ParseExpression("TIMESTAMP '2020-02-30T23:59:58'")
        self.assertEqual([stamp[k] for k in ("type", "year", "month", "day", "hh", "mm", "ss")],
                         ["datetime", "2020", "2", "30", "23", "59", "58"])
        # DATE without a literal is a name
        self.assertEqual(ParseExpression("Date"), {"kind": "qname", "cnt": "Date"})

    def test_functions(self):
        cases = {
            "now()": "func_no_args(identifier:now)",
            "pkg.f(a, 1)": "func_with_args(identifier:pkg.f, tuple(qname:a, value:1))",
            "SUM(DISTINCT a.y)": "func_with_args(identifier:SUM, specifier_distinct:DISTINCT, "
                                 "tuple(qname:a.y))",
            "SUM(УНИКАЛЬНЫЙ a.y)": "func_with_args(identifier:SUM, specifier_distinct:УНИКАЛЬНЫЙ, "
                                   "tuple(qname:a.y))",
            "MAX(ВСЕ a)": "func_with_args(identifier:MAX, specifier_all:ВСЕ, tuple(qname:a))",
            "MAX(ВСЕГО)": "func_with_args(identifier:MAX, tuple(qname:ВСЕГО))",
            "КОЛИЧЕСТВО(*)": "func_rows_count(identifier:КОЛИЧЕСТВО)",
            "count(*) over (partition by a order by b desc)":
                "func_rows_count(identifier:count, over(tuple(qname:a), "
                "sort_tuple(order_item(qname:b, order_dir:DESC))))",
            "row_number() over (order by b)":
                "func_with_args(identifier:row_number, tuple(), over(sort_tuple(order_item(qname:b))))",
            "sum(x) over ()": "func_with_args(identifier:sum, tuple(qname:x), over())",
            "EXTRACT(year FROM d)": "expr_extract(extract_field:YEAR, qname:d)",
            "CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END":
                "case_simple(qname:x, when_then_simple(value:1, value:a), "
                "when_then_simple(value:2, value:b), value:c)",
            "CASE WHEN x > 1 AND y = 2 THEN 1 END":
                "case_search(when_then_search(boolean_expr([comparison([qname:x, op_compare:>, value:1]), "
                "op_bool:AND, comparison([qname:y, op_compare:=, value:2])]), value:1))",
            "(SELECT max(b) FROM u)": "scalar(select(columns(column(func_with_args(identifier:max, "
                                      "tuple(qname:b)))), from(table_expr(source_table:u))))",
        }
        for text, expected in cases.items():
            with self.subTest(text=text):
                self.assertEqual(expr(text), expected)


class ConditionShapes(unittest.TestCase):
    def test_boolean_precedence(self):
        cases = {
            "a = 1 OR b = 1 AND c = 1":
                "boolean_expr([comparison([qname:a, op_compare:=, value:1]), op_bool:OR, "
                "boolean_node([comparison([qname:b, op_compare:=, value:1]), op_bool:AND, "
                "comparison([qname:c, op_compare:=, value:1])])])",
            "a = 1 AND NOT b = 1":
                "boolean_expr([comparison([qname:a, op_compare:=, value:1]), op_bool:AND, "
                "boolean_node([op_bool:NOT, comparison([qname:b, op_compare:=, value:1])])])",
            "NOT a = 1 AND b = 1":
                "boolean_expr([boolean_node([op_bool:NOT, comparison([qname:a, op_compare:=, value:1])]), "
                "op_bool:AND, comparison([qname:b, op_compare:=, value:1])])",
            "(a = 1 OR b = 1) AND c = 1":
                "boolean_expr([boolean_node([comparison([qname:a, op_compare:=, value:1]), op_bool:OR, "
                "comparison([qname:b, op_compare:=, value:1])]), op_bool:AND, "
                "comparison([qname:c, op_compare:=, value:1])])",
            "((a = 1))": "comparison([qname:a, op_compare:=, value:1])",
            "(a + 1) * 2 > b": "comparison([arithmetic_expr([func_with_args(tuple(arithmetic_expr("
                               "[qname:a, op_arithm:+, value:1]))), op_arithm:*, value:2]), "
                               "op_compare:>, qname:b])",
            "(a) = 1": "comparison([func_with_args(tuple(qname:a)), op_compare:=, value:1])",
            "a = 1 И НЕ b = 1 ИЛИ c = 1":
                "boolean_expr([boolean_node([comparison([qname:a, op_compare:=, value:1]), op_bool:И, "
                "boolean_node([op_bool:НЕ, comparison([qname:b, op_compare:=, value:1])])]), op_bool:ИЛИ, "
                "comparison([qname:c, op_compare:=, value:1])])",
        }
        for text, expected in cases.items():
            with self.subTest(text=text):
                self.assertEqual(where_of(text), expected)

    def test_predicates(self):
        cases = {
            "a != 1": "comparison([qname:a, op_compare:<>, value:1])",
            "a ^= 1": "comparison([qname:a, op_compare:<>, value:1])",
            "a >= (SELECT 1 FROM u)": "comparison([qname:a, op_compare:>=, scalar(select("
                                      "columns(column(value:1)), from(table_expr(source_table:u))))])",
            "a BETWEEN 1 AND 2": "between(qname:a, value:1, value:2)",
            "a NOT BETWEEN 1 AND 2": "boolean_expr([op_bool:NOT, between(qname:a, value:1, value:2)])",
            "a IN (1, 2)": "in tuple(qname:a, tuple(value:1, value:2))",
            "a NOT IN ('x')": "boolean_expr([op_bool:NOT, in tuple(qname:a, tuple(value:x))])",
            "a IN (SELECT b FROM u)": "in_select(qname:a, select(columns(column(qname:b)), "
                                      "from(table_expr(source_table:u))))",
            "a IN ((SELECT b FROM u), 2)": "in tuple(qname:a, tuple(scalar(select(columns(column("
                                           "qname:b)), from(table_expr(source_table:u)))), value:2))",
            "a IN ((SELECT b FROM u) UNION SELECT 2)": "in_select(qname:a, united_selects([select("
                                                       "columns(column(qname:b)), from(table_expr("
                                                       "source_table:u))), op_union:UNION, select("
                                                       "columns(column(value:2)))]))",
            "(a, b) IN (SELECT b, c FROM u)": "in_select(tuple(qname:a, qname:b), select(columns("
                                              "column(qname:b), column(qname:c)), "
                                              "from(table_expr(source_table:u))))",
            "EXISTS (SELECT 1 FROM u)": "exists(select(columns(column(value:1)), "
                                        "from(table_expr(source_table:u))))",
            "NOT EXISTS (SELECT 1 FROM u)": "not exists(select(columns(column(value:1)), "
                                            "from(table_expr(source_table:u))))",
            "a LIKE 'x!%' ESCAPE '!'": "like([qname:a, value:x!%, like_escape:!])",
            "a NOT LIKE 'x%'": "boolean_expr([op_bool:NOT, like([qname:a, value:x%])])",
            "REGEXP_LIKE(a, '^x', 'im')": "regexp_match([qname:a, value:^x, regexp_match_params:im])",
            "REGEXP_LIKE(a, '^x')": "regexp_match([qname:a, value:^x])",
            "a IS NULL": "is null(qname:a)",
            "a IS NOT NULL": "boolean_expr([op_bool:NOT, is null(qname:a)])",
            "a.code ПОДЧИНЕНО НЕПОСРЕДСТВЕННО CODE '01'": "code_vassal(qname:a.code, value:01)",
            "a.code ПОДЧИНЕНО НЕПОСРЕДСТВЕННО ИЛИ РАВНО CODE '01'": "root_vassal(qname:a.code, value:01)",
            "a.code ЛИСТ :c": "code_leaf(qname:a.code, param:c)",
            "a.code лист или равно :c": "root_leaf(qname:a.code, param:c)",
            "a.code ПОДЧИНЕНО :c": "code_all(qname:a.code, param:c)",
            "a.code ПОДЧИНЕНО ИЛИ РАВНО :c": "root_all(qname:a.code, param:c)",
            "a.code root_all :c OR b = 1": "boolean_expr([root_all(qname:a.code, param:c), op_bool:OR, "
                                           "comparison([qname:b, op_compare:=, value:1])])",
        }
        for text, expected in cases.items():
            with self.subTest(text=text):
                self.assertEqual(where_of(text), expected)

    def test_not_of_a_negated_operand_toggles_in_one_node(self):
        # The compiler sets the negation of what a node yields: nested NOT nodes would
        # lose one NOT, so consecutive NOTs share one node.
        cases = {
            "NOT NOT a = 1": "boolean_expr([op_bool:NOT, op_bool:NOT, comparison("
                             "[qname:a, op_compare:=, value:1])])",
            "NOT a IS NOT NULL": "boolean_expr([op_bool:NOT, op_bool:NOT, is null(qname:a)])",
            "NOT NOT EXISTS (SELECT 1 FROM u)": "exists(select(columns(column(value:1)), "
                                                "from(table_expr(source_table:u))))",
            "НЕ (НЕ (a = 1 И b = 1))": "boolean_expr([op_bool:НЕ, op_bool:НЕ, boolean_node(["
                                       "comparison([qname:a, op_compare:=, value:1]), op_bool:И, "
                                       "comparison([qname:b, op_compare:=, value:1])])])",
            "NOT (a = 1 OR b = 1)": "boolean_expr([op_bool:NOT, boolean_node([comparison("
                                    "[qname:a, op_compare:=, value:1]), op_bool:OR, comparison("
                                    "[qname:b, op_compare:=, value:1])])])",
        }
        for text, expected in cases.items():
            with self.subTest(text=text):
                self.assertEqual(where_of(text), expected)

    def test_parse_expression_takes_conditions_too(self):
        self.assertEqual(expr("a = 1 AND b < 2"),
                         "boolean_expr([comparison([qname:a, op_compare:=, value:1]), op_bool:AND, "
                         "comparison([qname:b, op_compare:<, value:2])])")
        self.assertEqual(expr("a + 1;"), "arithmetic_expr([qname:a, op_arithm:+, value:1])")


RUSSIAN = {"И": "AND", "ИЛИ": "OR", "НЕ": "NOT", "УНИКАЛЬНЫЙ": "DISTINCT", "ВСЕ": "ALL",
           "КОЛИЧЕСТВО": "COUNT"}


def english(result):
    """The tree with the Russian words of op_bool, specifiers and КОЛИЧЕСТВО spelt in English."""
    if isinstance(result, dict):
        return {key: RUSSIAN.get(value.upper(), value) if key == "cnt" and result["kind"] in (
            "op_bool", "specifier_distinct", "specifier_all", "identifier") else value
                for key, value in result.items()}
    return [english(item) for item in result]


class RussianTwins(unittest.TestCase):
    def test_russian_words_give_the_english_tree(self):
        twins = [
            ("SELECT УНИКАЛЬНЫЙ a, КОЛИЧЕСТВО(*), SUM(ВСЕ b) FROM t WHERE НЕ a = 1 И (b = 2 ИЛИ c = 3) "
             "GROUP BY a",
             "SELECT DISTINCT a, COUNT(*), SUM(ALL b) FROM t WHERE NOT a = 1 AND (b = 2 OR c = 3) "
             "GROUP BY a"),
            ("SELECT ВСЕ a FROM t WHERE a НЕ IN (1) И b НЕ LIKE 'x' И c IS НЕ NULL",
             "SELECT ALL a FROM t WHERE a NOT IN (1) AND b NOT LIKE 'x' AND c IS NOT NULL"),
        ]
        for russian, english_text in twins:
            with self.subTest(text=russian):
                self.assertEqual(english(request(russian)), english(request(english_text)))
                self.assertNotEqual(request(russian), request(english_text))


class Tokens(unittest.TestCase):
    """The lexer's tokens (type, value, text, position, comments before them) and refusals."""

    def tokens(self, text):
        return [(t.type, t.value, t.text, t.pos, list(t.comments)) for t in lexer.tokenize(text)]

    def test_numbers(self):
        self.assertEqual(self.tokens("5. .5 5.x 1e5 1E+3 7e-2 x.5"), [
            ("number", "5.", "5.", 0, []), ("number", ".5", ".5", 3, []), ("number", "5", "5", 6, []),
            ("op", ".", ".", 7, []), ("word", "x", "x", 8, []), ("number", "1e5", "1e5", 10, []),
            ("number", "1E+3", "1E+3", 14, []), ("number", "7e-2", "7e-2", 19, []), ("word", "x", "x", 24, []),
            ("number", ".5", ".5", 25, []), ("end", "", "", 27, [])])

    def test_quoted_items_and_parameters(self):
        self.assertEqual(self.tokens("'it''s' \"a\"\"b\" ` n.m ` :p1 :1x"), [
            ("string", "it's", "'it''s'", 0, []), ("qident", 'a"b', '"a""b"', 8, []),
            ("native", "n.m", "` n.m `", 15, []), ("param", "p1", ":p1", 23, []), ("param", "1x", ":1x", 27, []),
            ("end", "", "", 30, [])])

    def test_comments_operators_and_words(self):
        self.assertEqual(self.tokens("a--c\n/*b*/ b <>!=^=<=>=||;"), [
            ("word", "a", "a", 0, []), ("word", "b", "b", 11, [("comment_line", "c"), ("comment_block", "b")]),
            ("op", "<>", "<>", 13, []), ("op", "!=", "!=", 15, []), ("op", "^=", "^=", 17, []),
            ("op", "<=", "<=", 19, []), ("op", ">=", ">=", 21, []), ("op", "||", "||", 23, []),
            ("op", ";", ";", 25, []), ("end", "", "", 26, [])])
        self.assertEqual(self.tokens("_x$ Ы1 Ё"), [
            ("word", "_x$", "_x$", 0, []), ("word", "Ы1", "Ы1", 4, []), ("word", "Ё", "Ё", 7, []),
            ("end", "", "", 8, [])])
        self.assertEqual([t.upper for t in lexer.tokenize("ы 'ы'")], ["Ы", None, None])

    def test_refusals_name_their_position(self):
        for text, message, pos in [
                ("1e", "Неверное число в позиции 1", 0),
                ("12ab", "Неверное число в позиции 1", 0),
                ("'abc''", "Не закрыта строка, начатый в позиции 1", 0),
                ("``", "Пустое имя в обратных кавычках в позиции 1", 0),
                ('""', "Пустое имя в кавычках в позиции 1", 0),
                (":$", 'Ожидалось имя параметра после ":" в позиции 1', 0),
                (":", 'Ожидалось имя параметра после ":" в позиции 1', 0),
                ("a ² b", 'Недопустимый символ "²" в позиции 3', 2),
                ("a ٣", 'Недопустимый символ "٣" в позиции 3', 2),
                ("/* x", "Не закрыт комментарий, начатый в позиции 1", 0)]:
            with self.subTest(text=text):
                with self.assertRaises(ParseError) as caught:
                    lexer.tokenize(text)
                self.assertEqual((str(caught.exception), caught.exception.pos), (message, pos))


class Errors(unittest.TestCase):
    def assertParseError(self, text, *fragments, parse=ParseRootRequest):
        with self.assertRaises(ParseError) as ctx:
            parse(text)
        message = str(ctx.exception)
        self.assertTrue(message)
        for fragment in fragments:
            self.assertIn(fragment, message)
        return ctx.exception

    def test_syntax_errors_name_the_place(self):
        error = self.assertParseError("SELECT a\nFROM t WHERE", "строка 2, позиция 13",
                                      "найдено: конец текста")
        self.assertEqual(error.pos, 21)
        self.assertParseError("SELECT a FROM t WHERE a = 1 b", 'найдено: "b"')
        self.assertParseError("SELECT FROM t", 'найдено: "FROM"')
        self.assertParseError("SELECT a, FROM t", 'найдено: "FROM"')
        self.assertParseError("SELECT a FROM t ORDER BY a DESC, ", "конец текста")

    def test_lexical_and_value_errors(self):
        cases = [
            ("SELECT 'abc FROM t", "Не закрыта строка"),
            ('SELECT "abc FROM t', "Не закрыто имя в кавычках"),
            ("SELECT a /* x FROM t", "Не закрыт комментарий"),
            ("SELECT a FROM t WHERE a = : b", "имя параметра"),
            ("SELECT a ? b FROM t", 'Недопустимый символ "?"'),
            ("SELECT 12abc FROM t", "Неверное число"),
            ("SELECT DATE '2020/01/01' FROM t", "Неверная дата"),
            ("SELECT TIME '25' FROM t", "Неверное время"),
            ("SELECT CODE 'XYZ' FROM t", "Неверный код"),
            ("SELECT a FROM t WHERE (a, b) = 1", '"IN"'),
            ("SELECT (a, b) FROM t", "IN"),
            ("SELECT a FROM t WHERE a NOT = 1", '"BETWEEN", "IN" или "LIKE"'),
            ("", "Пустой текст"),
            ("   \n", "Пустой текст"),
        ]
        for text, fragment in cases:
            with self.subTest(text=text):
                self.assertParseError(text, fragment)

    def test_non_text_and_deep_nesting(self):
        self.assertParseError(None, "строкой")
        self.assertParseError(b"SELECT 1", "строкой")
        self.assertParseError("SELECT " + "(" * 500 + "1" + ")" * 500 + " FROM t", "вложенность")
        self.assertParseError("SELECT 1 FROM t WHERE " + "NOT " * 500 + "a = 1", "вложенность")
        self.assertParseError("(" * 300 + "a" + ")" * 300, "вложенность", parse=ParseExpression)
        self.assertParseError("SELECT " + "+ " * 500 + "1 FROM t", "допускается не более")
        # A reasonable depth still parses.
        request("SELECT " + "(" * 20 + "1" + ")" * 20 + " FROM t WHERE " + "(" * 20 + "a = 1" +
                ")" * 20)

    # Each kind of nesting, as a text of `levels` levels; every level counts one or more
    # steps towards the cap.
    NESTINGS = [
        ("parenthesised arithmetic", lambda k: "SELECT " + "(" * k + "1" + ")" * k + " FROM t"),
        ("parenthesised condition", lambda k: "SELECT 1 FROM t WHERE " + "(" * k + "a = 1" + ")" * k),
        ("arithmetic compared", lambda k: "SELECT 1 FROM t WHERE " + "(" * k + "a" + ")" * k + " = 1"),
        ("NOT chain", lambda k: "SELECT 1 FROM t WHERE " + "NOT " * k + "a = 1"),
        ("unary minus", lambda k: "SELECT " + "- " * k + "a FROM t"),
        ("unary plus", lambda k: "SELECT " + "+ " * k + "a FROM t"),
        ("function calls", lambda k: "SELECT " + "f(" * k + "1" + ")" * k + " FROM t"),
        ("CASE", lambda k: "SELECT " + "CASE WHEN a = 1 THEN " * k + "1" + " END" * k + " FROM t"),
        ("IN sub-queries", lambda k: "SELECT 1 FROM t WHERE " + "a IN (SELECT 1 FROM t WHERE " * k + "a = 1" +
         ")" * k),
        ("EXISTS", lambda k: "SELECT 1 FROM t WHERE " + "EXISTS (SELECT 1 FROM t WHERE " * k + "a = 1" + ")" * k),
        ("FROM sub-queries", lambda k: "SELECT 1 FROM " + "(SELECT 1 FROM " * k + "t" + ") x" * k),
        ("scalar sub-queries", lambda k: "SELECT " + "(SELECT " * k + "1" + " FROM t)" * k + " FROM t"),
        ("parenthesised queries", lambda k: "(" * k + "SELECT 1 FROM t" + ")" * k),
        ("WITH items", lambda k: "WITH a AS (" * k + "SELECT 1 FROM t" + ") SELECT 1 FROM a" * k),
        ("OVER", lambda k: "SELECT " + "sum(x) over (partition by " * k + "a" + ")" * k + " FROM t"),
    ]

    def deepest_allowed(self, make):
        """The largest number of levels that parses (one more is refused)."""
        levels = 1
        while True:
            try:
                request(make(levels + 1))
            except ParseError:
                return levels
            levels += 1

    def test_nesting_up_to_the_cap_fits_the_default_recursion_limit(self):
        # The cap, not the interpreter's recursion limit, ends a deep text, and a text at
        # the cap parses within 400 frames of its caller (the default limit is 1000).
        def with_frames_left(frames, work):
            depth = 0
            frame = sys._getframe()
            while frame is not None:
                depth += 1
                frame = frame.f_back
            def descend(n):
                return descend(n - 1) if n > 0 else work()
            return descend(sys.getrecursionlimit() - depth - frames)

        for name, make in self.NESTINGS:
            with self.subTest(nesting=name):
                levels = self.deepest_allowed(make)
                self.assertGreaterEqual(levels, qvr5_parser.parser.MAX_NESTING // 4)
                outcome = []
                worker = threading.Thread(target=lambda: outcome.append(
                    with_frames_left(400, lambda: ParseRootRequest(make(levels)))))
                worker.start()
                worker.join()
                self.assertEqual(len(outcome), 1)
                check_shape(outcome[0])

    def test_two_threads_parse_at_once(self):
        # Parsing changes nothing shared: not the recursion limit, not another parse.
        texts = [make(12) for _, make in self.NESTINGS] + CORPUS
        expected = [ParseRootRequest(text) for text in texts]
        start = threading.Barrier(2)
        failures = []

        def parse_all():
            start.wait()
            for _ in range(20):
                for text, result in zip(texts, expected):
                    try:
                        if ParseRootRequest(text) != result:
                            failures.append("another result: " + text)
                    except Exception as exc:  # noqa: BLE001 - every failure is reported
                        failures.append("%s: %s" % (text, exc))

        with mock.patch("sys.setrecursionlimit") as set_limit:
            workers = [threading.Thread(target=parse_all) for _ in range(2)]
            for worker in workers:
                worker.start()
            for worker in workers:
                worker.join()
        self.assertEqual(failures, [])
        set_limit.assert_not_called()

    def test_parse_expression_errors(self):
        self.assertParseError("a +", "конец текста", parse=ParseExpression)
        self.assertParseError("a b", 'найдено: "b"', parse=ParseExpression)


SCRIPT = "\r\n".join([
    "from __future__ import unicode_literals",
    "import qvr5_parser",
    'PARSE_EXCEPTION_MSG = ""',
    "try:",
    "    PARSING_RESULT = qvr5_parser.%s(SOURCE_EXPR)",
    "except Exception as e:",
    "    PARSE_EXCEPTION_MSG = str(e)",
])


class BuildScript(unittest.TestCase):
    """The script the parser entry points run, with its three global names."""

    def run_script(self, function, text):
        scope = {"SOURCE_EXPR": text}
        exec(compile(SCRIPT % function, "<script>", "exec"), scope)
        return scope

    def test_result_and_error_names(self):
        scope = self.run_script("ParseRootRequest", "SELECT a FROM t")
        self.assertEqual(scope["PARSE_EXCEPTION_MSG"], "")
        self.assertEqual(scope["PARSING_RESULT"][0], {"kind": "select"})
        scope = self.run_script("ParseExpression", "a + 1")
        self.assertEqual(scope["PARSING_RESULT"][0], {"kind": "arithmetic_expr"})
        scope = self.run_script("ParseRootRequest", "SELECT a FROM")
        self.assertIn("Синтаксическая ошибка", scope["PARSE_EXCEPTION_MSG"])
        self.assertNotIn("PARSING_RESULT", scope)


CORPUS = [
    "SELECT DISTINCT a.x, SUM(a.y), COUNT(*) FROM T a LEFT JOIN U b ON a.id = b.tid "
    "WHERE (a.z = :P OR b.v = :P) AND (a.w > 1 OR a.w IS NULL) GROUP BY a.x ORDER BY a.x DESC",
    "WITH r (id) AS (SELECT id FROM t) CYCLE id SET c TO 1 DEFAULT 0 SELECT * FROM r",
    "SELECT CASE WHEN a BETWEEN 1 AND 2 THEN -a * (b + c) ELSE DATE '2020-01-01' END x FROM t "
    "WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.a IN (1, 2, 3)) UNION ALL SELECT 1 FROM v",
    "SELECT sum(x) over (partition by a order by b), EXTRACT(YEAR FROM d) FROM t "
    "WHERE REGEXP_LIKE(a, 'x', 'i') AND a LIKE 'y' ESCAPE '!' AND a.c ЛИСТ CODE '0A'",
]


class Fuzz(unittest.TestCase):
    """Random edits of valid texts: either a well-formed result or a ParseError."""

    def test_mutated_texts_never_fail_otherwise(self):
        rng = random.Random(20261216)
        pieces = ["(", ")", ",", "'", '"', "`", ":", "-", "--", "/*", "*/", " AND ", " НЕ ", " OR ",
                  " SELECT ", " FROM ", "NULL", "1", ".", "*", "||", "=", " IN ", " CASE ", " END ",
                  " OVER ", " WITH ", "ВСЕ ", "\n", "\x00", "é", "\U0001F600"]
        for _ in range(3000):
            text = list(rng.choice(CORPUS))
            for _ in range(rng.randint(1, 4)):
                pos = rng.randrange(len(text) + 1)
                action = rng.random()
                if action < 0.4 and text:
                    del text[pos:pos + rng.randint(1, 5)]
                elif action < 0.8:
                    text[pos:pos] = rng.choice(pieces)
                else:
                    text[pos:pos] = chr(rng.randint(1, 0x7F))
            source = "".join(text)
            for parse in (ParseRootRequest, ParseExpression):
                try:
                    check_shape(parse(source))
                except ParseError as exc:
                    self.assertTrue(str(exc), source)

    def test_corpus_parses(self):
        for text in CORPUS:
            with self.subTest(text=text):
                check_shape(request(text))


if __name__ == "__main__":
    unittest.main()
