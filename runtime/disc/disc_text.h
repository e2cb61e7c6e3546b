// Disc names (CUE keywords and file names, ISO-9660 identifiers, boot serials) compare upper-cased byte by
// byte, whatever the host's locale.
#pragma once

#include <string>

inline std::string disc_upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

inline std::string disc_lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}
