// What one frame's drawing hands along from the scene through the visibility index and the
// segments to the renderer: the camera and its view point, the pass being drawn and the draw
// record of the segment.
#pragma once

#include "core/matrix.h"

#include <cstdint>

namespace qelt
{

class cSegmentCamera;

// Render passes, drawn in this order by the visibility index; a pass value is also the set of
// effect classes it draws (2 opaque, 8 blended, 32 screen).
enum eRenderPass : int32_t
{
    eRenderPassFirst = 1,
    eRenderPassOpaque = 2,
    eRenderPass4 = 4,
    eRenderPassBlended = 8,
    eRenderPass16 = 16,
    eRenderPassScreen = 32,
};

// Where a frame is drawn from, as the indices need it: they see the camera only through this.
struct cViewPoint
{
    bool valid = false;                               // false: there is nothing to draw from
    cMatrix4f view = cMatrix4f::identity();           // world to camera
    cMatrix4f projection = cMatrix4f::identity();     // camera to clip
    cMatrix4f viewProjection = cMatrix4f::identity(); // world to clip
    cVector3f eye{};                                  // the camera's place in the world
    int32_t width = 0;                                // the size of the target drawn into
    int32_t height = 0;
};

// Built by the scene once per frame on the view thread and changed as the walk goes on; the
// renderer only reads it during a draw.
struct cRenderContext
{
    cSegmentCamera* camera = nullptr; // not owned: the camera drawn from, for the segments
    cViewPoint viewPoint;             // the same camera, for the indices
    int32_t tick = 0;                 // the scene's frame counter
    int32_t pass = 0;                 // the pass being drawn, one of eRenderPass
    bool whollyInside = false;        // the segment lies wholly inside the view frustum
    bool occlusionCulling = true;     // an index may leave out segments that others hide

    // The draw record of the segment being drawn.
    int32_t time = 0;                            // its timeline's output, milliseconds
    cMatrix4f transform = cMatrix4f::identity(); // its world transform
    float visibility = 1;

    // Skinning: this system's meshes have none.
    const float* skinMatrices = nullptr; // not owned; 16 floats each
    int32_t skinMatrixCount = 0;

    // True when the pass draws effects of this class.
    bool drawsClass(int effectClass) const { return (pass & effectClass) != 0; }
};

} // namespace qelt
