/*
 * Decodes one entry's unit and settles how long its picture stays. The full decode and the
 * controls-only decode differ just in the decoder function they pass to a shared path: check the
 * index, read the unit, decode it, then time it against the next entry or the title's end. decode
 * fills the object's own image and state and derives the greys from them; decode_controls works on
 * what the caller hands in.
 */
#include "source/common/unit_source.h"

#include <string>

#include "source/common/unit_greys.h"

namespace norvix {

template <typename Decode>
Status UnitSource::decode_with(int n, UnitDecoderState& state, SubpictureImage& picture, Decode decode,
                               std::vector<uint8_t>* bytes) {
  const std::vector<SubpictureEntry>& list = selected_entries();
  if (n < 0 || static_cast<size_t>(n) >= list.size()) return missing_entry(n);
  Result<std::vector<uint8_t>> unit = read_unit(n);
  if (!unit) return unit.error();
  if (Status decoded = decode(ByteView(unit->data(), unit->size()), state, picture); !decoded.ok()) {
    Error error = decoded.error();
    error.what = "unit " + std::to_string(n) + ": " + error.what;
    error.offset = -1;  // the offset was within the unit's own bytes
    return error;
  }
  const size_t i = static_cast<size_t>(n);
  // Cleared for each unit, because a picture used again would otherwise keep the flag from an
  // earlier last unit.
  picture.lasts_to_title_end = false;
  if (i + 1 < list.size()) {
    end_at_next_unit_ticks(picture, list[i].start_ticks(), list[i + 1].start_ticks());
  } else if (picture.duration_ms == kShownToTheEnd && title_end_ticks >= 0) {
    // The last unit without a stop stays until the title ends, as a player shows it.
    end_at_next_unit_ticks(picture, list[i].start_ticks(), title_end_ticks);
    picture.lasts_to_title_end = true;
  }
  // Handed over last, since the decoder's view points into this buffer.
  if (bytes != nullptr) *bytes = std::move(*unit);
  return success();
}

Status UnitSource::decode(int n) {
  const std::vector<SubpictureEntry>& list = selected_entries();
  if (n < 0 || static_cast<size_t>(n) >= list.size()) return missing_entry(n);
  // Returning here also keeps the same unit from running through decoder_state twice in a row.
  if (n == image.decoded_entry) return success();  // the picture is already there
  NORVIX_TRY(decode_with(n, decoder_state, image, decode_unit, nullptr));
  image.decoded_entry = n;
  picture_greys_ = unit_greys(image.colors);
  return success();
}

Status UnitSource::decode_controls(int n, UnitDecoderState& state, SubpictureImage& picture,
                                   std::vector<uint8_t>* bytes) {
  return decode_with(n, state, picture, decode_unit_controls, bytes);
}

}  // namespace norvix
