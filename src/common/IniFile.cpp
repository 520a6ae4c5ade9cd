/*
 * Reads, edits and writes INI text while keeping every line of it, so that comments, blank lines
 * and unparsed lines come back out as they were. FromText splits the text into Line records (the
 * raw text plus the section, key and value parsed from it), and Text joins the raw fields again
 * with CR LF. WriteString and DeleteKey edit those lines and also append to changes_. SaveOwnKeys
 * replays changes_, under a lock file, onto a fresh load of the file on disk, so keys that another
 * process saved in the meantime survive. Section and key names match without regard to ASCII case.
 */
#include "common/IniFile.h"

#include "common/FileUtil.h"
#include "common/Host.h"

#include <cctype>
#include <cerrno>
#include <filesystem>

namespace vantrel {

namespace {
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
} // namespace

// Compares one byte at a time after std::tolower. Strings of different length never match, so
// "Name" matches "NAME" but not "Name ".
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// Strips one pair of matching quotes, double or single. "\"a b\"" gives a b, while "'x\"" or a
// lone quote is returned as it is.
std::string Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return std::string(value.substr(1, value.size() - 2));
    return std::string(value);
}

IniFile IniFile::FromText(std::string_view text) {
    IniFile ini;
    std::string section;
    // Key lines before the first section header are kept only as raw text, so Get never finds
    // them.
    bool inSection = false;
    // A UTF-8 byte order mark is no part of the first line: a file saved by an editor that
    // puts one there keeps its first section.
    size_t pos = text.substr(0, 3) == kUtf8Bom ? 3 : 0;
    while (pos < text.size()) {
        // CR LF, LF and a lone CR (an old Mac editor's line end) all end a line.
        size_t eol = text.find_first_of("\r\n", pos);
        std::string_view raw =
            text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        // For "a\r\nb" the first line ends at 1 and the next starts at 3. A final line end adds no
        // empty line, so "a\r\n" comes back from Text unchanged.
        if (eol == std::string_view::npos)
            pos = text.size();
        else
            pos =
                eol + (text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n' ? 2 : 1);
        Line line;
        line.raw = std::string(raw);
        std::string trimmed = Trim(raw);
        // A '[' line without ']' is neither a header nor a key: it stays raw and the section
        // before it goes on. Anything after ']' is ignored, so "[a] ; note" names section a.
        if (!trimmed.empty() && trimmed.front() == '[') {
            size_t close = trimmed.find(']');
            if (close != std::string::npos) {
                section = Trim(std::string_view(trimmed).substr(1, close - 1));
                inSection = true;
                line.header = true;
                line.section = section;
            }
        } else if (inSection && !trimmed.empty() && trimmed.front() != ';') {
            // eq > 0 requires a name before '=', so "=x" stays a raw line.
            size_t eq = trimmed.find('=');
            if (eq != std::string::npos && eq > 0) {
                line.section = section;
                line.key = Trim(std::string_view(trimmed).substr(0, eq));
                // The value is trimmed and then unquoted, so k = " x " gives a value with its
                // inner spaces kept.
                line.value = Unquoted(Trim(std::string_view(trimmed).substr(eq + 1)));
            }
        }
        ini.lines_.push_back(std::move(line));
    }
    return ini;
}

// If the file does not exist, this succeeds with no lines and leaves changes_ as it was. If the
// file is read, the whole object is replaced, which also empties changes_.
bool IniFile::Load(const std::string& path, std::string* error) {
    lines_.clear();
    std::string text;
    std::string why;
    if (!ReadFileText(path, text, &why)) {
        std::error_code missing;
        if (!std::filesystem::exists(FsPath(path), missing))
            return true; // no file yet: nothing to read
        if (error)
            *error = why;
        return false;
    }
    *this = FromText(text);
    return true;
}

bool IniFile::Save(const std::string& path, std::string* error) const {
    return WriteFileAtomically(path, Text(), error);
}

bool IniFile::SaveOwnKeys(const std::string& path, std::string* error, const MergeChange& merge) {
    FileLock lock; // let go of on return
    // The lock is held from before the load until after the save, so another process that uses the
    // same lock file cannot save in between.
    if (!lock.Acquire(path + ".lock", error))
        return false;
    IniFile disk;
    bool ok = disk.Load(path, error);
    if (ok) {
        // Changes are replayed in the order they were made. When the merge callback returns true,
        // it has handled the change itself and the plain write or delete is skipped.
        for (const Change& change : changes_) {
            if (merge && merge(disk, change))
                continue;
            if (change.value)
                disk.WriteString(change.section, change.key, *change.value);
            else
                disk.DeleteKey(change.section, change.key);
        }
        // The replay through disk's own WriteString and DeleteKey recorded every change again.
        // Clearing them means the object that replaces *this has nothing pending.
        disk.changes_.clear();
        ok = disk.Save(path, error);
    }
    // On failure *this keeps its lines and changes_, so a later call replays the same changes
    // again.
    if (ok)
        *this = std::move(disk);
    return ok;
}

// Header and comment lines have an empty key and never match. Only the first matching line counts,
// and the result is -1 when there is none.
int IniFile::Find(std::string_view section, std::string_view key) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (!lines_[i].key.empty() && SameName(lines_[i].section, section) &&
            SameName(lines_[i].key, key))
            return static_cast<int>(i);
    return -1;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    int i = Find(Trim(section), Trim(key));
    if (i < 0)
        return std::nullopt;
    return lines_[static_cast<size_t>(i)].value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    auto value = Get(section, key);
    return value ? *value : std::string(fallback);
}

