// FFmpeg's libraries, opened when the first clip is made, so that a replay
// without a clip starts with none of them (nor the many libraries they
// bring). The clip encoder calls FFmpeg's functions as it would with the
// libraries linked: FfmpegLibraries.cpp defines each one it uses, forwarding
// to the library opened here.
#pragma once

#include <optional>
#include <string>

namespace replay {

// Opens the libraries, once; later calls give the first call's answer. Why
// they cannot be used, naming the library, or nothing when they can. Any
// thread, but not two at once.
std::optional<std::string> LoadFfmpeg();

}  // namespace replay
