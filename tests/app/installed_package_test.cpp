// The Debian package as a user gets it: made by CPack from this build, unpacked into a scratch
// root, and its programs, desktop entry, scene type and manual pages used from there.
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qelt::testing
{
namespace
{

namespace fs = std::filesystem;

class InstalledPackage : public ::testing::Test
{
  protected:
    // Made once for the suite: packing a whole build takes a while.
    static void SetUpTestSuite()
    {
        scratch_ = new cTempFolder;
        const std::string packages = *scratch_ / "packages";
        const cProcessResult pack =
            runProcess(findProgram("cpack"),
                       {"-G", "DEB", "-B", packages, "--config", QELT_BINARY_DIR "/CPackConfig.cmake"},
                       {}, "", std::chrono::seconds(600));
        ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
        for (const fs::directory_entry& entry : fs::directory_iterator(packages))
            if (entry.path().extension() == ".deb")
                package_ = new std::string(entry.path().string());
        ASSERT_NE(package_, nullptr) << "cpack wrote no .deb into " << packages;
        const cProcessResult unpack =
            runProcess(findProgram("dpkg-deb"), {"-x", *package_, root()});
        ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
    }
    static void TearDownTestSuite()
    {
        delete package_;
        package_ = nullptr;
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override
    {
        if (package_ == nullptr)
            GTEST_SKIP() << "no package was made (see the suite's first failure)";
    }

    static std::string root() { return *scratch_ / "root"; }
    // A program that loads and unloads the engine runs without the leak check at its end: the
    // engine's frames are gone by then and cannot be told from anyone else's.
    static EnvironmentChanges headless()
    {
        return {{"DISPLAY", std::nullopt},
                {"QELT_WINDOW_SYSTEM", std::string("headless")},
                {"ASAN_OPTIONS", std::string("detect_leaks=0")}};
    }
    static std::string installed(const std::string& path) { return root() + "/usr/" + path; }

    static inline cTempFolder* scratch_ = nullptr;
    static inline std::string* package_ = nullptr;
};

TEST_F(InstalledPackage, DeclaresTheLibrariesItNeeds)
{
    const cProcessResult fields =
        runProcess(findProgram("dpkg-deb"), {"--field", *package_, "Package", "Depends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err;
    EXPECT_NE(fields.out.find("Package: qelt"), std::string::npos) << fields.out;
    // From the libraries the programs, the engine and the plug-ins link, found by dpkg-shlibdeps,
    // and the drivers and video libraries loaded at run time.
    for (const char* dependency : {"libc6", "libassimp", "libepoxy0", "libgtk-3-0", "libegl-mesa0",
                                   "libvulkan1", "mesa-vulkan-drivers", "libavformat",
                                   "libavcodec", "libswscale"})
        EXPECT_NE(fields.out.find(dependency), std::string::npos) << dependency << "\n" << fields.out;
}

TEST_F(InstalledPackage, EveryProgramAnswersHelp)
{
    for (const char* program : {"qelt_viewer", "qelt_build", "qelt_tour", "qelt_pack", "qelt_shell"})
    {
        SCOPED_TRACE(program);
        const cProcessResult help = runProcess(installed(std::string("bin/") + program), {"--help"},
                                               {{"QELT_WINDOW_SYSTEM", std::string("headless")}});
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_NE(help.out.find(std::string("usage: ") + program), std::string::npos) << help.out;
    }
}

TEST_F(InstalledPackage, TourOfTheInstalledDemoWritesPictures)
{
    const std::string pictures = *scratch_ / "tour";
    const cProcessResult tour =
        runProcess(installed("bin/qelt_tour"),
                   {"--steps", "1", installed("share/qelt/demo.arc"), pictures},
                   headless(), "", std::chrono::seconds(300));
    ASSERT_EQ(tour.exitCode, 0) << tour.out << tour.err;
    int written = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(pictures))
        if (entry.path().extension() == ".png" && fs::file_size(entry.path()) > 1000)
            ++written;
    EXPECT_GE(written, 1) << tour.out;
}

// The installed viewer that carries the demo draws it when given no scene.
TEST_F(InstalledPackage, DemoViewerDrawsTheDemoItCarries)
{
    const std::string picture = *scratch_ / "demo_viewer.png";
    const cProcessResult run = runProcess(installed("bin/qelt_demo_viewer"),
                                          {"--size", "320x240", "--screenshot", picture},
                                          headless(), scratch_->path(), std::chrono::seconds(240));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("no scene"), std::string::npos) << run.err;
    ASSERT_TRUE(fs::exists(picture)) << run.err;
    EXPECT_GT(fs::file_size(picture), 1000u);
}

// Without its carried copies the viewer finds the installed engine: a missing scene is then the
// engine's "cannot load" failure (exit 10), not the host's "Could not load library" (exit 0).
TEST_F(InstalledPackage, ViewerWithoutCarriedLibrariesFindsTheInstalledEngine)
{
    const cProcessResult run = runProcess(
        installed("bin/qelt_viewer"), {"-nodlls", *scratch_ / "no-such-scene.arc"},
        headless(), scratch_->path(), std::chrono::seconds(120));
    EXPECT_EQ(run.err.find("Could not load library"), std::string::npos) << run.err;
    EXPECT_EQ(run.exitCode, 10) << run.err;
    EXPECT_NE(run.err.find("Cannot load the scene"), std::string::npos) << run.err;
}

// Without its carried copies the viewer draws the installed demo with the installed Vulkan
// plug-in, which lies beside the installed engine.
TEST_F(InstalledPackage, ViewerWithoutCarriedLibrariesDrawsWithTheInstalledVulkanRenderer)
{
    const std::string picture = *scratch_ / "dx8.png";
    EnvironmentChanges environment = headless();
    environment["QELT_DEBUG_LOG"] = std::string("true");
    const cProcessResult run = runProcess(
        installed("bin/qelt_viewer"),
        {"-nodlls", "-dx8", "--screenshot", picture, installed("share/qelt/demo.arc")},
        environment, scratch_->path(), std::chrono::seconds(240));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Loading renderer from \"" + installed("lib/qelt")), std::string::npos)
        << run.err;
    std::error_code missing;
    EXPECT_GT(fs::file_size(picture, missing), 1000u) << missing.message();
}

TEST_F(InstalledPackage, DesktopEntryIsValid)
{
    const std::string validator = findProgram("desktop-file-validate");
    ASSERT_FALSE(validator.empty()) << "desktop-file-validate is missing (scripts/install-deps)";
    const cProcessResult check =
        runProcess(validator, {installed("share/applications/qelt-viewer.desktop")});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_TRUE(fs::exists(installed("share/icons/hicolor/scalable/apps/qelt-viewer.svg")));
}

// A scene archive is known by its name and, renamed, by its first bytes; a file manager that
// reads the installed type then offers the viewer for it.
TEST_F(InstalledPackage, SceneArchivesGetTheirType)
{
    const std::string mimeFolder = installed("share/mime");
    const cProcessResult update = runProcess(findProgram("update-mime-database"), {mimeFolder});
    ASSERT_EQ(update.exitCode, 0) << update.err;

    const std::string demo = installed("share/qelt/demo.arc");
    const std::string renamed = *scratch_ / "scene-without-extension";
    fs::copy_file(demo, renamed, fs::copy_options::overwrite_existing);
    const std::string notAScene = *scratch_ / "notes.txt";
    std::ofstream(notAScene) << "mode.dat is a file name in this text\n";

    struct cTypeCase
    {
        std::string file;
        bool scene;
    };
    const EnvironmentChanges environment{
        {"XDG_DATA_DIRS", root() + "/usr/share:/usr/share"},
        {"XDG_DATA_HOME", *scratch_ / "no-user-data"},
        {"XDG_CURRENT_DESKTOP", std::string("GNOME")}};
    for (const cTypeCase& typeCase :
         {cTypeCase{demo, true}, cTypeCase{renamed, true}, cTypeCase{notAScene, false}})
    {
        SCOPED_TRACE(typeCase.file);
        const cProcessResult query = runProcess(findProgram("xdg-mime"),
                                                {"query", "filetype", typeCase.file}, environment);
        ASSERT_EQ(query.exitCode, 0) << query.err;
        EXPECT_EQ(query.out.find("application/x-qelt-scene") != std::string::npos, typeCase.scene)
            << query.out;
    }
}

TEST_F(InstalledPackage, ManualPagesRender)
{
    for (const char* program : {"qelt_viewer", "qelt_build", "qelt_tour", "qelt_pack", "qelt_shell"})
    {
        SCOPED_TRACE(program);
        const std::string page = installed(std::string("share/man/man1/") + program + ".1.gz");
        ASSERT_TRUE(fs::exists(page)) << page;
        const cProcessResult shown = runProcess(
            findProgram("man"), {"-l", page},
            {{"MANPAGER", std::string("cat")}, {"MANWIDTH", std::string("80")}});
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_NE(shown.out.find(program), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("DESCRIPTION"), std::string::npos) << shown.out;
    }
}

} // namespace
} // namespace qelt::testing
