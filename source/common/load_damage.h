#pragma once
// What the user is told about a source that loaded only in part (a container cut short or
// damaged somewhere): where its file stopped being readable and why, and what came before that
// point and is kept. The dialog and every command say it in these words.

#include <string>

#include "platform/result.h"
#include "source/common/subpicture_source.h"

namespace norvix {

// "FILE: at byte N: WHAT; what follows is lost, 2 language(s) and 14 unit(s) before it are kept"
std::string describe_damage(const Error& damage, const SubpictureSource& kept);

}  // namespace norvix
