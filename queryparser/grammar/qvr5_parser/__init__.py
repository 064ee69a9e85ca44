"""Grammar of the request language: request text to parse-result trees.

A parse result is a dict (a leaf node) or a list whose item 0 is the header
dict of the node and whose other items are its children; every dict carries
"kind" and all its keys and values are str. See GRAMMAR.md beside this package.
"""

from .errors import ParseError
from .parser import ParseExpression, ParseRootRequest

__all__ = ["ParseError", "ParseExpression", "ParseRootRequest"]
