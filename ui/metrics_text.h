#pragma once

#include <string>

#include "ui/rig_watch.h"

namespace tamarind {

// The content type of MetricsText: Prometheus's text exposition format.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// The rig's metrics in Prometheus's text exposition format: the tamarind_ prefix, base units,
// counters ending in _total, one label `port` where per port, every series known to exist shown
// (zero until it counts), no timestamps.
std::string MetricsText(const RigSnapshot& rig);

}  // namespace tamarind
