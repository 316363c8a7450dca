#pragma once

#include "updater/http_client.h"

namespace lomira {

// The update check's reply is a small JSON object: it must come quickly and stay small.
inline const HttpLimits kUpdateCheckLimits{
    .connect_timeout = std::chrono::seconds(15),
    .low_speed_bytes = 100,
    .low_speed_time = std::chrono::seconds(30),
    .total_timeout = std::chrono::seconds(60),
    .max_body_bytes = 1u << 20,
};

// An update may be large and the line slow, but a download that stops moving, or grows past
// any real update, is given up.
inline const HttpLimits kUpdateDownloadLimits{
    .connect_timeout = std::chrono::seconds(15),
    .low_speed_bytes = 1024,
    .low_speed_time = std::chrono::seconds(60),
    .total_timeout = std::chrono::milliseconds(0),
    .max_body_bytes = std::uint64_t{1} << 30,
};

}  // namespace lomira
