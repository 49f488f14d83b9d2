/*
 * Turns what one pass found in a damaged installer into the reasons and lines for what was not
 * saved, first member by member, then for the unseen rest.
 */
#include "installer_file/salvage.h"

#include <algorithm>

namespace installer_file {

std::string SalvageJudge::End() const {
  // Without a check trailer only the structure vouches for a member:
  // after the first damage it does not.
  if (checked_ && !matches_) return "its CRC-32 does not match the check trailer";
  // A matching CRC-32 outranks earlier damage, so this applies only when no verdict came since
  // Begin().
  if (!checked_ && after_damage_) return "it follows damage, and no check trailer vouches for it";
  return "";
}

std::string NotSavedLine(int64_t offset, const std::string& member, const std::string& why) {
  return Where(offset, member) + ": not saved: " + why;
}

std::string UnseenLine(const PayloadReport& r, int64_t lost, int64_t* unseen) {
  *unseen = 0;
  if (!r.rest_lost) return "";
  // With 10 members in the trailer, 5 intact and 2 lost, 3 more are unseen; the clamp keeps the
  // count from going negative.
  if (r.trailer_members >= 0) {
    *unseen = std::max<int64_t>(0, r.trailer_members - r.intact - lost);
    if (*unseen == 0) return "";
    return std::to_string(*unseen) + (lost > 0 ? " more" : "") + (*unseen == 1 ? " member" : " members") +
           " not saved: the stream cannot be read past the fault";
  }
  // Without a trailer count `unseen` stays 0, since only bytes can be told.
  if (lost == 0 && r.decode.DecodedCount < r.decode.StreamLength) {
    return "the Bundle from offset " + std::to_string(r.decode.DecodedCount) + " on (" +
           std::to_string(r.decode.StreamLength - r.decode.DecodedCount) +
           " bytes) not saved: the stream cannot be read past the fault";
  }
  return "";
}

}  // namespace installer_file
