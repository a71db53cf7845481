#include "source/unit_decoder.h"

#include "source/subpicture_source.h"

namespace norvix {

// Replaced by the real VOB unit decoder (being written now).
bool SubpictureSource::decode(int n) { return false; }

}  // namespace norvix
