// The grid segment: an endless line grid in the x-y plane, rescaled by tens as the camera moves
// away from the origin.
#pragma once

#include "scene/segment.h"

namespace qelt
{

class cSegmentGrid : public cSegment
{
  public:
    // Lines per side and the period of the brighter lines.
    static constexpr int kLines = 50;
    static constexpr int kMajorPeriod = 10;

    explicit cSegmentGrid(std::string name = {});

    // "Component.Segment.Grid".
    static cComponentType& staticType();
    const cComponentType& getType() const override;
    void serialise(cStream& stream) override;
    cIndex* getIndex() override;
    // Draws in the first pass only.
    void render(cRenderContext& context) override;
    int renderClasses() override { return 1; }

    // The scale the grid is drawn at for a camera at this distance from the origin: the spacing
    // (1 when it is not a positive finite number) times the power of ten that covers the distance.
    float scaleFor(float distance) const;

    float spacing = 1.0f;
    int32_t subdivisions = 10;
};

} // namespace qelt
