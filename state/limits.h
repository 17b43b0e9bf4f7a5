// How many ports a rig has and how many disks a scan looks at.
#pragma once

inline constexpr int kMaxPorts = 16;
inline constexpr int kMaxDisks = 24;
