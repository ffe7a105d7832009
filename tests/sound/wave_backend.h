// Playing through OpenAL Soft's wave backend in tests: environment variables set for a scope, and
// a case that plays in a fresh process (OpenAL Soft reads its drivers and configuration once per
// process) and gives back the frames the backend wrote.
#pragma once

#include "sound/wav_reader.h"
#include "tests/sound/wav_fixture.h"
#include "tests/support/environment_override.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace qelt::testing
{

// A scratch folder that the process that plays (which runs the test again from its start) finds
// through the environment, with OpenAL Soft set to write 16-bit stereo at 48 kHz, undithered,
// into a wave file there.
class cWaveBackend
{
  public:
    cWaveBackend()
    {
        const char* given = getenv(kFolder);
        folder_ = given && *given ? given : made_.emplace().path();
        std::ofstream(conf()) << "drivers=wave\nfrequency=48000\nsample-type=int16\ndither=false\n"
                                 "output-limiter=false\n[wave]\nfile="
                              << wave() << "\n";
        folderVariable_.emplace(kFolder, folder_);
        confVariable_.emplace("ALSOFT_CONF", conf());
        drivers_.emplace("ALSOFT_DRIVERS", "wave");
    }

    const std::string& folder() const { return folder_; }
    std::string wave() const { return folder_ + "/out.wav"; }

    // The 16-bit stereo frames of the wave file; fails the test when there are none.
    std::vector<int16_t> written() const
    {
        std::ifstream in(wave(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        cWavSourceBytes source(bytes);
        cSampleData data;
        EXPECT_EQ(readWav(source, wave(), data).code, 0) << "no wave file was written";
        EXPECT_EQ(data.channels, 2);
        EXPECT_EQ(data.bits, 16);
        std::vector<int16_t> frames(std::size_t(data.frames) * 2);
        if (data.channels == 2 && data.bits == 16 && data.data.size() >= frames.size() * 2)
            std::memcpy(frames.data(), data.data.data(), frames.size() * 2);
        return frames;
    }

  private:
    static constexpr const char* kFolder = "QELT_SOUND_TEST_FOLDER";
    std::string conf() const { return folder_ + "/alsoft.conf"; }

    std::optional<cTempFolder> made_;
    std::string folder_;
    std::optional<cEnvironmentOverride> folderVariable_, confVariable_, drivers_;
};

} // namespace qelt::testing
