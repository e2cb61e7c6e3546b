// A TOML text is edited as text: a small scanner finds where each key's value starts and ends (strings,
// multi-line strings and arrays spanning lines included), and only those spans change. The TOML library
// is not used to write: it would keep comments but not blank lines, the layout or a value's spelling.
#include "config/toml_line_edit.h"

#include <algorithm>
#include <cstdint>

namespace KivrelV4 {

namespace {

struct Item {
    std::vector<std::string> path;  // the table's path, then the key's parts
    bool editable = true;           // a plain key of a [table] (not of an array of tables, not an escaped name)
    size_t section = 0;
    size_t begin = 0, value_begin = 0, value_end = 0, end = 0;  // end: after the line's newline
};

struct Section {
    std::vector<std::string> path;
    bool array = false;
    size_t begin = 0, end = 0;  // the header line's start; the next header's (or the text's end)
    size_t insert_at = 0;       // after the header line, then after the section's last key
};

class Scanner {
public:
    explicit Scanner(const std::string& text) : s(text) {}

    bool scan(std::vector<Item>& items, std::vector<Section>& sections)
    {
        sections.push_back({});  // the top level
        while (i < s.size()) {
            const size_t line_begin = i;
            skip_blanks();
            if (i >= s.size())
                break;
            const char c = s[i];
            if (c == '\n' || c == '#') {
                i = line_end(i);
                continue;
            }
            if (c == '[') {
                sections.back().end = line_begin;
                Section section;
                section.begin = line_begin;
                section.array = i + 1 < s.size() && s[i + 1] == '[';
                i += section.array ? 2 : 1;
                bool plain = true;
                skip_blanks();
                if (!read_key(section.path, plain))
                    return false;
                skip_blanks();
                if (i >= s.size() || s[i] != ']')
                    return false;
                i = line_end(i);
                section.insert_at = i;
                sections.push_back(section);
                continue;
            }
            Item item;
            item.begin = line_begin;
            std::vector<std::string> parts;
            bool plain = true;
            if (!read_key(parts, plain))
                return false;
            skip_blanks();
            if (i >= s.size() || s[i] != '=')
                return false;
            i++;
            skip_blanks();
            item.value_begin = i;
            if (!skip_value(item.value_end))
                return false;
            i = line_end(i);
            item.end = i;
            const Section& section = sections.back();
            item.path = section.path;
            item.path.insert(item.path.end(), parts.begin(), parts.end());
            item.editable = plain && !section.array;
            item.section = sections.size() - 1;
            items.push_back(item);
            sections.back().insert_at = i;
        }
        sections.back().end = s.size();
        return true;
    }

private:
    void skip_blanks()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r'))
            i++;
    }

    // The index after the newline of the line holding `from`.
    size_t line_end(size_t from) const
    {
        const size_t nl = s.find('\n', from);
        return nl == std::string::npos ? s.size() : nl + 1;
    }

    static bool bare_key_char(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }

    // One part of a key; a quoted part with an escape in it is kept but marks the key as not ours.
    bool read_key_part(std::string& out, bool& plain)
    {
        if (i >= s.size())
            return false;
        if (s[i] == '"' || s[i] == '\'') {
            const char quote = s[i++];
            const size_t start = i;
            while (i < s.size() && s[i] != quote && s[i] != '\n') {
                if (quote == '"' && s[i] == '\\') {
                    plain = false;
                    i++;
                }
                i++;
            }
            if (i >= s.size() || s[i] != quote)
                return false;
            out = s.substr(start, i - start);
            i++;
            return true;
        }
        const size_t start = i;
        while (i < s.size() && bare_key_char(s[i]))
            i++;
        out = s.substr(start, i - start);
        return !out.empty();
    }

    bool read_key(std::vector<std::string>& parts, bool& plain)
    {
        for (;;) {
            std::string part;
            if (!read_key_part(part, plain))
                return false;
            parts.push_back(part);
            skip_blanks();
            if (i >= s.size() || s[i] != '.')
                return true;
            i++;
            skip_blanks();
        }
    }

    // At a quote: past the string it opens.
    bool skip_string()
    {
        const char quote = s[i];
        const bool basic = quote == '"';
        if (s.compare(i, 3, std::string(3, quote)) == 0) {
            i += 3;
            while (i < s.size()) {
                if (basic && s[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (s.compare(i, 3, std::string(3, quote)) == 0) {
                    i += 3;
                    // Up to two quotes right before the closing three belong to the string.
                    for (int extra = 0; extra < 2 && i < s.size() && s[i] == quote; extra++)
                        i++;
                    return true;
                }
                i++;
            }
            return false;
        }
        i++;
        while (i < s.size() && s[i] != '\n') {
            if (basic && s[i] == '\\') {
                i += 2;
                continue;
            }
            if (s[i] == quote) {
                i++;
                return true;
            }
            i++;
        }
        return false;
    }

    // From the value's first character to where the line's comment or newline starts; `value_end` is after
    // the value's last character. Arrays may span lines and hold comments.
    bool skip_value(size_t& value_end)
    {
        int depth = 0;
        value_end = i;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '"' || c == '\'') {
                if (!skip_string())
                    return false;
                value_end = i;
                continue;
            }
            if (c == '#' || c == '\n') {
                if (depth == 0)
                    break;
                i = line_end(i);
                continue;
            }
            if (c == '[' || c == '{')
                depth++;
            else if ((c == ']' || c == '}') && --depth < 0)
                return false;
            if (c != ' ' && c != '\t' && c != '\r')
                value_end = i + 1;
            i++;
        }
        return depth == 0 && value_end > 0;
    }

