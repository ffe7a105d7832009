// The user's folders of pictures and videos from user-dirs.dirs.
#include "platform/user_folders.h"

#include "platform/system.h"

#include <filesystem>
#include <fstream>

namespace qelt::platform
{

namespace
{

// Larger files are no user-dirs.dirs; reading stops there.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
// Longer values are not folders anyone named.
constexpr std::size_t kMaxValue = 4096;

// The value of one line KEY="VALUE" when KEY is key (blanks before it allowed, anything after the
// closing quote ignored); none when the line sets another key, is a comment or is malformed.
std::optional<std::string> lineValue(std::string_view line, std::string_view key,
                                     const std::string& home)
{
    // Only spaces and tabs are skipped before the key, and the key must follow at once, so a
    // comment line starting with "#" never matches.
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    // This is a prefix test only: "XDG_PICTURES_DIRX=..." passes here but is rejected by the '='
    // check below.
    if (line.substr(0, key.size()) != key)
        return std::nullopt;
    line.remove_prefix(key.size());
    if (line.empty() || line.front() != '=')
        return std::nullopt;
    line.remove_prefix(1);
    if (line.empty() || line.front() != '"')
        return std::nullopt;
    line.remove_prefix(1);
    std::string value;
    bool closed = false;
    // Copies bytes up to the closing quote, and a backslash takes the byte after it as it stands,
    // so "a\"b" gives a"b.
    for (std::size_t i = 0; i < line.size(); ++i)
    {
        char c = line[i];
        if (c == '"')
        {
            closed = true;
            break;
        }
        if (c == '\\')
        {
            // A backslash as the very last byte has nothing to escape, so the line is malformed.
            if (++i == line.size())
                return std::nullopt;
            c = line[i];
        }
        // A NUL byte, or a value that has already reached kMaxValue, rejects the whole line rather
        // than cutting the value short.
        if (c == '\0' || value.size() >= kMaxValue)
            return std::nullopt;
        value += c;
    }
    if (!closed)
        return std::nullopt;
    std::string path;
    // "$HOME" counts only at the very start. With home "/home/u", the value "$HOME//Pictures"
    // gives "/home/u/Pictures" once the extra slashes are stripped.
    if (value.rfind("$HOME", 0) == 0)
    {
        std::string_view rest = std::string_view(value).substr(5);
        if (!rest.empty() && rest.front() != '/')
            return std::nullopt; // "$HOMEWORK" is no folder below home
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
        // "$HOME" or "$HOME/" alone leaves nothing after the slashes, which names home itself, so
        // it gives none.
        if (rest.empty() || home.empty())
            return std::nullopt;
        path = home + (home.back() == '/' ? "" : "/") + std::string(rest);
    }
    else if (!value.empty() && value.front() == '/')
        path = value;
    else
        return std::nullopt;
    // Trailing slashes are dropped but a lone "/" is kept, so "/media/pics//" becomes
    // "/media/pics".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Home is compared without its trailing slashes too, so home "/home/u/" and the value
    // "/home/u" both name home and give none.
    std::string bare = home;
    while (bare.size() > 1 && bare.back() == '/')
        bare.pop_back();
    if (path == bare)
        return std::nullopt;
    return path;
}

} // namespace

std::optional<std::string> userDirsValue(std::string_view text, std::string_view key,
                                         const std::string& home)
{
    // Only lines that parse replace found, so a malformed line after a good one leaves the earlier
    // value in place.
    std::optional<std::string> found;
    while (!text.empty())
    {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (std::optional<std::string> value = lineValue(line, key, home))
            found = std::move(value);
        // A last line without a line feed is still read, because substr with npos takes the rest
        // of the text.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return found;
}

std::string userFolder(UserFolder kind)
{
    // A missing HOME is treated as empty, which disables both the "$HOME" form and the final
    // fallback.
    const std::string home = getEnvironment("HOME").value_or("");
    std::string config = getEnvironment("XDG_CONFIG_HOME").value_or("");
    // An empty or relative XDG_CONFIG_HOME is ignored in favour of "$HOME/.config", and without a
    // home no file is read at all.
    if (config.empty() || config.front() != '/')
        config = home.empty() ? std::string() : home + "/.config";
    if (!config.empty())
    {
        std::ifstream in(config + "/user-dirs.dirs", std::ios::binary);
        std::string text;
        if (in)
        {
            // At most kMaxFileBytes are read; a longer file is cut there, and gcount shrinks the
            // text to the bytes actually read.
            text.resize(kMaxFileBytes);
            in.read(text.data(), std::streamsize(text.size()));
            text.resize(std::size_t(in.gcount()));
        }
        const char* key = kind == UserFolder::Pictures ? "XDG_PICTURES_DIR" : "XDG_VIDEOS_DIR";
        // The error_code overload makes a failing check answer false instead of throwing.
        std::error_code error;
        if (const std::optional<std::string> folder = userDirsValue(text, key, home);
            folder && std::filesystem::is_directory(*folder, error))
            return *folder + "/";
    }
    if (home.empty())
        return {};
    return home.back() == '/' ? home : home + "/";
}

} // namespace qelt::platform
