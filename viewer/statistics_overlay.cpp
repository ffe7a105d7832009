// The statistics panel: its lines made again from the figures of each half second.
#include "viewer/statistics_overlay.h"

#include <cstdio>
#include <vector>

namespace qelt
{
namespace
{

// Lines of one width, so the panel keeps its size while the figures change.
constexpr std::size_t kLineWidth = 30;

// Pads the name to 11 columns so every value starts in the same column, then pads or cuts the
// whole line to kLineWidth; a value longer than 19 characters loses its tail.
std::string line(const char* name, const std::string& value)
{
    std::string text = name;
    text.resize(11, ' ');
    text += value;
    text.resize(kLineWidth, ' ');
    return text;
}

std::vector<std::string> statisticsLines(const std::string& frame, const std::string& draws,
                                         const std::string& triangles, const std::string& renderer)
{
    return {line("Frame", frame), line("Draws", draws), line("Triangles", triangles),
            line("Renderer", renderer)};
}

} // namespace

// Dashes fill the panel until the first half second has passed, so it shows at full size from the
// start.
cStatisticsOverlay::cStatisticsOverlay()
{
    panel_.setLines(statisticsLines("-", "-", "-", "-"));
}

// Restarting the period on both showing and hiding keeps frames from hidden time out of the first
// figures.
void cStatisticsOverlay::toggle(Clock::time_point now)
{
    visible_ = !visible_;
    periodStart_ = now;
    frames_ = 0;
}

void cStatisticsOverlay::frameDrawn(int triangles, int draws, const std::string& renderer,
                                    Clock::time_point now)
{
    if (!visible_)
        return;
    ++frames_;
    const auto elapsed = now - periodStart_;
    if (elapsed < kShowEvery)
        return;
    // The period's time is averaged over its frames: 30 frames in 500 ms give 16.7 ms, shown as 60
    // f/s.
    const double milliseconds =
        std::chrono::duration<double, std::milli>(elapsed).count() / frames_;
    char frame[32];
    std::snprintf(frame, sizeof frame, "%.1f ms  %.0f f/s", milliseconds, 1000.0 / milliseconds);
    // Zero draws with triangles drawn means the renderer does not count draws, so "not counted" is
    // shown instead of 0.
    panel_.setLines(
        statisticsLines(frame, draws > 0 || triangles == 0 ? std::to_string(draws) : "not counted",
                        std::to_string(triangles), renderer.empty() ? "none" : renderer));
    periodStart_ = now;
    frames_ = 0;
}

void cStatisticsOverlay::draw(int viewWidth, int viewHeight)
{
    if (visible_)
        panel_.draw(viewWidth, viewHeight);
}

} // namespace qelt
