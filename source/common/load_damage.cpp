/*
 * Words the message for a partly loaded source by counting what was kept.
 */
#include "source/common/load_damage.h"

namespace norvix {

// A language without units still counts as kept, giving "1 language(s) and 0 unit(s)".
std::string describe_damage(const Error& damage, const SubpictureSource& kept) {
  size_t units = 0;
  for (const auto& list : kept.entries) units += list.size();
  if (units == 0 && kept.language_codes.empty()) return damage.message() + "; nothing in it can be used";
  return damage.message() + "; what follows is lost, " + std::to_string(kept.language_codes.size()) +
         " language(s) and " + std::to_string(units) + " unit(s) before it are kept";
}

}  // namespace norvix
