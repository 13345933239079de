// File names as the render takes them apart.
#ifndef VELKOR_RENDER_PATHS_H
#define VELKOR_RENDER_PATHS_H

#include <string>

namespace render {

// The extension in lower case, without the dot; "" if none.
std::string extension(const std::string &path);
std::string dir_of(const std::string &path);
std::string base_of(const std::string &path);
// The resolved path, or "" if it does not exist.
std::string real(const std::string &path);
// The same for a file that may not exist yet: its folder resolved.
std::string canonical(const std::string &path);
// PATH from the root: relative ones from the current folder; "" stays "".
std::string absolute(const std::string &path);
// The program as the shell would find it on PATH; "" if none.
std::string find_program(const std::string &name);

} // namespace render

#endif
