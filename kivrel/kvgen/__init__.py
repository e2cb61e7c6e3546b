"""The code generator's modules: image loading, the entry list, decoding, analysis, emitting, tables
and progress reporting. kivrel_cli.py drives them."""
