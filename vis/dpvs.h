// Our visibility library: objects in a cell, seen by a camera, found visible by a software depth
// buffer that the large objects (occluders) are drawn into front to back.
//
// Use: Library::init with the caller's services; a Cell; a Camera put into the cell; an Object per
// thing to draw, with a test model (an oriented box or a triangle mesh) and, for large things, a
// mesh write model that hides what lies behind it. Camera::resolveVisibility reports the visible
// objects, nearest first as far as the hierarchy knows, through a Commander.
//
// Matrices are row-major and transform row vectors (p' = p * M, translation in elements 12 to
// 14): matrix format 0, the only one the library accepts. A projection maps the camera's space to
// clip space with -w <= z <= w in view (near plane at z = -w).
//
// Everything runs on one thread: the library keeps no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace DPVS
{

struct Vector3
{
    float x = 0, y = 0, z = 0;
};

struct Vector3i
{
    int32_t i = 0, j = 0, k = 0;
};

struct Matrix4x4
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// ---- library ------------------------------------------------------------------------------------

class Library
{
  public:
    enum MatrixFormat
    {
        ROW_MAJOR_ROW_VECTORS = 0,
    };

    // What the library asks of its host. The defaults use the C heap, a steady clock and say
    // nothing.
    class Services
    {
      public:
        virtual ~Services() = default;
        // Memory for the library's objects; null when there is none.
        virtual void* allocateMemory(std::size_t bytes);
        virtual void releaseMemory(void* memory);
        // Seconds from any fixed start.
        virtual double getTime();
        // A misuse or a bad input the library refused; the text ends without a newline.
        virtual void error(const char* message) {}
    };

    // Counted: each init needs an exit. The services of the first init serve until the last
    // exit and must outlive every object made meanwhile. False, with an error to the services,
    // for a matrix format other than 0.
    static bool init(int matrixFormat, Services* services);
    static void exit();
    static bool isInitialised();
};

// ---- reference counting -------------------------------------------------------------------------

// Every library object: made with a count of one by its create, deleted by the release that
// brings the count to zero.
class ReferenceCount
{
  public:
    void addReference() { ++references_; }
    void release();
    int referenceCount() const { return references_; }
    // Any pointer of the caller's, handed back with the object.
    void setUserPointer(void* pointer) { user_ = pointer; }
    void* getUserPointer() const { return user_; }

    ReferenceCount(const ReferenceCount&) = delete;
    ReferenceCount& operator=(const ReferenceCount&) = delete;

    // Library objects live in the memory of the library's services; made without exceptions,
    // null when the services have no memory.
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory);
    static void operator delete(void* memory, const std::nothrow_t&) noexcept;

  protected:
    ReferenceCount() = default;
    virtual ~ReferenceCount() = default;

  private:
    int references_ = 1;
    void* user_ = nullptr;
};

class Camera;
class Object;

// ---- cells --------------------------------------------------------------------------------------

// A space holding objects and cameras. Releasing it takes them out of it.
class Cell : public ReferenceCount
{
  public:
    static Cell* create();
    int objectCount() const;

    struct Contents;
    Contents& contents() { return *contents_; }

  private:
    Cell();
    ~Cell() override;
    Contents* contents_; // owned
};

// ---- models -------------------------------------------------------------------------------------

class Model : public ReferenceCount
{
  public:
    // The box around the model in its object's space.
    const Vector3& boxMinimum() const { return minimum_; }
    const Vector3& boxMaximum() const { return maximum_; }

  protected:
    Model(const Vector3& minimum, const Vector3& maximum) : minimum_(minimum), maximum_(maximum) {}

  private:
    Vector3 minimum_, maximum_;
};

// A box from minimum to maximum in object space (oriented by the object's matrix).
class OBBModel : public Model
{
  public:
    // Null, with an error, when a corner is not finite or minimum exceeds maximum.
    static OBBModel* create(const Vector3& minimum, const Vector3& maximum);

  private:
    using Model::Model;
};

// Triangles over a vertex list. Pairs of triangles that make one flat convex quad are kept as
// the quad, so a wall of two triangles hides what lies behind its diagonal too.
class MeshModel : public Model
{
  public:
    // Null, with an error, when there is no triangle, an index is out of range or a vertex is
    // not finite.
    static MeshModel* create(const Vector3* vertices, const Vector3i* triangles, int vertexCount,
                             int triangleCount);

    struct Face
    {
        int32_t corners[4];
        int32_t count;  // 3 or 4
        Vector3 normal; // outwards when the mesh is closed
    };
    const Vector3* vertices() const { return vertices_; }
    int vertexCount() const { return vertexCount_; }
    const Face* faces() const { return faces_; }
    int faceCount() const { return faceCount_; }
    // True when the triangles close a volume, wound one way: faces turned away from the eye lie
    // behind others and need not be drawn.
    bool isClosed() const { return closed_; }

