// qelt_orbit_scene: builds a scene archive from a model file, as qelt_build does, whose viewer
// camera circles the model, and writes the same camera path in the text form other viewers
// replay ("time x y z qx qy qz qw" a line, seconds, the camera's rotation from looking down -z
// with y up), so a frame-time comparison draws the same views in both programs.
#include "core/file.h"
#include "core/matrix.h"
#include "core/quaternion.h"
#include "scene/animation.h"
#include "scene/animator.h"
#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/segment_dummy.h"
#include "scene/timeline.h"
#include "tools/scene_builder/model_import.h"
#include "tools/scene_builder/scene_archive.h"
#include "tools/scene_builder/scene_assembly.h"

#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace qelt;

namespace
{

const char* const kUsage =
    "usage: qelt_orbit_scene MODEL -o OUT.arc --path OUT.path [--size WIDTHxHEIGHT]\n"
    "                        [--seconds PERIOD] [--no-optimise]\n"
    "\n"
    "Builds the scene archive as qelt_build does; its camera then circles the model's centre\n"
    "about the z axis once every PERIOD seconds (default 10), starting where qelt_build places\n"
    "it. OUT.path receives the same path, one camera key every 2 degrees. --no-optimise keeps\n"
    "the meshes as imported, for comparison.\n";

constexpr float kPi = 3.14159265358979f;
// Keys run from 0 to 360 degrees inclusive in steps of 2, which makes 181 keys; the last has the
// same pose as the first at the end of the period.
constexpr int kKeyDegrees = 2;

// Prints the reason and then the usage text, and returns exit status 2 for main to return.
int usageError(const std::string& reason)
{
    std::fprintf(stderr, "qelt_orbit_scene: %s\n%s", reason.c_str(), kUsage);
    return 2;
}

// Rows 0, 1 and 2 of a placement are read as the right, forward and up axes in addOrbit.
cVector3f rowOf(const cMatrix4f& m, int row)
{
    return {m(row, 0), m(row, 1), m(row, 2)};
}

// The rotation whose matrix has these columns, as a unit quaternion (x, y, z, w).
cQuaternionf quaternionOfColumns(cVector3f c0, cVector3f c1, cVector3f c2)
{
    const float m00 = c0.x, m11 = c1.y, m22 = c2.z;
    const float trace = m00 + m11 + m22;
    cQuaternionf q{};
    // Uses the trace when it is positive, otherwise the largest diagonal entry, so s stays well
    // away from zero; for the identity, trace 3 gives s = 4 and q = (0, 0, 0, 1).
    if (trace > 0)
    {
        const float s = std::sqrt(trace + 1) * 2;
        q = {(c1.z - c2.y) / s, (c2.x - c0.z) / s, (c0.y - c1.x) / s, s / 4};
    }
    else if (m00 > m11 && m00 > m22)
    {
        const float s = std::sqrt(1 + m00 - m11 - m22) * 2;
        q = {s / 4, (c1.x + c0.y) / s, (c2.x + c0.z) / s, (c1.z - c2.y) / s};
    }
    else if (m11 > m22)
    {
        const float s = std::sqrt(1 + m11 - m00 - m22) * 2;
        q = {(c1.x + c0.y) / s, s / 4, (c2.y + c1.z) / s, (c2.x - c0.z) / s};
    }
    else
    {
        const float s = std::sqrt(1 + m22 - m00 - m11) * 2;
        q = {(c2.x + c0.z) / s, (c2.y + c1.z) / s, s / 4, (c0.y - c1.x) / s};
    }
    // Normalising removes the rounding drift of the float arithmetic.
    return normalised(q);
}

// Hangs the viewer camera under a pivot at centre that one timeline turns about z once per
// period; writes the camera's world placement at every key to the path file.
bool addOrbit(cScene& scene, cVector3f centre, int32_t periodMs, const std::string& pathFile)
{
    // Without a viewer camera there is no orbit; main then reports that the path file could not be
    // written.
    cSegmentCamera* camera = scene.viewerCamera();
    if (camera == nullptr)
        return false;
    // Holds a reference to the camera while it is moved from its old parent to the pivot.
    const cRef<cSegmentCamera> keep(camera);
    const cMatrix4f start = camera->transform();

    const cRef<cSegmentDummy> pivot(new cSegmentDummy("Orbit"));
    pivot->setTransform(translationMatrix(centre));
    scene.worldRoot()->addChild(pivot.get());
    camera->parent()->removeChild(camera);
    // The camera's placement relative to the pivot: same rotation, position less centre, so at no
    // turn its world placement is unchanged; a camera at (10, 0, 5) with centre (0, 0, 2) gets
    // local translation (10, 0, 3).
    cMatrix4f local = start;
    setTranslation(local, translationOf(start) - centre);
    camera->setTransform(local);
    pivot->addChild(camera);

    // Every position key is the centre, so the pivot stays put while the rotation turns it.
    const cRef<cAnimationVector3> position(new cAnimationVector3("OrbitCentre"));
    const cRef<cAnimationQuaternion> rotation(new cAnimationQuaternion("OrbitTurn"));
    std::ofstream path(pathFile);
    for (int degrees = 0; degrees <= 360; degrees += kKeyDegrees)
    {
        // Key time in milliseconds: with a 10,000 ms period, 2 degrees gives 20,000 / 360 = 55
        // after truncation.
        const int32_t t = int32_t(int64_t{periodMs} * degrees / 360);
        position->addKey(t, centre);
        rotation->addKey(t, rotationAbout({0, 0, 1}, float(degrees) * kPi / 180));
    }
    const cRef<cAnimatorPRS> turn(new cAnimatorPRS("OrbitAnimator"));
    turn->position = position;
    turn->rotation = rotation;
    // The animator drives the pivot's transform; the free-running timeline from 0 to the period
    // repeats the turn.
    turn->setTarget(pivot.get(), "transform");
    turn->attachTo(*pivot);
    const cRef<cTimeline> timeline(new cTimeline("OrbitTimeline"));
    timeline->in = 0;
    timeline->out = periodMs;
    timeline->setFreeRunning(true);
    timeline->attachTo(*pivot);
    pivot->addTimeline(timeline.get());

    // The path replays exactly what the animator computes at each key.
    for (int degrees = 0; degrees <= 360; degrees += kKeyDegrees)
    {
        const int32_t t = int32_t(int64_t{periodMs} * degrees / 360);
        // The camera's local placement on the left, then the pivot's transform as the animator
        // computes it at t, gives the camera's world placement at that key.
        const cMatrix4f world = local * turn->evaluate(t);
        const cVector3f right = rowOf(world, 0), forward = rowOf(world, 1), up = rowOf(world, 2);
        const cVector3f at = translationOf(world);
        // A camera looking down -z with y up has right, up and minus forward as its x, y and z
        // axes, so these columns give its rotation from that rest pose.
        const cQuaternionf q = quaternionOfColumns(right, up, cVector3f{} - forward);
        // Time is written in seconds: t = 5,000 ms is written as 5.
        path << double(t) / 1000 << ' ' << at.x << ' ' << at.y << ' ' << at.z << ' ' << q.x << ' '
             << q.y << ' ' << q.z << ' ' << q.w << '\n';
    }
    // False when the path file could not be opened or written.
    return bool(path);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> models;
    std::string out, pathFile;
    builder::cViewMode mode;
    builder::cMeshStatistics statistics;
    double seconds = 10;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // An option given without a following value fails its own test and ends in the
        // unknown-or-incomplete branch.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-o" && hasValue)
            out = argv[++i];
        else if (arg == "--path" && hasValue)
            pathFile = argv[++i];
        else if (arg == "--no-optimise")
            statistics.optimise = false;
        else if (arg == "--size" && hasValue)
        {
            // Expects a form like 1280x720; both numbers must be read and lie in 64 to 16384.
            if (std::sscanf(argv[++i], "%dx%d", &mode.width, &mode.height) != 2 ||
                mode.width < 64 || mode.height < 64 || mode.width > 16384 || mode.height > 16384)
                return usageError("--size needs WIDTHxHEIGHT between 64 and 16384");
        }
        else if (arg == "--seconds" && hasValue)
        {
            seconds = std::atof(argv[++i]);
            // The negated test also rejects NaN; text that is not a number reads as 0 and is
            // rejected as below 1.
            if (!(seconds >= 1 && seconds <= 3600))
                return usageError("--seconds needs a period from 1 to 3600");
        }
        else if (!arg.empty() && arg[0] == '-')
            return usageError("unknown or incomplete option " + arg);
        else
            models.push_back(arg);
    }
    if (out.empty() || pathFile.empty())
        return usageError("-o and --path are needed");

