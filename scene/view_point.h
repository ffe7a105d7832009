// The view point a visibility index draws from, taken from the render context.
#pragma once

namespace qelt
{

struct cRenderContext;
struct cViewPoint;

// The context's view point; when the caller set only the context's camera, the view point is
// filled from that camera first. Null when the context has neither: nothing is drawn then.
const cViewPoint* viewPointOf(cRenderContext& context);

} // namespace qelt
