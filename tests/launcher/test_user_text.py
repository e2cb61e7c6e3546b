"""Every text the launcher can show a player speaks the player's words, never the code's.

The launcher's texts are string literals handed to the calls that put words on screen (ImGui's labels,
texts and tooltips, the launcher's own rows and buttons, the messages the model and the game's adapters
fill in). Each such literal, with its ImGui id ("##...") and printf fields left out, must hold no internal
identifier: no snake_case or camelCase name, no "name()" and no "scope::name". The few settings keys a
text tells the player to write into a settings file are the player's words too and are listed here.
"""

import glob
import os
import re
import unittest

ROOT = os.path.abspath(os.environ.get("KV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")))

SOURCES = ["launcher/*.cpp", "launcher/ui/*.cpp", "startup/launcher_adapters.cpp", "startup/launcher_run.cpp"]

# The calls whose string arguments reach the screen.
SHOWN = re.compile(
    r"\b(?:ImGui::(?:Text\w*|BulletText|LabelText|Button|SmallButton|Checkbox|Selectable|MenuItem|BeginMenu"
    r"|SetTooltip|BeginCombo|CollapsingHeader|TreeNode|RadioButton|Slider\w+|Input\w+|Combo|BeginTabItem)"
    r"|launcher_i18n_text|kv_row|eyebrow\w*|help_button|padded_button|settings_\w+_row|set_message"
    r"|adapter_copy_field|adapter_format_field|adapter_copy_buffer|lm_copy_text|lm_appendf)\s*\(")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
IDENTIFIER = re.compile(r"(?<![\w/.\\-])(\w+\(\)|\w+::\w+|[a-z][a-z0-9]*_[a-z0-9_]*[a-z0-9]|[a-z]+[A-Z]\w*)(?![\w/.-])")
# The texts a request or a record holds for the screen: a picker's title and filter, a message.
SHOWN_FIELD = re.compile(r"\.(?:title|description|message|error_text|status)\s*=\s*((?:\"(?:[^\"\\\n]|\\.)*\"\s*)+)")
# Calls whose later string arguments are ids, not words: only their first text is shown.
FIRST_ONLY = re.compile(r"settings_\w+_row")
PRINTF_FIELD = re.compile(r"%[-+ #0-9.*]*[a-zA-Z]")
ESCAPE = re.compile(r"\\.")
# Keys of settings.toml a text asks the player to set by hand.
SETTINGS_KEYS = {"skip_launcher"}


def call_arguments(text, start):
    """The text of a call's arguments, from the character after its opening parenthesis."""
    depth, i, quoted = 1, start, False
    while i < len(text) and depth:
        c = text[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        i += 1
    return text[start:i - 1]


def shown_texts():
    for pattern in SOURCES:
        for path in sorted(glob.glob(os.path.join(ROOT, pattern))):
            text = open(path, encoding="utf-8").read()
            name = os.path.relpath(path, ROOT)
            for call in SHOWN.finditer(text):
                line = text.count("\n", 0, call.start()) + 1
                literals = LITERAL.findall(call_arguments(text, call.end()))
                if FIRST_ONLY.match(call.group(0)):
                    literals = literals[:1]
                for literal in literals:
                    yield name, line, literal
            for field in SHOWN_FIELD.finditer(text):
                line = text.count("\n", 0, field.start()) + 1
                for literal in LITERAL.findall(field.group(1)):
                    yield name, line, literal


def identifiers_in(literal):
    words = ESCAPE.sub(" ", PRINTF_FIELD.sub(" ", literal.split("##")[0]))
    return [w for w in IDENTIFIER.findall(words) if w not in SETTINGS_KEYS]


class UserText(unittest.TestCase):
    def test_the_pattern_finds_identifiers_and_passes_words(self):
        cases = {
            "prepare_disc finished": ["prepare_disc"],
            "see launcherModel": ["launcherModel"],
            "call np_start()": ["np_start()"],
            "KivrelV4::host": ["KivrelV4::host"],
            "Open##cfg_binds": [],
            "Disc %s\\nClick to rebind": [],
            "tools/prepare_disc.py, settings.toml, game.toml": [],
            "4:3 or 16:9, Re-map all, PS1 memory card (.mcd)": [],
            "\"skip_launcher = false\" under [launcher]": [],
        }
        for text, want in cases.items():
            self.assertEqual(identifiers_in(text), want, text)

    def test_no_launcher_text_names_an_internal_identifier(self):
        found = [f"{path}:{line}: {word!r} in \"{literal}\"" for path, line, literal in shown_texts()
                 for word in identifiers_in(literal)]
        self.assertEqual(found, [], "texts a player sees that name the code:\n" + "\n".join(found))

    def test_the_scan_sees_the_launchers_texts(self):
        texts = {literal for _, _, literal in shown_texts()}
        for known in ("Browse", "Create new memory card", "PLAY", "Select disc (.cue/.bin/.img/.iso/.car/.chd)"):
            self.assertIn(known, texts)


if __name__ == "__main__":
    unittest.main()
