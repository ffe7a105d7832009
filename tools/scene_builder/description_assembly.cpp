// Applying a scene description to a built scene: timelines and their animators, zones with their
// actions, emitters, video materials, the skin and the start-up timeline of sounds and overlays.
#include "tools/scene_builder/description_assembly.h"

#include "render/load_image.h"
#include "platform/text_compare.h"
#include "scene/animation.h"
#include "scene/animator.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/segment_dummy.h"
#include "scene/segment_emitter.h"
#include "scene/segment_mesh.h"
#include "scene/segment_pick.h"
#include "scene/segment_reverb.h"
#include "scene/segment_trigger.h"
#include "scene/timeline.h"
#include "scene/tri_mesh.h"
#include "scene/ui_skin.h"
#include "tools/pack_writer.h"
#include "tools/scene_builder/action_text.h"
#include "tools/scene_builder/box_mesh.h"
#include "tools/scene_builder/startup_timeline.h"
#include "tools/scene_builder/texture_synthesis.h"
#include "tools/scene_builder/visibility_choice.h"

#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>

namespace qelt::builder
{

namespace
{

// Effect ids the video materials take.
constexpr uint32_t kEffectSolidColorTexture = 3;
// Seconds of a description as timeline milliseconds.
int32_t milliseconds(float seconds)
{
    // Not clamped, unlike the model animation's conversion; computed in double and rounded, e.g.
    // 0.25 s gives 250 and 2.5 s gives 2500.
    return static_cast<int32_t>(std::lround(double(seconds) * 1000.0));
}

// Degrees about x, y and z, converted to radians and composed as z * y * x; e.g. (0, 90, 0) gives
// only a quarter turn about y.
cQuaternionf rotationOf(cVector3f degrees)
{
    const float toRadians = std::numbers::pi_v<float> / 180.0f;
    const cQuaternionf x = rotationAbout({1, 0, 0}, degrees.x * toRadians);
    const cQuaternionf y = rotationAbout({0, 1, 0}, degrees.y * toRadians);
    const cQuaternionf z = rotationAbout({0, 0, 1}, degrees.z * toRadians);
    return normalised(z * y * x);
}

// The placement a segment has, split into the channels of a transform key.
struct cPlacement
{
    // The three fields match a transform key's position, rotation in degrees and scale; scale
    // defaults to 1 on each axis, with no rotation or translation.
    cVector3f position;
    cVector3f rotation;
    cVector3f scale{1, 1, 1};
};

// Collects failures as "<what> '<name>': key '<key>': <text>".
struct cProblem
{
    // Refers to the caller's error string; each failure overwrites it, and the call returns false
    // so a step can end with return fail_(...).
    std::string& error;
    bool operator()(const std::string& what, const std::string& name, const std::string& key,
                    const std::string& text)
    {
        error = what + " '" + name + "': key '" + key + "': " + text;
        return false;
    }
};

// The button kinds a description may name; skin() rejects any other name.
const std::map<std::string, int32_t>& skinKinds()
{
    static const std::map<std::string, int32_t> kinds = {
        {"wireframe", eSkinWireframe},
        {"sketch", eSkinSketch},
        {"silhouette", eSkinSilhouette},
        {"textured", eSkinTextured},
        {"shaded", eSkinShaded},
        {"background", eSkinBackground},
        {"transparent", eSkinTransparent},
        {"cartoon", eSkinCartoon},
        {"pencil", eSkinPencil},
        {"none", eSkinNone},
        {"viewpoint", eSkinViewpoint},
        {"play", eSkinPlay},
        {"stop", eSkinStop},
        {"rewind", eSkinRewind},
        {"stepForward", eSkinStepForward},
        {"stepBack", eSkinStepBack},
        {"picture", eSkinPicture},
        {"sound", eSkinSound},
        {"fullscreen", eSkinFullscreen},
        {"exit", eSkinExit},
        {"navigationCamera", eSkinNavigationCamera},
        {"switch", eSkinSwitch},
        {"selection", eSkinSelection},
        {"inert", eSkinInert},
    };
    return kinds;
}

// Builds one description into one scene; the timelines it makes are kept in timelines_ so find and
// the timeline commands can reach them by name.
class cDescriptionAssembly
{
  public:
    cDescriptionAssembly(const cSceneDescription& description, cScene& scene, cSceneFiles& files,
                         std::string& error)
        : d_(description), scene_(scene), files_(files), fail_{error}
    {
    }

