/*
 * Turns the text of a CUE sheet into a list of files and a list of tracks, and finds the named
 * files even where the host's file names are case-sensitive. parse_cue_sheet reads the sheet once,
 * line by line, with a few locals holding the track in progress: FILE and TRACK lines reset them
 * and INDEX 01 commits them to the list. Each file is resolved and tested for existence during
 * parsing, so the queries on CueSheet touch no disk and answer as of that moment.
 */
#include "disc/cue_sheet.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "disc/disc_text.h"
#include "platform/file_io.h"
#include "platform/host_paths.h"

namespace KivrelV4 {

namespace fs = std::filesystem;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// The whitespace-delimited word starting at or after `pos`; `pos` moves past it. Empty when none.
std::string next_word(const std::string& line, size_t* pos)
{
    size_t p = *pos;
    while (p < line.size() && is_blank(line[p]))
        p++;
    size_t begin = p;
    while (p < line.size() && !is_blank(line[p]))
        p++;
    *pos = p;
    return line.substr(begin, p - begin);
}

// Written without a range check on the parts; out-of-range sums saturate instead of overflowing.
i32 msf_frames(int m, int s, int f)
{
    // The sum is taken in 64 bits because the parts come straight from sscanf and three large ints
    // would overflow 32. 00:02:00 gives (0 * 60 + 2) * 75 + 0 = 150 frames.
    const s64 v = (static_cast<s64>(m) * 60 + s) * 75 + f;
    return static_cast<i32>(std::clamp<s64>(v, INT32_MIN, INT32_MAX));
}

bool exists_as_file(const fs::path& p)
{
    std::error_code ec;
    // fs::status follows symbolic links, so a link whose target is gone counts as missing here. An
    // error while asking also counts as missing.
    fs::file_status st = fs::status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

// Reads the size after the slash, so "MODE2/2352" gives 2352. AUDIO has no slash and is answered
// first; a type with no slash or with another size gives 0.
u32 sector_size_of_type(const std::string& type)
{
    if (type.find("AUDIO") != std::string::npos)
        return 2352;
    size_t slash = type.find('/');
    if (slash == std::string::npos)
        return 0;
    unsigned size = 0;
    if (std::sscanf(type.c_str() + slash + 1, "%u", &size) != 1)
        return 0;
    return (size == 2048 || size == 2336 || size == 2352) ? size : 0;
}

// The track number a TRACK line gives: its decimal digits, or 0 when they are not one to three digits.
int track_number(const char* text)
{
    const size_t n = std::strlen(text);
    // Three digits at most keeps the number far below int overflow, yet still lets 100 to 999
    // through as themselves, so that the caller can reject them by range.
    if (n == 0 || n > 3)
        return 0;
    int number = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        number = number * 10 + (text[i] - '0');
    }
    return number;
}

}  // namespace

bool CueSheet::usable() const
{
    if (!ok || files.empty())
        return false;
    for (const CueFileRef& f : files)
        if (!f.is_binary || !f.exists)
            return false;
    return true;
}

bool CueSheet::has_non_binary_file() const
{
    for (const CueFileRef& f : files)
        if (!f.is_binary)
            return true;
    return false;
}

// The result is 0 both for a data track in the first file and for a sheet with no data track; a
// caller that must tell these apart has to look at `tracks` itself.
size_t CueSheet::data_file_index() const
{
    for (const CueTrackRef& t : tracks)
        if (!t.is_audio && t.file_index < files.size())
            return t.file_index;
    return 0;
}

