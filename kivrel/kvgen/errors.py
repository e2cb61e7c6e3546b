"""The one exception the generator raises for bad input: its text is the message the user sees."""


class KivrelError(Exception):
    """A fault in the generator's input (image, entry list, symbols, options)."""