    const std::string& s;
    size_t i = 0;
};

struct Op {
    size_t pos = 0, erase = 0;
    std::string insert;
    size_t removes_item = SIZE_MAX;  // the item whose line this op removes
};

bool blank_text(const std::string& s, size_t from, size_t to)
{
    for (size_t i = from; i < to; i++)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n')
            return false;
    return true;
}

// A [table] whose every key the edits remove, with nothing else in it, goes with its keys, and so does
// the blank line before it, which the fixed layout puts there.
void drop_emptied_tables(const std::string& text, const std::vector<Item>& items, const std::vector<Section>& sections,
                         std::vector<Op>& ops)
{
    for (size_t si = 1; si < sections.size(); si++) {
        const Section& section = sections[si];
        bool any = false, all_removed = true;
        for (size_t it = 0; it < items.size(); it++) {
            if (items[it].section != si)
                continue;
            any = true;
            all_removed &= std::any_of(ops.begin(), ops.end(), [&](const Op& op) { return op.removes_item == it; });
        }
        const bool inserted = std::any_of(ops.begin(), ops.end(), [&](const Op& op) {
            return op.erase == 0 && op.pos >= section.begin && op.pos <= section.end;
        });
        if (!any || !all_removed || inserted)
            continue;
        size_t header_end = text.find('\n', section.begin);
        header_end = header_end == std::string::npos ? text.size() : header_end + 1;
        size_t cursor = header_end;
        bool only_blank = true;
        for (const Op& op : ops)
            if (op.removes_item != SIZE_MAX && items[op.removes_item].section == si) {
                only_blank &= blank_text(text, cursor, op.pos);
                cursor = op.pos + op.erase;
            }
        only_blank &= blank_text(text, cursor, section.end);
        if (!only_blank)
            continue;
        ops.erase(std::remove_if(ops.begin(), ops.end(),
                                 [&](const Op& op) {
                                     return op.removes_item != SIZE_MAX && items[op.removes_item].section == si;
                                 }),
                  ops.end());
        size_t begin = section.begin;
        if (begin >= 2 && text[begin - 1] == '\n' && text[begin - 2] == '\n')
            begin--;
        ops.push_back({begin, section.end - begin, {}, SIZE_MAX});
    }
}

bool starts_with(const std::vector<std::string>& path, const std::vector<std::string>& prefix)
{
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

bool toml_edit_keys(std::string& text, const std::vector<TomlKeyEdit>& edits)
{
    std::vector<Item> items;
    std::vector<Section> sections;
    if (!Scanner(text).scan(items, sections))
        return false;
    const std::string nl = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    // A line added at the very end of a file whose last line has no newline needs one first.
    auto line_at = [&](size_t pos, const std::string& line) {
        return (pos > 0 && text[pos - 1] != '\n' ? nl : std::string()) + line + nl;
    };

    std::vector<Op> ops;
    std::vector<std::string> new_tables;  // in the order of their first edit
    std::vector<std::vector<std::string>> new_table_lines;
    for (const TomlKeyEdit& e : edits) {
        std::vector<std::string> table;
        if (!e.table.empty())
            table.push_back(e.table);
        std::vector<std::string> path = table;
        path.push_back(e.key);
        auto item = std::find_if(items.begin(), items.end(), [&](const Item& it) { return it.path == path; });
        if (item != items.end()) {
            if (!item->editable)
                return false;
            if (e.value)
                ops.push_back({item->value_begin, item->value_end - item->value_begin, *e.value});
            else
                ops.push_back({item->begin, item->end - item->begin, {}, static_cast<size_t>(item - items.begin())});
            continue;
        }
        if (!e.value)
            continue;
        auto section = std::find_if(sections.begin(), sections.end(),
                                    [&](const Section& s) { return !s.array && s.path == table; });
        if (section != sections.end()) {
            ops.push_back({section->insert_at, 0, line_at(section->insert_at, e.new_line)});
            continue;
        }
        // The table exists through dotted keys or an inline table: a [table] header would define it twice.
        for (const Item& it : items)
            if (it.path.size() >= table.size() && starts_with(it.path, table))
                return false;
        auto known = std::find(new_tables.begin(), new_tables.end(), e.table);
        if (known == new_tables.end()) {
            new_tables.push_back(e.table);
            new_table_lines.push_back({});
            known = new_tables.end() - 1;
        }
        new_table_lines[static_cast<size_t>(known - new_tables.begin())].push_back(e.new_line);
    }
    if (!new_tables.empty()) {
        // Lines added to the last table already end the text with a newline.
        const bool closed =
            text.empty() || text.back() == '\n' ||
            std::any_of(ops.begin(), ops.end(), [&](const Op& op) { return op.erase == 0 && op.pos == text.size(); });
        std::string tail = closed ? std::string() : nl;
        for (size_t t = 0; t < new_tables.size(); t++) {
            if (!text.empty() || t > 0)
                tail += nl;
            tail += "[" + new_tables[t] + "]" + nl;
            for (const std::string& line : new_table_lines[t])
                tail += line + nl;
        }
        ops.push_back({text.size(), 0, tail});
    }

    std::stable_sort(ops.begin(), ops.end(), [](const Op& a, const Op& b) { return a.pos < b.pos; });
    drop_emptied_tables(text, items, sections, ops);
    // Lines added where a removal starts come first.
    std::stable_sort(ops.begin(), ops.end(), [](const Op& a, const Op& b) {
        return a.pos != b.pos ? a.pos < b.pos : (a.erase == 0) > (b.erase == 0);
    });
    std::string out;
    size_t cursor = 0;
    for (const Op& op : ops) {
        if (op.pos < cursor)
            return false;  // two edits of one span: a key written twice
        out.append(text, cursor, op.pos - cursor);
        out += op.insert;
        cursor = op.pos + op.erase;
    }
    out.append(text, cursor, std::string::npos);
    text = out;
    return true;
}

}  // namespace KivrelV4