    if (models.size() != 1)
        return usageError("one model, please");

    builder::cSceneFiles files;
    cRef<cScene> scene = builder::newScene(files);
    builder::cImportedModel model;
    std::string warnings, error;
    if (!builder::importModel(models[0], model, error) ||
        !builder::addModel(*scene, *scene->worldRoot(), model, files, statistics, warnings, error))
    {
        std::fprintf(stderr, "qelt_orbit_scene: %s: %s\n", models[0].c_str(), error.c_str());
        return 1;
    }
    std::fputs(warnings.c_str(), stderr);
    // Must come before addOrbit, which looks up this viewer camera.
    builder::addViewerCamera(*scene, model, mode);
    const cVector3f centre = (model.boundsMin + model.boundsMax) * 0.5f;
    // Seconds become milliseconds: the default 10 gives a period of 10,000.
    if (!addOrbit(*scene, centre, int32_t(seconds * 1000), pathFile))
    {
        std::fprintf(stderr, "qelt_orbit_scene: could not write %s\n", pathFile.c_str());
        return 1;
    }
    bool written = false;
    // A cFileException from building or writing the archive leaves written false, so the failure
    // is reported below with exit status 1.
    try
    {
        const std::vector<uint8_t> archive = builder::sceneArchive(
            builder::modeFile(mode), builder::coreFile(*scene, mode, true), files);
        std::ofstream file(out, std::ios::binary);
        file.write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
        written = bool(file);
    }
    catch (const cFileException&)
    {
    }
    if (!written)
    {
        std::fprintf(stderr, "qelt_orbit_scene: could not write %s\n", out.c_str());
        return 1;
    }
    scene->dissolve();
    return 0;
}
