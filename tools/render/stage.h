// The render's private folder beside OUT's target: everything the render
// makes lies in it until the result is renamed into place, so nothing
// half-made ever bears OUT's name.  Its name is fixed in length, so OUT's
// name may be as long as its folder allows.
#ifndef VELKOR_RENDER_STAGE_H
#define VELKOR_RENDER_STAGE_H

#include <string>

namespace render {

class Stage
{
  public:
    // Makes the folder in DIR, held for as long as this process lives, after
    // removing those of renders that are gone (killed, the machine off).
    // A failure names OUT.
    Stage(const std::string &dir, const std::string &out);
    // Removes the folder and all in it, through the descriptor it holds.
    ~Stage();
    Stage(const Stage &) = delete;
    Stage &operator=(const Stage &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Still there (the user may remove OUT's folder while it renders).
    bool present() const;

  private:
    void remove();
    std::string path_;
    int lock_ = -1;
};

// The folders' names: this, then six characters of mkdtemp.
extern const char *const stage_prefix;

// Removes the stage folders in DIR whose render is gone: folders of this
// user's with the mark a render writes, whose lock no render holds.  The
// others stay: those held by their renders, and any that only bear the
// name.
void remove_stale_stages(const std::string &dir);

// True if PATH lies in a stage folder, which a later render would remove.
bool inside_stage(const std::string &path);

} // namespace render

#endif
