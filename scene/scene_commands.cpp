// The "scene" shell group: maintenance commands for the console and the viewer's menus (loading a
// segment file, the world tree, the override material and style toggles, field setting) and the
// commands kept so that scripts and menus that use them run. Registered when the module loads.
//
// Every command checks its arguments first and reports the first problem through the command's
// error output, then does nothing when there is no current scene. They run under the shell's lock
// on the view thread (or under the viewer lock), as everything that changes the scene does.
#include "core/component_type.h"
#include "core/field_value.h"
#include "core/file.h"
#include "core/file_manager.h"
#include "core/log_manager.h"
#include "core/stream_load.h"
#include "scene/index.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "scene/scene_command_arguments.h"
#include "scene/segment.h"
#include "scene/tri_mesh.h"
#include "scene/visibility_index_names.h"
#include "shell/shell_entries.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

namespace qelt
{
namespace
{

// ---- loading a segment file ---------------------------------------------------------------------

// Reads one component; only a segment is taken. A scene met inside the stream becomes current as
// every new scene does, so the scene that was current is made current again after the read.
// Streams store children, not parents: the parent links of everything read are rebuilt from the
// children lists, the segment read first.
cRef<cSegment> readSegment(cFile& file)
{
    cScene* current = currentScene();
    cRef<cComponent> root;
    bool complete = false;
    {
        cStreamLoad reader(file);
        try
        {
            complete = reader.readRoot(root);
        }
        catch (const cFileException&)
        {
            complete = false;
        }
        if (auto* top = dynamic_cast<cSegment*>(root.get()); complete && top != nullptr)
        {
            std::vector<cSegment*> roots{top};
            for (cComponent* component : reader.components())
                if (auto* segment = dynamic_cast<cSegment*>(component); segment && segment != top)
                    roots.push_back(segment);
            cSegment::repairHierarchy(roots);
        }
    }
    if (current != nullptr)
        current->makeCurrent();
    if (!complete)
        return {};
    return cRef<cSegment>(dynamic_cast<cSegment*>(root.get()));
}

void commandLoad(cShellCall& call)
{
    std::string path;
    std::string transform;
    if (call.argumentCount() == 0)
    {
        call.reportf("expected <scenefile> [,<transform>]");
        return;
    }
    if (!textArgument(call, 0, path))
    {
        call.reportf("No scene");
        return;
    }
    if (hasArgument(call, 1) && !textArgument(call, 1, transform))
    {
        call.reportf("No transformS");
        return;
    }
    cScene* scene = currentScene();
    cFileManager* files = fileManager();
    if (scene == nullptr || files == nullptr)
        return;
    const std::unique_ptr<cFile> file(files->openFile(path.c_str()));
    if (!file)
    {
        call.reportf("Cannot open file");
        return;
    }
    const cRef<cScene> hold(scene);
    const cRef<cSegment> segment = readSegment(*file);
    if (!segment)
    {
        call.reportf("Could not load file");
        return;
    }
    if (cSegment* root = scene->worldRoot())
        root->addChild(segment.get());
}

// ---- commands kept for scripts: argument checks only
// ---------------------------------------------

void commandUnload(cShellCall& call)
{
    std::string name;
    if (!textArgument(call, 0, name))
        call.reportf("No scene");
}

void commandAdd(cShellCall& call)
{
    std::string text;
    if (call.argumentCount() < 2)
        call.reportf("expected <segment>, <scenefile> [,<transform>]");
    else if (!textArgument(call, 0, text))
        call.reportf("No segment");
    else if (!textArgument(call, 1, text))
        call.reportf("No scene");
    else if (hasArgument(call, 2) && !textArgument(call, 2, text))
        call.reportf("No transformS");
}

void commandFileName(cShellCall& call)
{
    std::string name;
    if (!textArgument(call, 0, name))
        call.reportf("Expected <filename>");
}

void commandTransform(cShellCall& call)
{
    std::string name;
    cMatrix4f m;
    if (!textArgument(call, 0, name) || !hasArgument(call, 1) || !call.argument(1).getMatrix4(m))
        call.reportf("Expected <segment>, <transform>");
}

void commandCamera(cShellCall& call)
{
    std::string name;
    if (hasArgument(call, 0) && !textArgument(call, 0, name))
        call.reportf("Expected <segment>");
}

// The file is opened and closed again; nothing is written, and a file that exists is opened
// without truncating it (it may be one a stored action names).
void commandSavePosition(cShellCall& call)
{
    std::string name;
    if (!textArgument(call, 0, name))
    {
        call.reportf("Expected <filename>");
        return;
    }
    cFileManager* files = fileManager();
    if (currentScene() == nullptr || files == nullptr)
        return;
    std::string existing;
    const bool exists = files->findFile(name.c_str(), nullptr, existing);
    const std::unique_ptr<cFile> file(
        exists ? files->openFile(existing.c_str())
               : files->openFile(name.c_str(), nullptr, cFileManager::ModeWrite));
    if (!file)
        call.reportf("Could not open file %s", name.c_str());
}

void commandLoadPosition(cShellCall& call)
{
    std::string name;
    if (!textArgument(call, 0, name))
    {
        call.reportf("Expected <filename>");
        return;
    }
    cFileManager* files = fileManager();
    if (currentScene() == nullptr || files == nullptr)
        return;
    const std::unique_ptr<cFile> file(files->openFile(name.c_str()));
    if (!file)
        call.reportf("Could not open file %s", name.c_str());
}

// ---- the world tree -----------------------------------------------------------------------------

void printTree(const cSegment& segment, int indent, int depth)
{
    messagef("%*s%s[%s] %s\n", indent, "", "", segment.getType().fullName().c_str(),
             segment.name().c_str());
    if (depth >= kMaxSegmentDepth)
        return;
    for (const cRef<cSegment>& child : segment.children())
        if (child)
            printTree(*child, indent + 2, depth + 1);
}

void commandSegments(cShellCall&)
{
    if (cScene* scene = currentScene())
        if (cSegment* root = scene->worldRoot())
            printTree(*root, 2, 0);
}

// ---- materials and styles -----------------------------------------------------------------------

// Where a material or style goes: the scene, or one mesh.
struct cStyleTarget
{
    bool valid = false;
    cTriMesh* mesh = nullptr; // not owned; null for the scene
    std::string value;        // the material or style argument
};

// Arguments "value" or "mesh, value", the mesh given as a mesh, a mesh segment or a mesh name.
// Reports and answers an invalid target on a problem.
cStyleTarget styleTarget(cShellCall& call, cScene& scene, bool numbersToo)
{
    cStyleTarget target;
    auto value = [&](int index)
    {
        if (textArgument(call, index, target.value))
            return true;
        if (!numbersToo || !hasArgument(call, index) || call.argument(index).kind() != eValueNumber)
            return false;
        target.value = call.argument(index).toString();
        return true;
    };
    if (call.argumentCount() == 1 && value(0))
    {
        target.valid = true;
        return target;
    }
    if (call.argumentCount() != 2 || !value(1))
    {
        call.reportf("Expected {<mesh>,} <style>");
        return target;
    }
    cComponent* component = nullptr;
    std::string name;
    if (call.argument(0).getComponent(component) && component != nullptr)
    {
        target.mesh = dynamic_cast<cTriMesh*>(component);
        if (target.mesh == nullptr)
            if (auto* segment = dynamic_cast<cSegment*>(component))
                target.mesh = segment->getMesh();
        if (target.mesh == nullptr)
        {
            call.reportf("Component was not a mesh '%s'", component->name().c_str());
            return target;
        }
    }
    else if (textArgument(call, 0, name))
    {
        target.mesh = scene.findMesh(name);
        if (target.mesh == nullptr)
        {
            call.reportf("Could not find mesh '%s'", name.c_str());
            return target;
        }
    }
    else
    {
        call.reportf("Expected {<mesh>,} <style>");
        return target;
    }
    target.valid = true;
    return target;
}

void commandMaterial(cShellCall& call)
{
    cScene* scene = currentScene();
    if (scene == nullptr)
        return;
    const cRef<cScene> hold(scene);
    const cStyleTarget target = styleTarget(call, *scene, false);
    if (!target.valid)
        return;
    cMaterial* material = nullptr;
    if (target.value != "default")
    {
        material = scene->findMaterial(target.value);
        if (material == nullptr)
        {
            call.reportf("Unknown material \"%s\"\n", target.value.c_str());
            return;
        }
    }
    if (target.mesh != nullptr)
        target.mesh->setOverride(material, target.mesh->style());
    else
        scene->setOverrideMaterial(material);
}

// A leading digit reads a decimal number of bits; the words are exact and case-sensitive.
int32_t styleBits(const std::string& style)
{
    if (!style.empty() && std::isdigit(static_cast<unsigned char>(style[0])))
    {
        const long long bits = std::strtoll(style.c_str(), nullptr, 10);
        return static_cast<int32_t>(static_cast<uint32_t>(bits));
    }
    if (style == "filled")
        return eStyleFilled;
    if (style == "wireframe")
        return eStyleWireframe;
    if (style == "silhouette")
        return eStyleSilhouette;
    if (style == "sketch")
        return eStyleSketch;
    return 0;
}

void commandStyleToggle(cShellCall& call)
{
    cScene* scene = currentScene();
    if (scene == nullptr)
        return;
    const cRef<cScene> hold(scene);
    const cStyleTarget target = styleTarget(call, *scene, true);
    if (!target.valid)
        return;
    const int32_t bits = styleBits(target.value);
    if (target.mesh != nullptr)
        target.mesh->setOverride(target.mesh->overrideMaterial(), target.mesh->style() ^ bits);
    else
        scene->setStyle(scene->style() ^ bits);
}

// ---- fields -------------------------------------------------------------------------------------

void commandFieldSet(cShellCall& call)
{
    cComponent* component = componentArgument<cComponent>(call, 0);
    std::string field;
    if (call.argumentCount() != 3 || component == nullptr || !textArgument(call, 1, field))
    {
        call.reportf("expected <component> <field> <value>");
        return;
    }
    const std::unique_ptr<cFieldValue> value = component->fieldValue(field);
    if (!value)
    {
        call.reportf("Unknown field '%s'", field.c_str());
        return;
    }
    if (currentScene() != nullptr)
        value->assign(call.argument(2));
}

// ---- the visibility index ----------------------------------------------------------------------

// With a short name, the scene draws through that index from now on (its segments join the new
// index at once); without one, it tells which index the scene draws through. Asking for the index
// the scene has already keeps it and its entries.
void commandVisibility(cShellCall& call)
{
    std::string name;
    const bool named = hasArgument(call, 0);
    if (named && !textArgument(call, 0, name))
    {
        call.reportf("Expected [<index>] (%s)", kVisibilityIndexNames);
        return;
    }
    const char* typeName = named ? visibilityIndexType(name) : nullptr;
    if (named && typeName == nullptr)
    {
        call.reportf("Unknown visibility index \"%s\" (%s)", name.c_str(), kVisibilityIndexNames);
        return;
    }
    cScene* scene = currentScene();
    if (scene == nullptr)
        return;
    const cRef<cScene> hold(scene);
    const cIndexVisibility* current = scene->visibilityIndex();
    const std::string currentType = current ? current->getType().fullName() : std::string();
    if (typeName == nullptr)
    {
        const char* shortName = visibilityIndexShortName(currentType);
        messagef("Visibility index: %s\n", shortName ? shortName : currentType.c_str());
        return;
    }
    if (currentType == typeName)
        return;
    if (!scene->useVisibilityIndex(typeName))
    {
        call.reportf("Cannot make the visibility index \"%s\"", name.c_str());
        return;
    }
    messagef("Visibility index: %s\n", name.c_str());
}

void commandNothing(cShellCall&) {}

// The entries live as long as the module and leave the shell when it unloads.
const cShellEntries
    entries(shell(),
            {
                shellGroup(nullptr, "scene", "Scene Commands"),
                {"load", commandLoad, "Load CSX file into scene at root"},
                {"unload", commandUnload, "Removes segment from scene"},
                {"add", commandAdd, "Adds contents of file as child of named segment"},
                {"new", commandNothing, "Empty scene"},
                {"streamload", commandFileName, "Load a stream file into scene at root"},
                {"streamsave", commandFileName, "Saves the whole scene into a stream file"},
                {"transform", commandTransform, "Set transform of segement"},
                {"transformPre", commandTransform, "Prepends transform to segement"},
                {"transformPost", commandTransform, "Appends transform to segement"},
                {"segments", commandSegments, "Shows whole world tree"},
                {"material", commandMaterial, "Sets material for named mesh (or all meshes)"},
                {"styletoggle", commandStyleToggle, "Sets style for named mesh (or all meshes)"},
                {"components", commandNothing, "List components"},
                {"world", commandNothing, "List scene graph"},
                {"fieldset", commandFieldSet, "Set one field of a component"},
                {"camera", commandCamera, "Sets current camera"},
                {"link", commandNothing, "triggers link to external URL"},
                {"savepos", commandSavePosition, "Saves camera position to a file"},
                {"loadpos", commandLoadPosition, "Loads camera position from a file"},
                {"visibility", commandVisibility,
                 "Sets the visibility index: list, octree or occlusion (or shows it)"},
            });

} // namespace
} // namespace qelt
