#include "mods/derived_disc.h"

#include <cctype>
#include <fstream>

namespace KivrelV4 {

namespace fs = std::filesystem;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The file name a CUE line names after its FILE keyword; false for any other line, and for a quoted name
// whose closing quote is missing.
bool cue_file_name(const std::string& line, std::string& name)
{
    size_t at = 0;
    while (at < line.size() && is_blank(line[at]))
        at++;
    if (line.size() - at <= 4)
        return false;
    for (size_t k = 0; k < 4; k++)
        if (std::toupper(static_cast<unsigned char>(line[at + k])) != "FILE"[k])
            return false;
    at += 4;
    while (at < line.size() && is_blank(line[at]))
        at++;
    if (at < line.size() && line[at] == '"') {
        size_t close = line.find('"', at + 1);
        if (close == std::string::npos)
            return false;
        name = line.substr(at + 1, close - at - 1);
    } else {
        size_t end = at;
        while (end < line.size() && !is_blank(line[end]))
            end++;
        name = line.substr(at, end - at);
    }
    return !name.empty();
}

}  // namespace

fs::path raw_image_path(const fs::path& image, std::string& error)
{
    std::string extension = image.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".cue")
        return image;
    std::ifstream sheet(image, std::ios::binary);
    if (!sheet) {
        error = "cannot open disc CUE: " + image.string();
        return {};
    }
    std::string line, name;
    while (std::getline(sheet, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (cue_file_name(line, name))
            return (image.parent_path() / name).lexically_normal();
    }
    error = "disc CUE has no source file: " + image.string();
    return {};
}

bool valid_cached_disc(const fs::path& file, const ModResolution::DerivedDisc& disc)
{
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || ec || disc.output_size < 0)
        return false;
    const std::uintmax_t size = fs::file_size(file, ec);
    return !ec && size == static_cast<std::uintmax_t>(disc.output_size);
}

std::wstring quote_windows_argument(const std::wstring& argument)
{
    if (argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            backslashes++;
        } else if (c == L'"') {
            quoted.append(2 * backslashes + 1, L'\\');
            quoted.push_back(c);
            backslashes = 0;
        } else {
            quoted.append(backslashes, L'\\');
            quoted.push_back(c);
            backslashes = 0;
        }
    }
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

}  // namespace KivrelV4
