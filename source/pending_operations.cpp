// Operations whose implementations are being written now; each moves to its own file.
#include "source/subpicture_source.h"

namespace norvix {
bool SubpictureSource::save_gif(const std::string&, bool) { return false; }
}  // namespace norvix
