// The occlusion visibility index: the library's set-up, one object per drawing segment with the
// model its size calls for, and the render step that asks the library and draws what it saw.
#include "index/index_visibility_dpvs.h"

#include "core/component_type.h"
#include "core/log_manager.h"
#include "index/frustum.h"
#include "index/render_passes.h"
#include "render/render_context.h"
#include "scene/scene.h"
#include "scene/segment.h"
#include "scene/view_point.h"
#include "scene/tri_mesh.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qelt
{
namespace
{
// Calls staticType while the program's statics are made, so the type object exists before main.
[[maybe_unused]] const cComponentType& registered = cIndexVisibilityDPVS::staticType();

// Never destroyed: a scene still alive when the program's statics go (one that ends after its
// first frame) releases its objects through these services after the statics are gone.
cDPVSServices& sharedServices()
{
    // Made once on first call and never deleted.
    static cDPVSServices* const services = new cDPVSServices;
    return *services;
}

DPVS::Matrix4x4 toLibrary(const cMatrix4f& m)
{
    DPVS::Matrix4x4 out;
    // The library is initialised for row-major row vectors, the same layout, so the 16 floats copy
    // across unchanged.
    std::memcpy(out.m, m.m, sizeof out.m);
    return out;
}

bool usableBox(const cBox3f& box)
{
    const float corners[6] = {box.minimum.x, box.minimum.y, box.minimum.z,
                              box.maximum.x, box.maximum.y, box.maximum.z};
    // A NaN or infinite corner disqualifies the box, as an empty one does.
    for (float v : corners)
        if (!std::isfinite(v))
            return false;
    return !isEmpty(box);
}

float diagonal(const cBox3f& box)
{
    const cVector3f d = box.maximum - box.minimum;
    // Example: a box from (0,0,0) to (3,4,0) has a diagonal of 5.
    return std::sqrt(dot(d, d));
}

// The scene's distance scale; 1 where the scene has none that makes sense.
float sceneScale(const cSegment& segment)
{
    const cScene* scene = segment.scene();
    const float scale = scene != nullptr ? scene->soundScale() : 1.0f;
    // A zero, negative, NaN or infinite scale falls back to 1, so the size thresholds stay
    // meaningful.
    return std::isfinite(scale) && scale > 0 ? scale : 1.0f;
}

} // namespace

// ---- services and commander ---------------------------------------------------------------------

void* cDPVSServices::allocateMemory(std::size_t bytes)
{
    return std::malloc(bytes);
}

void cDPVSServices::releaseMemory(void* memory)
{
    std::free(memory);
}

double cDPVSServices::getTime()
{
    using namespace std::chrono;
    // Seconds on the steady clock; only differences between readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void cDPVSServices::error(const char* message)
{
    debugf("DPVS Error: %s\n", message);
}

void cDPVSCommander::command(Command command)
{
    switch (command)
    {
    case INSTANCE_VISIBLE:
        // Objects whose user pointer has been cleared to null are skipped.
        if (auto* entry = static_cast<cIndexEntry*>(getInstanceObject()->getUserPointer()))
            visible_.push_back(entry);
        break;
    case TEXT_MESSAGE:
        debugf("cDPVSComamnder message: %s\n", getTextMessage());
        break;
    case QUERY_BEGIN:
    case QUERY_END:
        break;
    }
}

// ---- entries ------------------------------------------------------------------------------------

cIndexEntryVisibilityDPVS::cIndexEntryVisibilityDPVS(cSegment& segment, cIndexVisibilityDPVS* index,
                                                     DPVS::Object* object)
    : cIndexEntry(segment), index_(index), object_(object)
{
    // Stored as a cIndexEntry pointer because the commander casts the untyped user pointer back to
    // cIndexEntry; a void pointer must come back as the type it went in as.
    object_->setUserPointer(static_cast<cIndexEntry*>(this));
}

cIndexEntryVisibilityDPVS::~cIndexEntryVisibilityDPVS()
{
    // Unlinking first drops the entry from entries_ and order_. Clearing the user pointer stops a
    // later query from reporting freed memory, and the object leaves the cell before its reference
    // is released.
    if (index_ != nullptr)
        index_->unlink(this);
    object_->setUserPointer(nullptr);
    object_->setCell(nullptr);
    object_->release();
}

void cIndexEntryVisibilityDPVS::transformChanged()
{
    object_->setObjectToCellMatrix(toLibrary(segment().worldTransform()));
}

cIndexEntryVisibilityDPVSNoSort::~cIndexEntryVisibilityDPVSNoSort()
{
    if (index_ != nullptr)
        index_->unlink(this);
}

// ---- the index ----------------------------------------------------------------------------------

cIndexVisibilityDPVS::cIndexVisibilityDPVS(std::string name) : cIndexVisibility(std::move(name))
{
    // The result is kept so that exit is called only for an index whose init succeeded.
    initialised_ = DPVS::Library::init(DPVS::Library::ROW_MAJOR_ROW_VECTORS, &sharedServices());
    cell_ = DPVS::Cell::create();
    camera_ = DPVS::Camera::create();
    // If the library failed, cell_ or camera_ may be null; createEntry then files every drawing
    // segment as no-sort, and render returns early without a camera.
    if (camera_ != nullptr)
        camera_->setCell(cell_);
}

cIndexVisibilityDPVS::~cIndexVisibilityDPVS()
{
    // Objects leave the cell here, before the cell is released below; each entry still releases
    // its own object when its segment destroys it.
    for (cIndexEntryVisibilityDPVS* entry : entries_)
    {
        entry->detach();
        entry->object()->setCell(nullptr);
    }
    for (cIndexEntryVisibilityDPVSNoSort* entry : noSort_)
        entry->detach();
    if (camera_ != nullptr)
        camera_->release();
    if (cell_ != nullptr)
        cell_->release();
    if (initialised_)
        DPVS::Library::exit();
}

cComponentType& cIndexVisibilityDPVS::staticType()
{
    static cComponentType type("DPVS", &cIndexVisibility::staticType(),
                               &createComponentOf<cIndexVisibilityDPVS>);
    return type;
}

const cComponentType& cIndexVisibilityDPVS::getType() const
{
    return staticType();
}

DPVS::Model* cIndexVisibilityDPVS::makeMeshModel(cSegment& segment)
{
    const cTriMesh* mesh = segment.getMesh();
    if (mesh == nullptr)
        return nullptr;
    std::vector<DPVS::Vector3> vertices;
    vertices.reserve(mesh->vertices.size());
    for (const cTriMeshVertex& v : mesh->vertices)
        vertices.push_back({v.position.x, v.position.y, v.position.z});
    std::vector<DPVS::Vector3i> triangles;
    for (const cTriMeshFaceGroup& group : mesh->faceGroups)
        for (const cTriMeshFace& face : group.faces)
            triangles.push_back({static_cast<int32_t>(face.vertices[0]),
                                 static_cast<int32_t>(face.vertices[1]),
                                 static_cast<int32_t>(face.vertices[2])});
    // The library takes counts as int, so a mesh with more vertices or triangles than that gives
    // no model. The triangles of all face groups are joined into one list.
    if (vertices.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) ||
        triangles.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        return nullptr;
    return DPVS::MeshModel::create(vertices.data(), triangles.data(),
                                   static_cast<int>(vertices.size()),
                                   static_cast<int>(triangles.size()));
}

cIndexEntry* cIndexVisibilityDPVS::createEntry(cSegment& segment)
{
    const uint32_t roles = segment.roles();
    // A segment that is only a viewpoint gets a plain entry with no object; any other non-drawing
    // segment gets none.
    if ((roles & eSegmentRoleDrawn) == 0)
    {
        if ((roles & eSegmentRoleViewpoint) != 0)
            return new cIndexEntry(segment);
        return nullptr;
    }
    const cBox3f& local = segment.localBounds();
    // No cell or camera, or a local or world box that is empty or not finite, gives a no-sort
    // entry drawn every frame.
    if (cell_ == nullptr || camera_ == nullptr || !usableBox(local) ||
        !usableBox(segment.worldBounds()))
    {
        auto* entry = new cIndexEntryVisibilityDPVSNoSort(segment, this);
        noSort_.push_back(entry);
        return entry;
    }

    const float size = diagonal(segment.worldBounds());
    const float scale = sceneScale(segment);
    DPVS::Model* test = nullptr;
    DPVS::Model* writer = nullptr;
    // Example: with scene scale 2 and both thresholds 3, a segment whose world diagonal is 6 or
    // more gets a mesh test model. It also writes only if its diagonal is above 6 and it draws
    // opaque, so a diagonal of exactly 6 tests by mesh but hides nothing.
    if (size >= scale * thresholds_[0])
    {
        test = makeMeshModel(segment);
        if (test == nullptr)
            debugf("Failed to make DPVS model\n");
    }
    // Small segments, and large ones whose triangles would not make a model, are tested by box.
    if (test == nullptr)
        test = DPVS::OBBModel::create({local.minimum.x, local.minimum.y, local.minimum.z},
                                      {local.maximum.x, local.maximum.y, local.maximum.z});
    else if (size > scale * thresholds_[1] && (segment.renderClasses() & eRenderPassOpaque) != 0)
    {
        // Only what is drawn opaque hides what is behind it.
        writer = test;
        // The writer needs its own reference because the test model's reference is dropped right
        // after the object is made.
        writer->addReference();
    }
    // The reference taken when the model was created is dropped next, whether or not the object
    // could be made.
    DPVS::Object* object = test != nullptr ? DPVS::Object::create(test) : nullptr;
    if (test != nullptr)
        test->release();
    if (object == nullptr)
    {
        // The writer's extra reference is dropped as well, so a failed object leaves no model
        // referenced.
        if (writer != nullptr)
            writer->release();
        debugf("Failed to make DPVS model\n");
        auto* entry = new cIndexEntryVisibilityDPVSNoSort(segment, this);
        noSort_.push_back(entry);
        return entry;
    }
    if (writer != nullptr)
    {
        object->setWriteModel(writer);
        writer->release();
    }
    // The object is placed in the cell at the segment's current transform before the entry exists,
    // so the next query already sees it in place.
    object->setCell(cell_);
    object->setObjectToCellMatrix(toLibrary(segment.worldTransform()));
    auto* entry = new cIndexEntryVisibilityDPVS(segment, this, object);
    // joined only grows, so it orders entries by when they joined and breaks ties in the draw
    // sort.
    entry->joined = joined_++;
    entries_.insert(entry);
    return entry;
}

void cIndexVisibilityDPVS::unlink(cIndexEntryVisibilityDPVS* entry)
{
    entries_.erase(entry);
    // The entry is nulled rather than erased so that positions in order_ stay valid for a draw
    // walk that is in progress.
    std::replace(order_.begin(), order_.end(), static_cast<cIndexEntry*>(entry),
                 static_cast<cIndexEntry*>(nullptr));
}

void cIndexVisibilityDPVS::unlink(cIndexEntryVisibilityDPVSNoSort* entry)
{
    const auto listed = std::find(noSort_.begin(), noSort_.end(), entry);
    if (listed != noSort_.end())
        noSort_.erase(listed);
    // As above, the entry is nulled rather than erased; the no-sort list itself is erased from.
    std::replace(order_.begin(), order_.end(), static_cast<cIndexEntry*>(entry),
                 static_cast<cIndexEntry*>(nullptr));
}

void cIndexVisibilityDPVS::render(cRenderContext& context)
{
    const cViewPoint* view = viewPointOf(context);
    if (view == nullptr || camera_ == nullptr)
        return;
    DPVS::Frustum frustum;
    frustum.projection = toLibrary(view->projection);
    camera_->setFrustum(frustum);
    const int width = view->width;
    const int height = view->height;
    // The camera's parameters are set again only when the view size or the occlusion flag changes.
    if (width != lastWidth_ || height != lastHeight_ || context.occlusionCulling != lastFlag_)
    {
        camera_->setParameters(width, height, context.occlusionCulling ? 3u : 1u, 1, 1);
        lastWidth_ = width;
        lastHeight_ = height;
        lastFlag_ = context.occlusionCulling;
    }
    // A view that cannot be inverted leaves the camera nowhere: the library then sees everything.
    cMatrix4f cameraToCell;
    if (!inverse(view->view, cameraToCell))
        std::fill(std::begin(cameraToCell.m), std::end(cameraToCell.m),
                  std::numeric_limits<float>::quiet_NaN());
    camera_->setCameraToCellMatrix(toLibrary(cameraToCell));

    // The commander appends an entry for each object the query reports visible.
    order_.clear();
    cDPVSCommander commander(order_);
    camera_->resolveVisibility(&commander);
    const cFrustum viewFrustum(view->viewProjection);
    // At this point order_ holds only entries reported by the commander, and user pointers are set
    // only by cIndexEntryVisibilityDPVS, so the cast holds. Only whollyInside is used; the test's
    // return value is dropped.
    for (cIndexEntry* entry : order_)
    {
        auto* placed = static_cast<cIndexEntryVisibilityDPVS*>(entry);
        viewFrustum.test(entry->segment().worldBounds(), placed->whollyInside);
    }
    // Positions before placedCount hold placed entries; from there on they hold no-sort ones.
    const std::size_t placedCount = order_.size();
    // Equal distances are ordered by joined; keys_ is scratch space kept between frames.
    sortNearestFirst(
        order_, order_.size(), view->eye,
        [](const cIndexEntry* entry)
        { return static_cast<const cIndexEntryVisibilityDPVS*>(entry)->joined; },
        keys_);
    // No-sort entries follow unsorted and are drawn every frame, whatever the library saw.
    order_.insert(order_.end(), noSort_.begin(), noSort_.end());

    // Entries are reached by position and may be cleared (null) when a drawing segment leaves
    // the index during the walk.
    const auto draw = [&](std::size_t i, int32_t pass)
    {
        // Position is checked against the current size, and a null marks an entry unlinked during
        // the walk.
        cIndexEntry* entry = i < order_.size() ? order_[i] : nullptr;
        if (entry == nullptr)
            return;
        context.pass = pass;
        // Only placed entries carry a frustum result; no-sort entries are always drawn as not
        // wholly inside.
        context.whollyInside =
            i < placedCount && static_cast<cIndexEntryVisibilityDPVS*>(entry)->whollyInside;
        entry->segment().render(context);
    };
    // The size is passed as a function, so the walk reads it afresh rather than fixing it at the
    // start.
    drawInPasses([this] { return order_.size(); }, draw);
}

} // namespace qelt
