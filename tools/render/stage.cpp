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
// its render has only just made and not yet locked.
const char *const owner_mark = "owner";

bool remove_tree(const std::string &dir)
{
    if (DIR *d = opendir(dir.c_str()))
    {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    return rmdir(dir.c_str()) == 0;
}

} // namespace

void remove_stale_stages(const std::string &dir)
{
    std::vector<std::string> found;
    if (DIR *d = opendir(dir.c_str()))
    {
        while (dirent *e = readdir(d))
            if (std::strncmp(e->d_name, stage_prefix, std::strlen(stage_prefix)) == 0)
                found.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    for (const std::string &s : found)
    {
        // a render holds its folder's lock until it ends, however it ends
        int fd = open(s.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(fd, owner_mark, &st, AT_SYMLINK_NOFOLLOW) == 0)
            remove_tree(s);
        close(fd);
    }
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
    lock_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int mark = -1;
    if (lock_ < 0 || flock(lock_, LOCK_EX) != 0 ||
        (mark = open(file(owner_mark).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) < 0)
    {
        std::string why = std::strerror(errno);
        remove_tree(path_);
        if (lock_ >= 0)
            close(lock_);
        fail(out + ": cannot make a folder beside it (" + why + ")");
    }
    close(mark);
}

Stage::~Stage()
{
    remove_tree(path_);
    close(lock_);
}

bool Stage::present() const
{
    struct stat st;
    return stat(path_.c_str(), &st) == 0;
}

} // namespace render
