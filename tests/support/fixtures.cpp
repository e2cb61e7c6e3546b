/*
 * Locates fixtures under KV_FIXTURE_DIR and parses number-word tables.
 */
#include "support/fixtures.h"

#include <fstream>

std::string test_fixture_path(const std::string& relative) { return std::string(KV_FIXTURE_DIR) + "/" + relative; }

std::map<u32, std::string> test_fixture_numbered_words(const std::string& relative)
{
    std::map<u32, std::string> out;
    std::ifstream in(test_fixture_path(relative));
    u32 number = 0;
    std::string word;
    // Reading stops at the first malformed pair; a repeated number keeps its last word.
    while (in >> number >> word)
        out[number] = word;
    return out;
}
