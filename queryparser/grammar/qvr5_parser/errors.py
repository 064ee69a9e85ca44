"""The one exception of the grammar: its text is shown to the user unchanged."""


class ParseError(Exception):
    """A syntax error; pos is the 0-based character offset in the text (or None)."""

    def __init__(self, message, pos=None):
        super().__init__(message)
        self.pos = pos