    // The steps run in order and stop at the first failure, leaving whatever earlier steps added
    // in the scene. Timelines, sounds, reverbs and zones are made before any timeline command or
    // start-up command is compiled, so those commands can name them.
    bool run()
    {
        return timelines() && videos() && sounds() && reverbs() && zones(d_.triggers, "trigger") &&
               zones(d_.picks, "pick") && timelineCommands() && startup() && skin();
    }

  private:
    // Timelines made here are looked up first, so a timeline hides a segment of the same name.
    cComponent* find(const std::string& name) const
    {
        if (auto timeline = timelines_.find(name); timeline != timelines_.end())
            return timeline->second.get();
        return scene_.findSegment(name);
    }

    // Compiles text with find as the component finder; on failure sets the error as "<what>
    // '<name>': key '<key>': <problem>" and returns null.
    cRef<cExpression> action(const std::string& what, const std::string& name,
                             const std::string& key, const std::string& text)
    {
        std::string problem;
        cRef<cExpression> compiled = compileAction(
            text, [this](const std::string& n) { return find(n); }, problem);
        if (!compiled)
            fail_(what, name, key, problem);
        return compiled;
    }

    // A file the scene carries, by the name it will use; empty (with the error set) when the
    // file cannot be read.
    std::string carry(const std::string& what, const std::string& name, const std::string& key,
                      const std::string& file)
    {
        std::string problem;
        // The file is found through the description's path rules; an empty stored name means it
        // could not be added.
        const std::string stored = files_.addFromDisk(describedPath(d_, file), problem);
        if (stored.empty())
            fail_(what, name, key, problem);
        return stored;
    }

    // ---- timelines ---------------------------------------------------------------------------

    bool timelines()
    {
        for (const cTimelineDescription& t : d_.timelines)
        {
            // A new timeline's name may match neither an earlier timeline nor a segment.
            if (find(t.name) != nullptr)
                return fail_("timeline", t.name, "name", "the name is taken");
            cSegment* segment = nullptr;
            // An empty segment name gives a timeline without a segment; a name that matches no
            // segment fails.
            if (!t.segment.empty() && (segment = scene_.findSegment(t.segment)) == nullptr)
                return fail_("timeline", t.name, "segment", "no segment named '" + t.segment + "'");
            cRef<cTimeline> timeline(new cTimeline(t.name));
            timeline->in = 0;
            // The out point is at least 1 ms; speed is the description's speed times 1000, so 1
            // gives 1000 and 0.5 gives 500.
            timeline->out = std::max(1, milliseconds(t.length));
            timeline->speed = milliseconds(t.speed);
            timeline->loop = t.loop;
            timeline->bounce = t.bounce;
            // Registered before the next timeline is checked, so duplicate names within the
            // description are caught by find.
            timelines_[t.name] = timeline;
            // A timeline with no segment of its own runs beside the world timeline.
            cSegment* owner = segment != nullptr ? segment : scene_.worldRoot();
            timeline->attachTo(*owner);
            owner->addTimeline(timeline.get());
            if (!t.keys.empty())
                animate(*segment, t);
            // The segment's current timeline is stored; without it a waiting timeline's segment
            // would follow the world timeline. One pass at a standstill makes it current.
            if (segment != nullptr)
            {
                timeline->setEnabled(true);
                segment->update({1, 0}, nullptr);
            }
            // Autostart decides whether it runs by itself; reset puts it back at its start either
            // way.
            timeline->setFreeRunning(t.autostart);
            timeline->reset();
        }
        return true;
    }

