"""Helpers of the grammar tests: shape checks and compact views of parse results."""


def check_shape(result, path="result"):
    """Raises AssertionError unless result has the shape the compilers read: a dict
    with str keys and values and a "kind", or a list whose item 0 is such a dict and
    whose other items are dicts, lists (or, for the items of a group, a plain list)."""
    if isinstance(result, dict):
        assert "kind" in result, "%s: dict without kind" % path
        for key, value in result.items():
            assert isinstance(key, str) and isinstance(value, str), "%s: %r=%r" % (path, key, value)
        return
    assert isinstance(result, list), "%s: %r" % (path, type(result))
    assert result, "%s: empty list" % path
    for index, item in enumerate(result):
        assert isinstance(item, (dict, list)), "%s[%d]: %r" % (path, index, item)
        check_shape(item, "%s[%d]" % (path, index)) if isinstance(item, dict) or (
            item and isinstance(item[0], dict)) else _check_items(item, "%s[%d]" % (path, index))


def _check_items(items, path):
    for index, item in enumerate(items):
        check_shape(item, "%s[%d]" % (path, index))


# Kinds whose child 1 is the plain list of their items.
GROUP_KINDS = {"arithmetic_expr", "arithmetic_node", "boolean_expr", "boolean_node", "comparison",
               "like", "regexp_match", "united_selects", "cte_request", "cte_header", "with_cycle"}


def view(result):
    """A compact text: leaves as kind:cnt, nodes as kind(children), item lists as [items]."""
    if isinstance(result, dict):
        text = result["kind"]
        if "cnt" in result:
            text += ":" + result["cnt"]
        return text
    kind = result[0]["kind"]
    parts = []
    for index, item in enumerate(result[1:], start=1):
        if index == 1 and kind in GROUP_KINDS:
            parts.append("[%s]" % ", ".join(view(sub) for sub in item))
        else:
            parts.append(view(item))
    return "%s(%s)" % (kind, ", ".join(parts))