CueSheet parse_cue_sheet(const fs::path& path)
{
    CueSheet sheet;
    // A FIFO or a device is never opened: a stream on it could wait for ever.
    u64 size = 0;
    if (!platform_file_size(path.string().c_str(), &size, &sheet.problem))
        return sheet;
    std::ifstream in(path);
    if (!in) {
        sheet.problem = std::strerror(errno);
        return sheet;
    }
    sheet.ok = true;
    const fs::path folder = path.parent_path();

    int current = -1;  // track awaiting its INDEX 01
    int last = -1;     // last completed track
    i32 index00 = 0;
    bool has00 = false;
    i32 pregap = 0;
    bool audio = false;
    u32 sector_size = 0;

    std::string line;
    int line_number = 0;
    while (std::getline(in, line)) {
        line_number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Keywords are matched on this upper-case copy, while file names are cut from `line` to
        // keep their case. The offset found in `u` is then used in `line`, so disc_upper must not
        // change the length.
        const std::string u = disc_upper(line);

        // FILE must be the line's first word: a TITLE or REM whose text holds the letters FILE is not a
        // FILE line and must not reset the track in progress.
        size_t first = 0;
        if (next_word(u, &first) == "FILE") {
            size_t p = first;
            size_t quote = line.find('"', p);
            std::string name;
            size_t rest = std::string::npos;
            if (quote != std::string::npos) {
                size_t close = line.find('"', quote + 1);
                // A quoted name may hold spaces, so it runs to the next quote. An empty or
                // unclosed name leaves `rest` at npos, and no file is added for the line.
                if (close != std::string::npos && close > quote + 1) {
                    name = line.substr(quote + 1, close - quote - 1);
                    rest = close + 1;
                }
            } else {
                name = next_word(line, &p);
                if (!name.empty())
                    rest = p;
            }
            if (rest != std::string::npos) {
                std::string type = next_word(line, &rest);
                CueFileRef ref;
                ref.name = name;
                ref.path = resolve_cue_relative_file(folder, name);
                ref.is_binary = disc_upper(type) == "BINARY";
                ref.exists = exists_as_file(ref.path);
                sheet.files.push_back(std::move(ref));
            }
            // A FILE line ends the track in progress: if it has not reached its INDEX 01 it is
            // dropped, and INDEX lines are ignored until the next TRACK.
            current = -1;
            last = -1;
            index00 = 0;
            has00 = false;
            pregap = 0;
            continue;
        }

        int number = 0, m = 0, s = 0, f = 0;
        char type[32] = {}, number_text[32] = {};
        // The widths of 31 leave room for the terminator in the 32-byte buffers. The leading space
        // in these formats matches any indentation, including none.
        if (std::sscanf(u.c_str(), " TRACK %31s %31s", number_text, type) == 2) {
            // A cue sheet numbers its tracks 1 to 99; another number (read whole, so that a long one cannot
            // wrap into that range) is a sheet that cannot be trusted.
            number = track_number(number_text);
            if (number < 1 || number > 99) {
                // Assigning a fresh sheet drops the files and tracks gathered so far and puts `ok`
                // back to false, so no half-read sheet reaches the caller.
                sheet = CueSheet{};
                sheet.problem =
                    "line " + std::to_string(line_number) + ": the track number " + number_text + " is outside 1 to 99";
                return sheet;
            }
            std::string t = type;
            audio = t.find("AUDIO") != std::string::npos;
            sector_size = sector_size_of_type(t);
            current = number;
            last = -1;
            index00 = 0;
            has00 = false;
            pregap = 0;
        } else if (std::sscanf(u.c_str(), " PREGAP %d:%d:%d", &m, &s, &f) == 3) {
            // PREGAP counts only between a TRACK line and its INDEX 01, because the value is
            // copied into the track when that index is reached.
            if (current > 0)
                pregap = msf_frames(m, s, f);
        } else if (std::sscanf(u.c_str(), " POSTGAP %d:%d:%d", &m, &s, &f) == 3) {
            // POSTGAP comes after INDEX 01, when the track is already in the list, so it is
            // written to the last entry. `last` is cleared by the next TRACK or FILE line, which
            // keeps a stray POSTGAP off an older track.
            if (last >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == last)
                sheet.tracks.back().postgap = msf_frames(m, s, f);
        } else if (std::sscanf(u.c_str(), " INDEX %d %d:%d:%d", &number, &m, &s, &f) == 4) {
            // An index needs both an open track and a file to belong to; without a file,
            // `files.size() - 1` below would wrap around.
            if (current > 0 && !sheet.files.empty()) {
                if (number == 0) {
                    index00 = msf_frames(m, s, f);
                    has00 = true;
                } else if (number == 1) {
                    CueTrackRef t;
                    t.number = current;
                    t.is_audio = audio;
                    t.file_index = sheet.files.size() - 1;
                    t.index01 = msf_frames(m, s, f);
                    t.index00 = index00;
                    t.has_index00 = has00;
                    t.pregap = pregap;
                    t.sector_size = sector_size;
                    sheet.tracks.push_back(t);
                    last = current;
                    // Closing the track here makes a second INDEX 01 and any later index of the
                    // same track do nothing.
                    current = -1;
                }
            }
        }
    }
    return sheet;
}

fs::path resolve_cue_relative_file(const fs::path& folder, const std::string& name)
{
    std::string n = name;
    for (char& c : n)
        if (c == '\\')
            c = '/';
    fs::path candidate = host_path_is_absolute(n) ? fs::path(n) : folder / n;

    std::error_code ec;
    // The first test does not follow links, so a dangling link is returned as it stands instead of
    // starting a search for another spelling.
    if (fs::exists(fs::symlink_status(candidate, ec)) || fs::exists(candidate, ec))
        return candidate;

    fs::path parent = candidate.parent_path();
    // A bare name has no parent to list, so the current folder is searched. The result is still
    // built from the candidate's own parent, so no "./" is added to it.
    if (parent.empty())
        parent = ".";
    if (!fs::is_directory(parent, ec))
        return candidate;
    const std::string wanted = disc_upper(candidate.filename().string());
    fs::directory_iterator it(parent, ec), end;
    // The error code ends the loop if the listing fails midway, and the path as written is then
    // returned. Directory order is unspecified, so which of two names differing only in case wins
    // is not fixed.
    for (; !ec && it != end; it.increment(ec))
        if (disc_upper(it->path().filename().string()) == wanted)
            return candidate.parent_path() / it->path().filename();
    return candidate;
}

bool path_has_extension_ci(const fs::path& path, const char* dotted_extension)
{
    if (!dotted_extension)
        return false;
    const std::string ext = path.extension().string();
    if (ext.size() != std::strlen(dotted_extension))
        return false;
    return disc_upper(ext) == disc_upper(dotted_extension);
}

}  // namespace KivrelV4