    void animate(cSegment& segment, const cTimelineDescription& t)
    {
        // A key that leaves out a channel takes the segment's placement, e.g. a key with only a
        // position keeps the placed rotation and scale.
        const cPlacement placed = placementOf(segment);
        cRef<cAnimatorPRS> animator(new cAnimatorPRS(t.name + "-animator"));
        animator->position = new cAnimationVector3(t.name + "-position");
        animator->rotation = new cAnimationQuaternion(t.name + "-rotation");
        animator->scale = new cAnimationVector3(t.name + "-scale");
        for (const cTransformKey& key : t.keys)
        {
            // Every key adds a key to all three channels at the same time, so the channels stay in
            // step.
            const int32_t time = milliseconds(key.time);
            animator->position->addKey(time, key.position.value_or(placed.position));
            animator->rotation->addKey(time, rotationOf(key.rotation.value_or(placed.rotation)));
            animator->scale->addKey(time, key.scale.value_or(placed.scale));
        }
        animator->setTarget(&segment, "transform");
        animator->attachTo(segment);
    }

    // A segment placed by a model entry takes that entry's position, rotation and uniform scale;
    // any other segment takes only the translation of its transform, with no rotation and unit
    // scale.
    cPlacement placementOf(const cSegment& segment) const
    {
        for (const cModelPlacement& m : d_.models)
            if (scene_.findSegment(m.name) == &segment)
                return {m.position, m.rotation, {m.scale, m.scale, m.scale}};
        cPlacement placed;
        placed.position = translationOf(segment.transform());
        return placed;
    }

    bool timelineCommands()
    {
        for (const cTimelineDescription& t : d_.timelines)
        {
            // Each description timeline is in timelines_, because timelines() finished without
            // failing before this runs.
            cTimeline& timeline = *timelines_[t.name];
            for (const cTimedCommand& c : t.commands)
            {
                const int32_t time = milliseconds(c.time);
                // A command at the timeline's end is allowed, but not after it: a length of 2 s
                // gives out 2000, so a command at 2.5 s (2500) fails.
                if (time > timeline.out)
                    return fail_("timeline", t.name, "command.time", "after the timeline's end");
                cRef<cExpression> compiled = action("timeline", t.name, "command.run", c.command);
                if (!compiled)
                    return false;
                // The compiled action goes into actions[0], keyed by its time in milliseconds.
                timeline.actions[0].emplace(time, compiled);
            }
        }
        return true;
    }

    // ---- zones -------------------------------------------------------------------------------

    bool zones(const std::vector<cZoneDescription>& list, const char* what)
    {
        // The caller's label decides whether picks or triggers are made.
        const bool pick = std::string(what) == "pick";
        for (const cZoneDescription& z : list)
        {
            if (scene_.findSegment(z.name) != nullptr)
                return fail_(what, z.name, "name", "the name is taken");
            cRef<cSegmentCollision> zone;
            if (pick)
                zone = new cSegmentPick(z.name);
            else
                zone = new cSegmentTrigger(z.name);
            // Enabled and hung under the world root before its shape or target is set.
            zone->setEnabled(true);
            scene_.worldRoot()->addChild(zone.get());
            if (z.box)
            {
                // A zone without geometry of its own: a box with no materials, tested but never
                // drawn.
                const std::array<float, 6>& b = *z.box;
                // box holds the low corner's x, y and z, then the high corner's.
                cRef<cSegmentMesh> shape(new cSegmentMesh(z.name + "-zone"));
                shape->setMesh(
                    boxMesh(z.name + "-zone", {b[0], b[1], b[2]}, {b[3], b[4], b[5]}).get());
                zone->addChild(shape.get());
                zone->setSegment(shape.get());
            }
            else
            {
                cSegment* target = scene_.findSegment(z.segment);
                // The target must exist and may not be the zone itself, which is already in the
                // scene under this name.
                if (target == nullptr || target == zone.get())
                    return fail_(what, z.name, "segment", "no segment named '" + z.segment + "'");
                zone->setSegment(target);
            }
            // Key names used in errors: click and release for picks, enter and leave for triggers.
            const char* onKey = pick ? "click" : "enter";
            const char* offKey = pick ? "release" : "leave";
            cRef<cExpression> on, off;
            // An empty command leaves that action null; a command that fails to compile ends the
            // step with the error already set.
            if (!z.onCommand.empty() && !(on = action(what, z.name, onKey, z.onCommand)))
                return false;
            if (!z.offCommand.empty() && !(off = action(what, z.name, offKey, z.offCommand)))
                return false;
            // Picks take their actions through the clicked and unclicked setters; triggers through
            // the on and off setters.
            if (auto* p = dynamic_cast<cSegmentPick*>(zone.get()))
            {
                p->setActionClicked(on.get());
                p->setActionUnclicked(off.get());
            }
            else
            {
                zone->setActionOn(on.get());
                zone->setActionOff(off.get());
            }
        }
        return true;
    }

