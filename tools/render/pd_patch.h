// Pd patches as text, built from named objects: connections name their
// ends, and Pd's object numbers are counted here, not by hand.
#ifndef VELKOR_RENDER_PD_PATCH_H
#define VELKOR_RENDER_PD_PATCH_H

#include <map>
#include <string>
#include <vector>

namespace render {

class Canvas
{
  public:
    // A canvas; TITLE "" for a patch's top one, else a subpatch's name.
    explicit Canvas(std::string title = "");
    // An object box, a message box, or a subpatch, each by a NAME unique in
    // this canvas, with its text as in a patch file.
    Canvas &obj(const std::string &name, const std::string &text);
    Canvas &msg(const std::string &name, const std::string &text);
    Canvas &sub(const std::string &name, const Canvas &inner);
    // A connection from FROM's OUTLET to TO's INLET; an unknown name is a
    // mistake of the program (std::logic_error).
    Canvas &connect(const std::string &from, int outlet, const std::string &to, int inlet);
    // The canvas as Pd reads it, its subpatches within.
    std::string text() const;

  private:
    int index_of(const std::string &name) const;
    void add(const std::string &name, const std::string &box);
    std::string title_;
    std::vector<std::string> boxes_, wires_;
    std::map<std::string, int> index_;
};

} // namespace render

#endif
