// The tool box's file, path and string helpers. They keep no state and report failure only through
// their results; nothing here writes to a log.
#include "core/ToolPrivate.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace Tolvanex {

namespace {

// Owner-only read, write and search. The process umask can narrow this further.
constexpr mode_t kDirMode = 0700;

// Backslashes become forward slashes so that paths written with either separator reach the POSIX
// calls in one form.
string normalised(const string& path)
{
    string copy = path;
    std::replace(copy.begin(), copy.end(), '\\', '/');
    return copy;
}

// An empty path fails without calling stat. stat follows symbolic links, so a link reports on its
// target.
bool statPath(const string& path, struct stat& st)
{
    return !path.empty() && ::stat(normalised(path).c_str(), &st) == 0;
}

bool hasWildCard(const string& path)
{
    return path.find_first_of("*?") != string::npos;
}

// True if the directory was made, or if it already exists as a directory. A file of that name
// gives false.
bool mkdirOrExists(const string& dir)
{
    if (::mkdir(dir.c_str(), kDirMode) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The recursion of dirCreate on a path that is already normalised.
bool createDirsOf(const string& path)
{
    // Only the part before the last slash counts as directories. "save/slot1/data.bin" makes
    // "save/slot1/", and a path ending in '/' makes everything up to it.
    const size_t slash = path.rfind('/');
    if (slash == string::npos)
        return true; // the whole text is a file name: there is no directory to make
    const string prefix = path.substr(0, slash + 1);
    // The prefix keeps its trailing slash, which mkdir accepts.
    if (::mkdir(prefix.c_str(), kDirMode) == 0)
        return true;
    if (errno == EEXIST) {
        struct stat st;
        return ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // Any failure other than a missing parent, such as no permission, stops without trying the
    // parents.
    if (errno != ENOENT)
        return false;
    // The parent is made first by recursion on the text without the last slash. Then this level is
    // tried again.
    if (!createDirsOf(path.substr(0, slash)))
        return false;
    return mkdirOrExists(prefix);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Files and paths

bool Tool::dirExists(const string& path)
{
    struct stat st;
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool Tool::fileExists(const string& path)
{
    struct stat st;
    // True for anything that stat finds and that is not a directory, such as device files or pipes
    // as well as regular files.
    return statPath(path, st) && !S_ISDIR(st.st_mode);
}

bool Tool::dirCreate(const string& path)
{
    if (path.empty())
        return false;
    return createDirsOf(normalised(path));
}

bool Tool::fileRemove(const string& path)
{
    if (path.empty())
        return false;
    const string target = normalised(path);
    // Without '*' or '?', the single path goes straight to SDL_RemovePath, which removes a file or
    // an empty directory.
    if (!hasWildCard(target))
        return SDL_RemovePath(target.c_str());

    const size_t slash = target.rfind('/');
    string dir;
    if (slash == string::npos)
        dir = "./";
    else if (slash == 0)
        dir = "/";
    else
        dir = target.substr(0, slash);
    const string pattern = slash == string::npos ? target : target.substr(slash + 1);

    int count = 0;
    char** entries = SDL_GlobDirectory(dir.c_str(), pattern.c_str(), 0, &count);
    // A null listing counts as success: nothing matched, so nothing was left behind.
    if (!entries)
        return true; // nothing listed, nothing to remove
    // One failed removal does not stop the others, but the result becomes false.
    bool allRemoved = true;
    for (int n = 0; n < count; ++n) {
        string entryPath = dir;
        if (entryPath.back() != '/')
            entryPath += '/';
        entryPath += entries[n];
        if (!SDL_RemovePath(entryPath.c_str()))
            allRemoved = false;
    }
    // The listing is one SDL allocation, released with a single SDL_free.
    SDL_free(entries);
    return allRemoved;
}

bool Tool::fileGetAbsolutePath(const string& path, string& out)
{
    if (path.empty())
        return false;
    // realpath resolves only existing paths. Unlike the other helpers, it gets the text without
    // backslash conversion.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return false;
    out = resolved;
    return true;
}

bool Tool::fileGetExePath(string& out)
{
    char exe[PATH_MAX];
    // readlink does not terminate the text. One byte is kept free for that, and a failure (-1)
    // leaves an empty string, so fileGetDir returns false.
    const ssize_t len = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    exe[len > 0 ? len : 0] = '\0';
    string path = exe;
    char resolved[PATH_MAX];
    if (!path.empty() && ::realpath(path.c_str(), resolved))
        path = resolved;
    // The result is the directory that holds the executable, not the executable's own path.
    return fileGetDir(path, out);
}

bool Tool::fileGetDir(const string& path, string& out)
{
    if (path.empty())
        return false;
    const string norm = normalised(path);
    const size_t slash = norm.rfind('/');
    // A name with no slash gives an empty directory but still returns true. "data\\maps\\a.tmx"
    // gives "data/maps", and "/game" gives an empty string too.
    out = slash == string::npos ? string() : norm.substr(0, slash);
    return true;
}

bool Tool::fileGetName(const string& path, string& out)
{
    if (path.empty())
        return false;
    // Both separators are searched without normalising. Everything from the last dot is then cut:
    // "a/b.tar.gz" gives "b.tar", and ".hidden" gives an empty name.
    const size_t sep = path.find_last_of("/\\");
    string name = sep == string::npos ? path : path.substr(sep + 1);
    const size_t dot = name.rfind('.');
    if (dot != string::npos)
        name.resize(dot);
    out = std::move(name);
    return true;
}

bool Tool::fileGetExtension(const string& path, string& out)
{
    if (path.empty())
        return false;
    // The dot is searched for across the whole path, not only the final name. No dot gives an
    // empty extension, with the result still true.
    const size_t dot = path.rfind('.');
    out = dot == string::npos ? string() : path.substr(dot + 1);
    return true;
}

bool Tool::fileCheckExtension(const string& path, const string& ext)
{
    if (path.empty() || ext.empty())
        return false;
    const size_t dot = path.rfind('.');
    // Case-sensitive, and ext is given without its dot: "x.PNG" against "png" is false.
    return dot != string::npos && path.compare(dot + 1, string::npos, ext) == 0;
}

bool Tool::fileOpenDialog(const string&, const char*, string&)
{
    // No dialog exists here: the result is always false and the output is left untouched.
    return false;
}

bool Tool::fileSaveDialog(const string&, const char*, string&)
{
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Strings

bool Tool::szCopy(char* dst, const char* src, size_t size)
{
    // An empty source also fails and leaves dst unchanged.
    if (!dst || !src || size == 0 || src[0] == '\0')
        return false;
    // strnlen never reads past size bytes, so src need not be terminated within the buffer.
    const size_t len = ::strnlen(src, size);
    // A short text is zero-filled to the end. A long one is cut: size 4 with "abcdef" gives "abc"
    // and a terminator.
    if (len < size) {
        std::memcpy(dst, src, len);
        std::memset(dst + len, 0, size - len);
    } else {
        std::memcpy(dst, src, size - 1);
        dst[size - 1] = '\0';
    }
    return true;
}

bool Tool::getDateStamp(string& out)
{
    // The asctime layout, written here so that it never depends on a locale.
    static const char* const kDays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const kMonths[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct",
        "Nov", "Dec" };
    const time_t now = ::time(nullptr);
    struct tm local;
    if (!::localtime_r(&now, &local))
        return false;
    char text[64];
    // %3d right-aligns the day in three columns, as asctime does, so single-digit days get two
    // spaces. There is no trailing newline. The % 7 and % 12 keep the table indices in range.
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[local.tm_wday % 7],
        kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 1900 + local.tm_year);
    out = text;
    return true;
}

bool Tool::strCompare(const string& a, const string& b)
{
    // Different lengths fail at once. The rest compares byte by byte after tolower, so only ASCII
    // letters fold in the "C" locale.
    if (a.size() != b.size())
        return false;
    for (size_t n = 0; n < a.size(); ++n) {
        if (std::tolower(static_cast<unsigned char>(a[n])) != std::tolower(static_cast<unsigned char>(b[n])))
            return false;
    }
    return true;
}

bool Tool::strToLowerCase(string& s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return true;
}

bool Tool::strToUpperCase(string& s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return true;
}

bool Tool::strTovStr(string text, string delim, vector<string>& out)
{
    // Results are appended to out, which is never cleared. An empty delimiter appends the whole
    // text as one entry.
    if (delim.empty()) {
        out.push_back(std::move(text)); // nothing to split at
        return true;
    }
    size_t start = 0;
    for (size_t at = text.find(delim); at != string::npos; at = text.find(delim, start)) {
        out.push_back(text.substr(start, at - start));
        start = at + delim.size();
    }
    // The text after the last delimiter always goes in. "a,,b" split on "," gives "a", "" and "b",
    // and empty text gives one empty string.
    out.push_back(text.substr(start));
    return true;
}

int Tool::strDecToInt(string s)
{
    // One leading '-' is accepted; no spaces or '+'. Reading stops at the first non-digit: "12ab"
    // gives 12, and "-" gives 0. Unsigned arithmetic wraps instead of overflowing.
    size_t n = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (negative)
        n = 1;
    uint32_t value = 0;
    for (; n < s.size() && s[n] >= '0' && s[n] <= '9'; ++n)
        value = value * 10u + uint32_t(s[n] - '0');
    return static_cast<int>(negative ? 0u - value : value);
}

int Tool::strHexToInt(string s)
{
    size_t first = 0;
    if (s.size() >= 2 && s[0] == '0' && s[1] == 'x')
        first = 2;
    else if (!s.empty() && s[0] == '#')
        first = 1;
    uint32_t sum = 0;
    uint32_t weight = 1;
    // Walks from the last character back, multiplying the weight by 16 each step. "#1F" gives 15 +
    // 1 * 16 = 31. Only a lower-case "0x" prefix is recognised.
    for (size_t n = s.size(); n > first; --n) {
        const auto c = static_cast<unsigned char>(s[n - 1]);
        // Letters go to upper case, then 'A' (65) minus 55 gives 10.
        const uint32_t digit = std::isdigit(c) ? uint32_t(c - '0') : uint32_t(std::toupper(c) - 55);
        sum += digit * weight;
        weight *= 16u;
    }
    return static_cast<int>(sum);
}

bool Tool::intToStrDec(int v, string& out)
{
    char text[16];
    // Sixteen bytes hold the longest int, "-2147483648". to_chars writes no terminator, so the
    // string is built from the range.
    const auto result = std::to_chars(text, text + sizeof text, v);
    out.assign(text, result.ptr);
    return true;
}

bool Tool::intToStrHex(int v, string& out)
{
    char text[16];
    // Negative values print as their 32-bit two's complement in lower case with no prefix: -1
    // gives "ffffffff", which strHexToInt reads back as -1.
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(v));
    out = text;
    return true;
}

bool Tool::vStrToFile(const vector<string>& lines, const string& path)
{
    // Mode "w" truncates an existing file. Each line is followed by '\n' and flushed, so the file
    // holds every line written so far.
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    for (const string& line : lines) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fputc('\n', file);
        std::fflush(file);
    }
    std::fclose(file);
    return true;
}

bool Tool::fileTovStr(vector<string>& lines, const string& path)
{
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!file)
        return false;
    char* buffer = nullptr; // getline's own buffer, from the C heap
    size_t capacity = 0;
    ssize_t len;
    // Lines are appended to the vector. One trailing '\n' is removed, and a '\r' before it stays.
    // The length comes from getline, so embedded zero bytes are kept.
    while ((len = ::getline(&buffer, &capacity, file)) >= 0) {
        if (len > 0 && buffer[len - 1] == '\n')
            --len;
        lines.emplace_back(buffer, size_t(len));
    }
    std::free(buffer);
    std::fclose(file);
    return true;
}

} // namespace Tolvanex