  private:
    MeshModel(const Vector3& minimum, const Vector3& maximum) : Model(minimum, maximum) {}
    ~MeshModel() override;
    Vector3* vertices_ = nullptr; // owned, in the services' memory
    Face* faces_ = nullptr;       // owned, in the services' memory
    int vertexCount_ = 0;
    int faceCount_ = 0;
    bool closed_ = false;
};

// ---- objects ------------------------------------------------------------------------------------

class Object : public ReferenceCount
{
  public:
    // Counts the test model; null, with an error, without one.
    static Object* create(Model* testModel);

    // Null leaves the cell it is in.
    void setCell(Cell* cell);
    Cell* getCell() const { return cell_; }
    // A matrix that is not finite or cannot be inverted keeps the object visible wherever it is
    // (one error when it becomes so).
    void setObjectToCellMatrix(const Matrix4x4& matrix);
    const Matrix4x4& getObjectToCellMatrix() const { return objectToCell_; }
    // Counted; the mesh drawn into the depth buffer when the object is found visible. Null
    // removes it. Only a mesh model can be a write model.
    void setWriteModel(Model* model);
    Model* getTestModel() const { return testModel_; }
    Model* getWriteModel() const { return writeModel_; }
    bool hasUsableMatrix() const { return usable_; }

    // The library's own book-keeping.
    Vector3 cellMinimum, cellMaximum; // the test model's box in cell space
    Matrix4x4 cellToObject;           // the inverse of the object-to-cell matrix, when usable
    int32_t cellSlot = -1;            // where the cell lists it
    uint32_t drawnQuery = 0;          // the last query of some camera that drew its write model

  private:
    explicit Object(Model* testModel);
    ~Object() override;

    Cell* cell_ = nullptr;        // not owned
    Model* testModel_ = nullptr;  // counted
    Model* writeModel_ = nullptr; // counted
    Matrix4x4 objectToCell_;
    bool usable_ = true;
};

// ---- cameras ------------------------------------------------------------------------------------

// The camera's lens as a projection from camera space to clip space.
struct Frustum
{
    Matrix4x4 projection;
};

// Receives what a query finds.
class Commander
{
  public:
    enum Command
    {
        QUERY_BEGIN,
        QUERY_END,
        INSTANCE_VISIBLE, // getInstanceObject() is visible
        TEXT_MESSAGE,     // getTextMessage() says something about the query
    };
    virtual ~Commander() = default;
    virtual void command(Command command) = 0;

  protected:
    Object* getInstanceObject() const { return instance_; }
    const char* getTextMessage() const { return text_; }

  private:
    friend class Camera;
    Object* instance_ = nullptr;
    const char* text_ = "";
};

class Camera : public ReferenceCount
{
  public:
    enum Property : uint32_t
    {
        VIEWFRUSTUM_CULLING = 1,
        OCCLUSION_CULLING = 2,
    };
    static constexpr int kDepthWidth = 320;
    static constexpr int kDepthHeight = 192;

    static Camera* create();
    // Counts the cell.
    void setCell(Cell* cell);
    Cell* getCell() const { return cell_; }
    void setFrustum(const Frustum& frustum) { frustum_ = frustum; }
    // The viewport's size (kept for the caller) and which culling to do; the scales stretch the
    // picture and are kept as given.
    void setParameters(int width, int height, uint32_t properties, float imageScaleX,
                       float imageScaleY);
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    uint32_t getProperties() const { return properties_; }
    void setCameraToCellMatrix(const Matrix4x4& matrix) { cameraToCell_ = matrix; }
    // Reports every visible object of the camera's cell once, between QUERY_BEGIN and QUERY_END.
    void resolveVisibility(Commander* commander);

    // What the last query did, for tests and measurements.
    struct Statistics
    {
        int objectsTested = 0;
        int objectsVisible = 0;
        int nodesSkipped = 0; // hierarchy nodes found hidden or outside
        int occludersDrawn = 0;
        double seconds = 0;
    };
    const Statistics& statistics() const { return statistics_; }

    struct Workspace;

  private:
    Camera();
    ~Camera() override;

    Cell* cell_ = nullptr; // counted
    Frustum frustum_;
    Matrix4x4 cameraToCell_;
    int width_ = 0, height_ = 0;
    uint32_t properties_ = VIEWFRUSTUM_CULLING | OCCLUSION_CULLING;
    Statistics statistics_;
    Workspace* workspace_; // owned: the depth buffer and lists, kept between queries
};

} // namespace DPVS
