"""Constructors of parse-result nodes: dicts for leaves, lists for nodes with children."""


def leaf(kind, cnt=None, **keys):
    node = {"kind": kind}
    if cnt is not None:
        node["cnt"] = str(cnt)
    for name, value in keys.items():
        node[name] = str(value)
    return node


def node(kind, *children, **keys):
    return [leaf(kind, **keys), *children]


def group(kind, items):
    """A node whose child 1 is the list of its items (arithmetic, boolean...)."""
    return [leaf(kind), list(items)]


def kind_of(result):
    head = result[0] if isinstance(result, list) else result
    return head["kind"]


def rename(result, kind):
    head = result[0] if isinstance(result, list) else result
    head["kind"] = kind
    return result
