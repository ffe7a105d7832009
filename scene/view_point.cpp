// The view point a visibility index draws from.
#include "scene/view_point.h"

#include "render/render_context.h"
#include "scene/segment_camera.h"

namespace qelt
{

const cViewPoint* viewPointOf(cRenderContext& context)
{
    if (!context.viewPoint.valid && context.camera != nullptr)
        context.viewPoint = context.camera->viewPoint();
    return context.viewPoint.valid ? &context.viewPoint : nullptr;
}

} // namespace qelt
