// The two quads every screen overlay of the program shares: the full-view fan quad and the
// top-left-quarter list quad of the pop-up pictures.
#pragma once

#include "core/ref_count.h"
#include "render/renderer.h"

#include <vector>

namespace qelt
{

class cRendererVBHandle;

// Built on first use, rebuilt on "Renderer.Restore", released on "Renderer.Invalidate"; kept to
// the end of the program. View thread only.
class cScreenQuads
{
  public:
    // The fan quad over the whole clip space and its one batch; null when no renderer can make it.
    cRendererVBHandle* fanQuad();
    const std::vector<cPrimitiveBatch>& fanBatch() const { return fanBatch_; }
    // The list quad over x -1..0, y 0..1 and its one batch.
    cRendererVBHandle* listQuad();
    const std::vector<cPrimitiveBatch>& listBatch() const { return listBatch_; }

    void release();
    void build();

  private:
    cRef<cRendererVBHandle> fan_;
    cRef<cRendererVBHandle> list_;
    const std::vector<cPrimitiveBatch> fanBatch_{{cPrimitiveBatch::TriangleFan, 0, 0, 2}};
    const std::vector<cPrimitiveBatch> listBatch_{{cPrimitiveBatch::TriangleList, 0, 0, 2}};
};

cScreenQuads& screenQuads();

} // namespace qelt