    // ---- media -------------------------------------------------------------------------------

    bool sounds()
    {
        for (const cSoundDescription& s : d_.sounds)
        {
            if (find(s.name) != nullptr)
                return fail_("sound", s.name, "name", "the name is taken");
            // The emitter refers to the file by the name the scene stores it under.
            const std::string stored = carry("sound", s.name, "file", s.file);
            if (stored.empty())
                return false;
            cRef<cSegmentEmitter> emitter(new cSegmentEmitter(s.name));
            // Only a translation; the emitter takes no rotation from the description.
            emitter->setTransform(translationMatrix(s.position));
            // Frequency 0 plays the sample at its own rate; an outer cone of 0 means none.
            emitter->volume = s.volume;
            emitter->frequency = 0.0f;
            // Both cones span 360 degrees and the outer gain is 1, so the volume does not depend
            // on direction.
            emitter->innerCone = 360.0f;
            emitter->outerCone = 360.0f;
            emitter->outerConeGain = 1.0f;
            emitter->loop = s.loop;
            emitter->files.push_back(stored);
            emitter->setEnabled(true);
            scene_.worldRoot()->addChild(emitter.get());
        }
        return true;
    }

    // Reverb zones: a segment at the box's centre whose own bounds are the box.
    bool reverbs()
    {
        for (const cReverbDescription& r : d_.reverbs)
        {
            if (find(r.name) != nullptr)
                return fail_("reverb", r.name, "name", "the name is taken");
            // Example: box (0, 0, 0, 4, 2, 2) gives centre (2, 1, 1), half (2, 1, 1), and local
            // bounds from (-2, -1, -1) to (2, 1, 1).
            const cVector3f low{r.box[0], r.box[1], r.box[2]}, high{r.box[3], r.box[4], r.box[5]};
            const cVector3f centre = (low + high) * 0.5f, half = (high - low) * 0.5f;
            cRef<cSegmentReverb> zone(new cSegmentReverb(r.name));
            zone->setTransform(translationMatrix(centre));
            zone->setLocalBounds({{-half.x, -half.y, -half.z}, half});
            const float values[6] = {r.delay, r.decay, r.width, r.damping, r.reflections, r.level};
            for (std::size_t i = 0; i < 6; ++i)
                zone->parameters[i] = std::bit_cast<uint32_t>(values[i]);
            zone->setEnabled(true);
            scene_.worldRoot()->addChild(zone.get());
        }
        return true;
    }

    bool videos()
    {
        for (const cVideoDescription& v : d_.videos)
        {
            // The video replaces the texture of a material the scene already has; an unknown
            // material name fails.
            cMaterial* material = scene_.findMaterial(v.material);
            if (material == nullptr)
                return fail_("video", v.material, "material", "no material of that name");
            const std::string stored = carry("video", v.material, "file", v.file);
            if (stored.empty())
                return false;
            // The picture comes from the video alone: white base colour, the textured effect.
            if (material->renderMaterial().effect != kEffectSolidColorTexture)
            {
                material->setEffect(kEffectSolidColorTexture);
                material->setEffectClass(2);
            }
            // The base texture slot names the stored video file.
            material->renderMaterial().textures["tBAS"].textureName = stored;
        }
        return true;
    }

