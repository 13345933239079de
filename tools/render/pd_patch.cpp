/*
 * Builds a Pd patch as text from boxes that callers name. Each box takes the next number as it is
 * added, and connect() turns names into those numbers, so both ends must exist before they are
 * wired. text() then joins the stored lines.
 */
#include "pd_patch.h"

#include <stdexcept>

namespace render {

Canvas::Canvas(std::string title) : title_(std::move(title)) {}

void Canvas::add(const std::string &name, const std::string &box)
{
    if (!index_.emplace(name, (int)boxes_.size()).second)
        throw std::logic_error("two boxes named " + name);
    boxes_.push_back(box);
}

// Every box at its own place, in a column: Pd needs places, not these.
static std::string place(size_t i)
{
    // Twenty to a column: box 23 lands at 210 100.
    return std::to_string(10 + 200 * (i / 20)) + " " + std::to_string(10 + 30 * (i % 20));
}

Canvas &Canvas::obj(const std::string &name, const std::string &text)
{
    add(name, "#X obj " + place(boxes_.size()) + " " + text + ";\n");
    return *this;
}

Canvas &Canvas::msg(const std::string &name, const std::string &text)
{
    add(name, "#X msg " + place(boxes_.size()) + " " + text + ";\n");
    return *this;
}

Canvas &Canvas::sub(const std::string &name, const Canvas &inner)
{
    // The inner text is copied now, so later changes to INNER do not reach this canvas; the whole
    // subpatch counts as one box here.
    add(name, inner.text() + "#X restore " + place(boxes_.size()) + " pd " + inner.title_ + ";\n");
    return *this;
}

int Canvas::index_of(const std::string &name) const
{
    auto at = index_.find(name);
    if (at == index_.end())
        throw std::logic_error("no box named " + name);
    return at->second;
}

Canvas &Canvas::connect(const std::string &from, int outlet, const std::string &to, int inlet)
{
    wires_.push_back("#X connect " + std::to_string(index_of(from)) + " " + std::to_string(outlet) + " " +
                     std::to_string(index_of(to)) + " " + std::to_string(inlet) + ";\n");
    return *this;
}

std::string Canvas::text() const
{
    std::string t = title_.empty() ? "#N canvas 0 50 450 300 12;\n" : "#N canvas 0 50 450 300 " + title_ + " 0;\n";
    // Pd numbers the boxes in the order it reads them, so this order must match index_.
    for (const std::string &b : boxes_)
        t += b;
    for (const std::string &w : wires_)
        t += w;
    return t;
}

} // namespace render
