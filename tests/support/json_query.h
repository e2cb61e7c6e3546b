// Reads a JSON file the way an outside tool would: python3's json module parses it whole, and a Python
// expression over the parsed value `d` gives the text the test compares.
#pragma once

#include <string>

// The printed value of `expression` (over the parsed file `d`), without its trailing newline; a text that
// starts with "error:" when the file does not parse or the expression fails.
std::string json_query(const std::string& path, const std::string& expression);
// The same over a JSON text held in memory.
std::string json_query_text(const std::string& text, const std::string& expression);