    // The visibility index the scene switches to at once, the sounds that play from the start
    // and the overlays run from a timeline of their own that plays once when the scene starts.
    bool startup()
    {
        cStartupCommands commands;
        // The visibility switch runs at 0 ms, sounds at 1 ms and overlays at their own time but no
        // earlier than 1 ms, so the visibility switch comes first.
        if (const std::string command = visibilityCommand(d_.visibility); !command.empty())
            commands.emplace_back(0, command);
        for (const cSoundDescription& s : d_.sounds)
            if (s.play)
                commands.emplace_back(1, "scene.action.soundplay " + s.name);
        for (const cOverlayDescription& o : d_.overlays)
        {
            const std::string stored = carry("overlay", o.picture, "picture", o.picture);
            if (stored.empty())
                return false;
            // E.g. an overlay at 0 s that closes on a key gives, at 1 ms, scene.action.popup
            // "<stored name>", true.
            commands.emplace_back(std::max(1, milliseconds(o.at)),
                                  "scene.action.popup \"" + stored + "\", " +
                                      (o.closeOnKey ? "true" : "false"));
        }
        std::string problem;
        // The start-up commands are compiled with the same finder as the other actions; a failure
        // is reported as start-up 'Startup'.
        if (!addStartupTimeline(
                scene_, commands, [this](const std::string& n) { return find(n); }, problem))
            return fail_("start-up", "Startup", "command", problem);
        return true;
    }

    // ---- the skin ----------------------------------------------------------------------------

    bool skin()
    {
        if (!d_.skin)
            return true;
        const cSkinDescription& s = *d_.skin;
        // The size is checked before resize reserves the id map.
        if (!skinSizeAllowed(uint32_t(s.width), uint32_t(s.height)))
            return fail_("skin", "Skin", "size", "larger than a skin may be");
        cRef<cUISkin> skin(new cUISkin("Skin"));
        skin->resize(uint32_t(s.width), uint32_t(s.height));
        // Each of the four state pictures is optional; a named one must be a picture format the
        // viewer loads before it is carried.
        const std::pair<int, const std::string*> slots[] = {{eSkinDisabled, &s.disabled},
                                                            {eSkinHover, &s.hover},
                                                            {eSkinActive, &s.active},
                                                            {eSkinNormal, &s.normal}};
        for (const auto& [slot, file] : slots)
        {
            if (file->empty())
                continue;
            if (!isLoadableTexture(*file))
                return fail_("skin", "Skin", *file, "not a picture format the viewer reads");
            const std::string stored = carry("skin", "Skin", *file, *file);
            if (stored.empty())
                return false;
            skin->imageFiles[slot] = stored;
        }
        // Writes id into every pixel of the inclusive rectangle (x0, y0, x1, y1), row by row in a
        // map s.width wide; e.g. {0, 0, 1, 1} covers four pixels.
        auto fill = [&](const std::array<int32_t, 4>& r, int32_t id)
        {
            for (int32_t y = r[1]; y <= r[3]; ++y)
                for (int32_t x = r[0]; x <= r[2]; ++x)
                    skin->idMap[size_t(y) * size_t(s.width) + size_t(x)] = id;
        };
        // The panel is filled first with -1, then buttons with ids from 1 in list order, so a
        // later button overwrites an earlier one where they overlap.
        if (s.panel)
            fill(*s.panel, -1);
        for (size_t i = 0; i < s.buttons.size(); ++i)
        {
            const cSkinButton& b = s.buttons[i];
            const auto kind = skinKinds().find(b.kind);
            if (kind == skinKinds().end())
                return fail_("skin button", b.kind, "kind", "not a button kind");
            cSkinElement& element = skin->elements.emplace_back();
            element.kind = kind->second;
            element.target = b.target;
            element.secondTarget = b.secondTarget;
            element.rect = {b.rect[0], b.rect[1], b.rect[2], b.rect[3]};
            fill(b.rect, int32_t(i + 1));
        }
        // A picture id map rewrites every pixel, replacing what the panel and button rectangles
        // filled.
        if (!s.idMap.empty() && !idMapFromPicture(s, *skin))
            return false;
        // The extent is inclusive: a 320 by 240 skin gives (0, 0, 319, 239).
        skin->extent = {0, 0, s.width - 1, s.height - 1};
        skin->active = true;
        scene_.worldRoot()->addChild(skin.get());
        return true;
    }

