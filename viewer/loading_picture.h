// The engine's own loading picture: 800 x 600 with alpha, made from a few shapes when first asked.
#pragma once

#include <cstdint>
#include <vector>

namespace qelt
{

inline constexpr int kLoadingPictureWidth = 800;
inline constexpr int kLoadingPictureHeight = 600;

// Blue-green-red-alpha rows, top row first, 4 bytes a pixel: a warm paper ground that fades out
// at the edges, with a darker band where the progress bar runs.
const std::vector<uint8_t>& loadingPicture();

} // namespace qelt
