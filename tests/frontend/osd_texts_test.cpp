// Every text the on-screen display can draw is drawn with glyphs its font has: the toasts, the status and
// diagnostics lines, the rewind strip and the save-state menu (the 8x8 font) and the game menu (the
// software picture's 5x7 font). The texts are read from the program's sources, where they are written:
// each literal handed to a drawing call, and for a call handed a buffer or a variable, the literals that
// the same file prints into it or assigns to it. A call whose text comes from no literal of its file must
// be named below with where its text comes from, so a new way onto the screen cannot slip past.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/menus/host_osd.h"
#include "launcher/runtime_ui.h"
#include "osd_font/osd_font.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

// Which font draws a text, and how it is checked.
enum class Font {
    osd,       // the 8x8 font as the display draws it: every byte has its own glyph; line feeds break lines
    osd_caps,  // the 8x8 font in capitals, as the rewind strip and the save-state menu draw (' '..'Z')
    soft,      // the 5x7 font of the game menu's software picture
};

struct Entry {
    const char* call;  // a drawing call, matched as a whole word followed by "("
    int argument;      // which of its arguments is the text (0-based); -1: every argument
    Font font;
    const char* only_in;  // null: wherever it is called; else only in this file (a name shared by others)
};

constexpr Entry kEntries[] = {
    {"host_osd_push", 0, Font::osd, nullptr},
    {"host_action_toast", 0, Font::osd, nullptr},
    {"host_osd_set_status", 0, Font::osd, nullptr},
    {"host_osd_set_diagnostics", -1, Font::osd, nullptr},
    {"psx_frontend_on_savestate_refused", 2, Font::osd, nullptr},
    {"draw_text", 2, Font::osd_caps, "runtime/frontend/states/rewind.cpp"},
    {"draw_text", 2, Font::osd_caps, "runtime/frontend/states/savestate_menu_image.cpp"},
};

// Texts that reach a drawing call from outside the calling file.
struct Elsewhere {
    const char* file;      // the calling file
    const char* variable;  // the argument it passes
    const char* source;    // the file whose literals assigned to `variable` are the text; null: outside text
};

constexpr Elsewhere kElsewhere[] = {
    // The overlay builder's one-line notice, taken by the pump.
    {"runtime/frontend/pump/host_pump.cpp", "notice", "runtime/overlays/autocompile_run.cpp"},
    // A mod plug-in's notice: the plug-in's own words, which the display folds into its font.
    {"runtime/frontend/input/mouse_policy.cpp", "text", nullptr},
};

// The game menu's texts: every literal of the file that builds it (its items, title and hints).
constexpr const char* kSoftFontFiles[] = {"runtime/frontend/menus/game_menu.cpp"};

struct Text {
    std::string where;  // file:line
    std::string text;   // as it is drawn, escapes decoded
    Font font;
};

std::string source_root() { return KV_SOURCE_DIR; }

// The file with its comments blanked out (string and character literals kept), so that a call named in a
// comment is not read as one.
std::string without_comments(const std::string& s)
{
    std::string out = s;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '"' || s[i] == '\'') {
            const char quote = s[i];
            for (i++; i < s.size() && s[i] != quote; i++)
                if (s[i] == '\\')
                    i++;
        } else if (s.compare(i, 2, "//") == 0) {
            for (; i < s.size() && s[i] != '\n'; i++)
                out[i] = ' ';
        } else if (s.compare(i, 2, "/*") == 0) {
            const size_t end = s.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? s.size() : end + 2;
            for (; i < stop; i++)
                if (s[i] != '\n')
                    out[i] = ' ';
            i--;
        }
    }
    return out;
}

// The text of a call's arguments, from the character after its "(" to its matching ")".
std::string call_arguments(const std::string& s, size_t open)
{
    int depth = 1;
    size_t i = open;
    for (; i < s.size() && depth > 0; i++) {
        if (s[i] == '"' || s[i] == '\'') {
            const char quote = s[i];
            for (i++; i < s.size() && s[i] != quote; i++)
                if (s[i] == '\\')
                    i++;
        } else if (s[i] == '(') {
            depth++;
        } else if (s[i] == ')') {
            depth--;
        }
    }
    return s.substr(open, i - open - 1);
}

