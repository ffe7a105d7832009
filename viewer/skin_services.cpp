// The viewer's skin services. They look at the current scene when they are asked, so one set
// serves every scene the viewer shows; all of them run on the view thread under the viewer lock
// (frames, button presses and "UI.Update" delivery).
#include "viewer/skin_services.h"

#include "scene/scene.h"
#include "scene/segment_camera.h"
#include "scene/ui_skin.h"
#include "sound/sound_system.h"

#include <algorithm>
#include <string>

namespace qelt
{

namespace
{

cSegmentCamera* currentCameraOfScene()
{
    const cScene* scene = currentScene();
    return scene != nullptr ? scene->currentCamera() : nullptr;
}

} // namespace

void provideSkinServices()
{
    cUISkinServices& services = uiSkinServices();
    // The viewpoint and navigation-camera buttons move the viewer through the scene's controller.
    services.teleport = [](cSegment* segment)
    {
        if (cScene* scene = currentScene())
            scene->teleport(segment);
    };
    services.currentCameraName = []
    {
        const cSegmentCamera* camera = currentCameraOfScene();
        return camera != nullptr ? camera->name() : std::string();
    };
    services.currentCameraParentName = []
    {
        const cSegmentCamera* camera = currentCameraOfScene();
        return camera != nullptr && camera->parent() != nullptr ? camera->parent()->name()
                                                                : std::string();
    };
    // The sound button mutes and unmutes the running sound system; without one it does nothing.
    services.soundAvailable = [] { return soundSystem() != nullptr; };
    services.masterVolume = [] { return soundSystem() != nullptr ? int(soundSystem()->masterVolume()) : 0; };
    services.setMasterVolume = [](int volume)
    {
        if (cSoundSystem* sound = soundSystem())
            sound->setMasterVolume(uint16_t(std::clamp(volume, 0, 65535)));
    };
}

} // namespace qelt