    // Replaces the id map by the one the picture gives (its red channel).
    bool idMapFromPicture(const cSkinDescription& s, cUISkin& skin)
    {
        std::vector<uint8_t> bytes;
        std::string problem;
        if (!tools::readWholeFile(describedPath(d_, s.idMap), bytes, &problem))
            return fail_("skin", "Skin", "idmap", problem);
        // The id map is read pixel by pixel: only lossless pictures keep its ids.
        const std::string extension = platform::lowerExtension(s.idMap);
        // Only the extension is checked; the bytes read above are then decoded by the loader for
        // that extension.
        if (extension != "png" && extension != "tga" && extension != "bmp")
            return fail_("skin", "Skin", "idmap", "expected a PNG, TGA or BMP picture");
        std::unique_ptr<cLoadImage> picture = makeImageLoader(extension);
        if (!picture->load(bytes.data(), bytes.size()) || picture->getPixels() == nullptr)
            return fail_("skin", "Skin", "idmap", "the picture cannot be read");
        if (picture->width() != s.width || picture->height() != s.height)
            return fail_("skin", "Skin", "idmap", "the picture is not the skin's size");
        const uint8_t* pixels = picture->getPixels();
        const int64_t stride = picture->stride();
        // Four bytes a pixel when there is alpha, else three; offset 2 within a pixel is red in
        // the loader's blue, green, red order.
        const int step = picture->hasAlpha() ? 4 : 3;
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x)
            {
                const int red = pixels[y * stride + x * step + 2]; // blue, green, red
                // Red 255 becomes -1, the panel's value; any other red is a button id, and one
                // above the button count fails, e.g. red 4 with three buttons.
                const int32_t id = red == 255 ? -1 : red;
                if (id > int32_t(s.buttons.size()))
                    return fail_("skin", "Skin", "idmap",
                                 "pixel " + std::to_string(x) + ", " + std::to_string(y) +
                                     " names button " + std::to_string(id) + " of " +
                                     std::to_string(s.buttons.size()));
                skin.idMap[size_t(y) * size_t(s.width) + size_t(x)] = id;
            }
        return true;
    }

    const cSceneDescription& d_;
    cScene& scene_;
    cSceneFiles& files_;
    cProblem fail_;
    // Timelines made by timelines(), by name; find and timelineCommands read them.
    std::map<std::string, cRef<cTimeline>> timelines_;
};

} // namespace

// Composes the transform through an animator with one key at time 0, so a static placement and an
// animated key with the same values give the same transform.
cMatrix4f placementTransform(cVector3f position, cVector3f rotationDegrees, cVector3f scale)
{
    cAnimatorPRS composer;
    composer.position = new cAnimationVector3();
    composer.position->addKey(0, position);
    composer.rotation = new cAnimationQuaternion();
    composer.rotation->addKey(0, rotationOf(rotationDegrees));
    composer.scale = new cAnimationVector3();
    composer.scale->addKey(0, scale);
    return composer.evaluate(0);
}

// A fresh assembly for each call; on failure the error holds the first problem and the scene keeps
// the parts added before it.
bool applyDescription(const cSceneDescription& description, cScene& scene, cSceneFiles& files,
                      std::string& error)
{
    return cDescriptionAssembly(description, scene, files, error).run();
}

} // namespace qelt::builder
