#include "stage.h"

#include "paths.h"
#include "report.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace render {

const char *const stage_prefix = ".velkor-render.";

namespace {

// Written once the folder is locked: a folder without it may be one that
// its render has only just made and not yet locked, or not a render's at
// all (a user's own folder of that name).
const char *const mark_name = "velkor-render";
const char mark_text[] = "a stage folder of velkor-render: removed when its render ends\n";

// How deep the clean-up goes into folders an engine made in its stage.
const int max_depth = 32;

// The names in the folder open as FD, but . and ..
std::vector<std::string> names_in(int fd)
{
    std::vector<std::string> names;
    int listing = dup(fd); // fdopendir takes it over
    DIR *d = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!d)
    {
        if (listing >= 0)
            close(listing);
        return names;
    }
    rewinddir(d); // the offset is shared with FD, which may have been listed before
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

bool ours(int fd, mode_t type)
{
    struct stat st;
    return fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == type && st.st_uid == geteuid();
}

// Empties the folder open as FD.  Everything is reached through FD, or a
// folder opened from it without following links, so a folder swapped
// for a link meanwhile leads nowhere else: what goes is only ever what
// lay in the folder that was opened and checked.
void empty_folder(int fd, int depth)
{
    for (const std::string &name : names_in(fd))
    {
        if (unlinkat(fd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue;
        int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        if (depth < max_depth && ours(sub, S_IFDIR))
            empty_folder(sub, depth + 1);
        close(sub);
        unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
}

// Removes NAME from the folder open as PARENT if it is still the folder
// open as FD (emptied), not one swapped in under its name.
void remove_folder(int parent, const std::string &name, int fd)
{
    struct stat a, b;
    if (fstat(fd, &a) == 0 && fstatat(parent, name.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// A render's stage: a folder of this user's, private as mkdtemp makes it,
// that holds the mark a render writes.
bool a_stage(int fd)
{
    struct stat st;
    if (!ours(fd, S_IFDIR) || fstat(fd, &st) != 0 || (st.st_mode & 07777) != 0700)
        return false;
    int mark = openat(fd, mark_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (mark < 0)
        return false;
    char buf[sizeof mark_text];
    ssize_t n = ours(mark, S_IFREG) ? read(mark, buf, sizeof buf) : -1;
    close(mark);
    return n == (ssize_t)sizeof mark_text - 1 && std::memcmp(buf, mark_text, (size_t)n) == 0;
}

bool stage_name(const std::string &name)
{
    size_t n = std::strlen(stage_prefix);
    return name.size() == n + 6 && name.compare(0, n, stage_prefix) == 0;
}

} // namespace

void remove_stale_stages(const std::string &dir)
{
    int parent = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    for (const std::string &name : names_in(parent))
    {
        if (!stage_name(name))
            continue;
        int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // a render holds its folder's lock until it ends, however it ends
        if (a_stage(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0 && a_stage(fd))
        {
            empty_folder(fd, 0);
            remove_folder(parent, name, fd);
        }
        close(fd);
    }
    close(parent);
}

bool inside_stage(const std::string &path)
{
    std::string p = canonical(path);
    for (size_t at = 0; (at = p.find(std::string("/") + stage_prefix, at)) != std::string::npos; at++)
        if (stage_name(p.substr(at + 1, p.find('/', at + 1) - at - 1)))
            return true;
    return false;
}

Stage::Stage(const std::string &dir, const std::string &out)
{
    remove_stale_stages(dir);
    // absolute: Pd runs in it, and links in it point into it
    std::string whole = real(dir);
    std::string pattern = (whole.empty() ? dir : whole) + "/" + stage_prefix + "XXXXXX";
    std::vector<char> tmpl(pattern.begin(), pattern.end());
    tmpl.push_back(0);
    if (!mkdtemp(tmpl.data()))
        fail(out + ": cannot make a folder beside it (" + std::strerror(errno) + ")");
    path_ = tmpl.data();
    lock_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int mark = -1;
    bool ok = lock_ >= 0 && flock(lock_, LOCK_EX) == 0 &&
              (mark = openat(lock_, mark_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) >= 0 &&
              write(mark, mark_text, sizeof mark_text - 1) == (ssize_t)sizeof mark_text - 1;
    std::string why = std::strerror(errno);
    if (mark >= 0 && close(mark) != 0)
        ok = false;
    if (!ok)
    {
        if (lock_ < 0)
            rmdir(path_.c_str());
        else
            remove();
        fail(out + ": cannot make a folder beside it (" + why + ")");
    }
}

void Stage::remove()
{
    empty_folder(lock_, 0);
    int parent = open(dir_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0)
    {
        remove_folder(parent, base_of(path_), lock_);
        close(parent);
    }
    close(lock_);
    lock_ = -1;
}

Stage::~Stage()
{
    if (lock_ >= 0)
        remove();
}

bool Stage::present() const
{
    struct stat st;
    return stat(path_.c_str(), &st) == 0;
}

} // namespace render
