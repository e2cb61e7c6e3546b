// Changing a few keys of a TOML file the user may have written by hand, keeping everything else as it
// stands: comments, blank lines, the order of tables and keys, keys this program does not know, and the
// spelling of every value it does not change. Only the lines of the keys edited change.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace KivrelV4 {

struct TomlKeyEdit {
    std::string table;                 // the [table] the key belongs in; empty for the top level
    std::string key;                   // a bare key
    std::optional<std::string> value;  // the value as TOML text; none removes the key
    std::string new_line;              // the line (without its newline) that adds the key where it is missing
};

// Applies the edits to `text`: a key that is there gets its value replaced in place (the text before the
// value and the comment after it kept), or its line removed; a missing key is added after the last key
// of its table, or in a new table at the end of the file. Returns false, leaving `text` alone, when a key
// that must change is written in a form this cannot change in place: inside an inline table or an array
// of tables, or its table defined only through dotted keys. The text should already parse as TOML.
bool toml_edit_keys(std::string& text, const std::vector<TomlKeyEdit>& edits);

}  // namespace KivrelV4
