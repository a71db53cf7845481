// Operations whose implementations are being written now; each moves to its own file.
#include "source/subpicture_source.h"

namespace norvix {
bool SubpictureSource::read_ifo(const std::string&) { return false; }
bool SubpictureSource::create_index(const std::string&) { return false; }
bool SubpictureSource::save_index(const std::string&) { return false; }
bool SubpictureSource::load_index(const std::string&) { return false; }
bool SubpictureSource::save_gif(const std::string&, bool) { return false; }
}  // namespace norvix
