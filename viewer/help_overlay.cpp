// The help panel: the key list, drawn into a picture once.
#include "viewer/help_overlay.h"

#include "viewer/key_help.h"

#include <string>
#include <vector>

namespace qelt
{
namespace
{

std::vector<std::string> helpLines()
{
    std::vector<std::string> lines = {"Keys and mouse (H or F1 hides this)", ""};
    for (const cKeyHelp& key : viewKeyHelp())
    {
        std::string line = key.keys;
        line.resize(26, ' ');
        lines.push_back(line + key.action);
    }
    return lines;
}

} // namespace

cHelpOverlay::cHelpOverlay()
{
    panel_.setLines(helpLines());
}

void cHelpOverlay::draw(int viewWidth, int viewHeight)
{
    if (visible_)
        panel_.draw(viewWidth, viewHeight);
}

} // namespace qelt
