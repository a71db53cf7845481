// Operations whose implementations are being written now; each moves to its own file.
#include "source/subpicture_source.h"

namespace norvix {
}  // namespace norvix
