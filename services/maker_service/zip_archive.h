#pragma once

// ZIP archives of one member, built in memory with minizip.

#include <optional>
#include <string_view>

#include "text/gbk_text.h"
#include "text/time_text.h"

namespace shelf {

/// A deflated ZIP archive holding `content` as `member_name`, stamped with `modified`;
/// nullopt when minizip fails.
std::optional<Bytes> make_single_member_zip(std::string_view member_name, std::string_view content,
                                            const LocalTime& modified);

}  // namespace shelf
