// What `smirrel-replay --help` prints.
#pragma once

namespace replay {

extern const char kUsage[];

}  // namespace replay