// The arguments split at the commas of the top level.
std::vector<std::string> split_arguments(const std::string& args)
{
    std::vector<std::string> out(1);
    int depth = 0;
    for (size_t i = 0; i < args.size(); i++) {
        const char c = args[i];
        if (c == '"' || c == '\'') {
            const size_t start = i;
            for (i++; i < args.size() && args[i] != c; i++)
                if (args[i] == '\\')
                    i++;
            out.back() += args.substr(start, i - start + 1);
            continue;
        }
        if (c == '(' || c == '[' || c == '{')
            depth++;
        if (c == ')' || c == ']' || c == '}')
            depth--;
        if (c == ',' && depth == 0)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Every string literal in `code`, its escapes decoded.
std::vector<std::string> literals_in(const std::string& code)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < code.size(); i++) {
        if (code[i] == '\'') {
            for (i++; i < code.size() && code[i] != '\''; i++)
                if (code[i] == '\\')
                    i++;
            continue;
        }
        if (code[i] != '"')
            continue;
        std::string text;
        for (i++; i < code.size() && code[i] != '"'; i++) {
            if (code[i] != '\\') {
                text += code[i];
                continue;
            }
            const char e = code[++i];
            if (e == 'n')
                text += '\n';
            else if (e == 't')
                text += '\t';
            else if (e == 'x' || e == 'u' || e == 'U') {
                // Only whether the character is one the fonts could have matters here: anything past ASCII
                // stands as a byte outside them.
                const size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
                const unsigned long cp = std::stoul(code.substr(i + 1, digits), nullptr, 16);
                text += cp < 0x80 ? static_cast<char>(cp) : '\x80';
                i += digits;
            } else if (e >= '0' && e <= '7') {
                text += static_cast<char>(e - '0');
            } else {
                text += e;  // \" \\ \'
            }
        }
        out.push_back(text);
    }
    return out;
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The positions just after "<name>(" wherever `name` stands as a whole word.
std::vector<size_t> calls_of(const std::string& code, const std::string& name)
{
    std::vector<size_t> out;
    for (size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        if (at > 0 && (is_word_char(code[at - 1]) || code[at - 1] == '.' || code[at - 1] == '>'))
            continue;
        size_t i = at + name.size();
        if (i < code.size() && is_word_char(code[i]))
            continue;
        while (i < code.size() && code[i] == ' ')
            i++;
        if (i < code.size() && code[i] == '(')
            out.push_back(i + 1);
    }
    return out;
}

std::string trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\n");
    const size_t b = s.find_last_not_of(" \t\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool is_identifier(const std::string& s)
{
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0])))
        return false;
    for (char c : s)
        if (!is_word_char(c))
            return false;
    return true;
}

// The literals `code` puts into `variable`: what it prints into it (snprintf, strftime's format) and what it
// assigns to it, "variable = ..." or ".variable = ...", up to the statement's end.
std::vector<std::string> literals_put_into(const std::string& code, const std::string& variable)
{
    std::vector<std::string> out;
    for (const char* printer : {"snprintf", "strftime"}) {
        for (size_t open : calls_of(code, printer)) {
            const std::vector<std::string> args = split_arguments(call_arguments(code, open));
            if (args.size() < 3 || trimmed(args[0]) != variable)
                continue;
            for (size_t a = 2; a < args.size(); a++)
                for (const std::string& l : literals_in(args[a]))
                    out.push_back(l);
        }
    }
    for (size_t at = code.find(variable); at != std::string::npos; at = code.find(variable, at + 1)) {
        if ((at > 0 && is_word_char(code[at - 1])) || is_word_char(code[at + variable.size()]))
            continue;
        size_t i = at + variable.size();
        while (i < code.size() && code[i] == ' ')
            i++;
        if (i + 1 >= code.size() || code[i] != '=' || code[i + 1] == '=')
            continue;
        const size_t end = code.find(';', i);
        for (const std::string& l : literals_in(code.substr(i + 1, end - i - 1)))
            out.push_back(l);
    }
    return out;
}

std::vector<fs::path> program_sources()
{
    std::vector<fs::path> out;
    for (const char* folder : {"runtime", "startup", "launcher"})
        for (const auto& e : fs::recursive_directory_iterator(fs::path(source_root()) / folder))
            if (e.is_regular_file() && e.path().extension() == ".cpp")
                out.push_back(e.path());
    return out;
}

std::string in_tree(const fs::path& p) { return fs::relative(p, source_root()).generic_string(); }