void IniFile::WriteString(std::string_view sectionName, std::string_view keyName,
                          std::string_view value) {
    const std::string section = Trim(sectionName);
    const std::string key = Trim(keyName);
    changes_.push_back({section, key, Trim(value)});
    Line line;
    line.section = section;
    line.key = key;
    line.value = Trim(value);
    line.raw = key + "=" + line.value;
    // An existing line is replaced whole: the key keeps its stored spelling, and any comment or
    // quotes in the old raw text are dropped.
    int existing = Find(section, key);
    if (existing >= 0) {
        line.key = lines_[static_cast<size_t>(existing)].key;
        line.raw = line.key + "=" + line.value;
        lines_[static_cast<size_t>(existing)] = std::move(line);
        return;
    }
    // After the last key of the section, or a new section at the end.
    int header = -1, last = -1;
    // With lines [a], x=1, [b], y=2, WriteString("a", "z", "3") finds header 0 and last 1, so the
    // key goes in at 2, before [b]. Keys under a repeated [a] header further down match too, so
    // the key goes after the very last of them.
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].header && SameName(lines_[i].section, section)) {
            if (header < 0)
                header = last = static_cast<int>(i);
        } else if (header >= 0 && !lines_[i].key.empty() && SameName(lines_[i].section, section))
            last = static_cast<int>(i);
    }
    // With no header of that name, the header and the key are appended at the end.
    if (header < 0) {
        Line head;
        head.header = true;
        head.section = section;
        head.raw = "[" + section + "]";
        lines_.push_back(std::move(head));
        lines_.push_back(std::move(line));
        return;
    }
    lines_.insert(lines_.begin() + last + 1, std::move(line));
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    // The change is recorded even when the key is absent, so the replay in SaveOwnKeys also
    // deletes a key another process added. Only the first matching line is erased.
    changes_.push_back({Trim(section), Trim(key), std::nullopt});
    int i = Find(Trim(section), Trim(key));
    if (i >= 0)
        lines_.erase(lines_.begin() + i);
}

// Names come in file order, each with the spelling of its first header.
std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (const Line& line : lines_) {
        if (!line.header)
            continue;
        bool seen = false;
        for (const auto& name : names)
            seen = seen || SameName(name, line.section);
        if (!seen)
            names.push_back(line.section);
    }
    return names;
}

// Repeated keys are all listed, in file order and with their stored spelling.
std::vector<std::string> IniFile::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    for (const Line& line : lines_)
        if (!line.key.empty() && SameName(line.section, Trim(section)))
            keys.push_back(line.key);
    return keys;
}

// Every line gets CR LF, the last one included, and an object with no lines gives an empty string.
std::string IniFile::Text() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.raw;
        text += "\r\n";
    }
    return text;
}

} // namespace vantrel
