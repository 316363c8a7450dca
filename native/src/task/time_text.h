#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "common/clock.h"

namespace lomira {

// The instant a stored time text names, or nothing when it names none. Three forms are
// found in task files: the store's next run ("2026-12-14T09:05:00+0800"), a page-written
// UTC text ("2026-12-14T01:05:00.000Z", offsets with a colon too) and a local time without
// offset ("2026-12-14 09:05:00"), read in `zone`. Fractions of a second are dropped.
std::optional<std::chrono::sys_seconds> parse_time_text(std::string_view text, TimeZone zone);

}  // namespace lomira
