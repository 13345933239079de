/*
 * Takes paths apart as text and resolves them against the file system. extension, dir_of and
 * base_of look at the string alone, so they work for files that do not exist; the others ask the
 * system. Failures come back as an empty string or the path unchanged, not as an exception.
 */
#include "paths.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>

namespace render {

std::string extension(const std::string &path)
{
    size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: a.b/c has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string e = path.substr(dot + 1);
    // tolower is undefined for negative values, which bytes above 127 can be as plain char.
    for (char &c : e)
        c = (char)std::tolower((unsigned char)c);
    return e;
}

std::string dir_of(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string real(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? buf : "";
}

std::string canonical(const std::string &path)
{
    std::string r = real(path);
    if (!r.empty())
        return r;
    std::string d = real(dir_of(path));
    // Just the folder is resolved here, so a dangling link keeps its own name. If the folder is
    // missing too, PATH comes back as given.
    return d.empty() ? path : d + "/" + base_of(path);
}

std::string absolute(const std::string &path)
{
    char buf[PATH_MAX];
    if (path.empty() || path[0] == '/' || !getcwd(buf, sizeof buf))
        return path;
    return std::string(buf) + "/" + path;
}

std::string find_program(const std::string &name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : "";
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    // The <= lets an empty last entry count: /bin: has one at its end, and it means the current
    // folder, like any empty entry.
    for (size_t at = 0; at <= p.size();)
    {
        size_t end = p.find(':', at);
        if (end == std::string::npos)
            end = p.size();
        std::string dir = end > at ? p.substr(at, end - at) : ".";
        if (access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
        at = end + 1;
    }
    return "";
}

} // namespace render