// Every text the display can be handed, or a failure for a call whose text the test cannot trace.
std::vector<Text> drawn_texts()
{
    std::vector<Text> out;
    for (const fs::path& path : program_sources()) {
        const std::string name = in_tree(path);
        const std::string raw = test_read_file(path.string());
        if (std::none_of(std::begin(kEntries), std::end(kEntries),
                         [&](const Entry& e) { return raw.find(e.call) != std::string::npos; }))
            continue;
        const std::string code = without_comments(raw);
        for (const Entry& entry : kEntries) {
            if (entry.only_in && name != entry.only_in)
                continue;
            for (size_t open : calls_of(code, entry.call)) {
                const std::string where =
                    name + ":" + std::to_string(std::count(code.begin(), code.begin() + open, '\n') + 1);
                const std::vector<std::string> args = split_arguments(call_arguments(code, open));
                for (size_t a = 0; a < args.size(); a++) {
                    if (entry.argument >= 0 && static_cast<int>(a) != entry.argument)
                        continue;
                    const std::string arg = trimmed(args[a]);
                    if (arg.find('"') != std::string::npos) {
                        for (const std::string& l : literals_in(arg))
                            out.push_back({where, l, entry.font});
                        continue;
                    }
                    if (!is_identifier(arg) || arg == "nullptr")
                        continue;  // a declaration's parameter, or no text at all
                    std::vector<std::string> put = literals_put_into(code, arg);
                    const Elsewhere* other = nullptr;
                    for (const Elsewhere& e : kElsewhere)
                        if (name == e.file && arg == e.variable)
                            other = &e;
                    if (other && other->source) {
                        const std::string source =
                            without_comments(test_read_file(source_root() + "/" + other->source));
                        put = literals_put_into(source, arg);
                    }
                    if (put.empty() && !other)
                        ADD_FAILURE() << where << ": " << entry.call << " draws \"" << arg
                                      << "\", whose text this file never writes; name where it comes from";
                    for (const std::string& l : put)
                        out.push_back({where + " (" + arg + ")", l, entry.font});
                }
            }
        }
    }
    for (const char* file : kSoftFontFiles) {
        const std::string code = without_comments(test_read_file(source_root() + "/" + file));
        std::string kept;  // the file without its #include lines
        for (size_t start = 0; start < code.size();) {
            size_t end = code.find('\n', start);
            end = end == std::string::npos ? code.size() : end + 1;
            if (code.compare(start, 8, "#include") != 0)
                kept += code.substr(start, end - start);
            start = end;
        }
        for (const std::string& l : literals_in(kept))
            out.push_back({file, l, Font::soft});
    }
    return out;
}

// The first character of `text` the font cannot draw as written, or -1.
int first_missing(const std::string& text, Font font)
{
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (font == Font::osd && (c == '\n' || osd_font_has_glyph(c)))
            continue;
        if (font == Font::osd_caps) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            if (c >= ' ' && c <= 'Z' && osd_font_has_glyph(c))
                continue;
        }
        if (font == Font::soft && trenlo_runtime_ui_soft_has_glyph(c))
            continue;
        return static_cast<int>(i);
    }
    return -1;
}

TEST(OsdTexts, EveryTextTheDisplayDrawsIsInItsFont)
{
    const std::vector<Text> texts = drawn_texts();
    // The test reads what it should: the toast that once carried a dash the font lacks is among them.
    const auto has = [&](const std::string& t) {
        return std::any_of(texts.begin(), texts.end(), [&](const Text& x) { return x.text == t; });
    };
    ASSERT_TRUE(has("Rewind is off: turn on Mods > Rewind or settings.toml [rewind]"));
    ASSERT_TRUE(has("Scanlines %s")) << "a text printed into a buffer";
    ASSERT_TRUE(has("Save states require a verified content plan")) << "a text assigned to a variable";
    ASSERT_TRUE(has("Overlay compile failed: see the log")) << "a text from another file";
    ASSERT_TRUE(has("SAVE STATES")) << "the save-state menu";
    ASSERT_TRUE(has("NO SNAPSHOTS YET")) << "the rewind strip";
    ASSERT_TRUE(has("Insert disc and resume")) << "the game menu";
    for (const Text& t : texts) {
        const int missing = first_missing(t.text, t.font);
        EXPECT_EQ(missing, -1) << t.where << ": \"" << t.text << "\" has a character its font lacks at " << missing;
        // A toast is cut at the display's width: one written longer loses its end.
        if (t.font == Font::osd && t.text.find('%') == std::string::npos) {
            EXPECT_LE(t.text.size(), static_cast<size_t>(HOST_OSD_MAX_TEXT)) << t.where << ": \"" << t.text << "\"";
        }
    }
}

}  // namespace KV_TEST_FILE
