// The sound system's costs: 64 positional voices rendered with HRTF by the loopback device (CPU
// time per second of audio), the per-frame update of 64 voices, still and moving, with the
// voice settings handed to the device per update, the environment reverb alone and the whole
// pipeline (voices, HRTF, reverb) per second of audio, and the streaming output on the playback
// device for a while (its underruns).
#include "platform/openal_voices.h"
#include "sound/environment_reverb.h"
#include "sound/sound.h"
#include "sound/sound_output.h"
#include "sound/sound_system.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace qelt;

constexpr int kVoices = 64;
constexpr int kRate = 48000;

// A mono 16-bit 48 kHz tone of one second, as PCM bytes.
std::vector<uint8_t> tonePcm()
{
    std::vector<uint8_t> pcm;
    for (int i = 0; i < kRate; ++i)
    {
        const auto v = uint16_t(int16_t(12000 * std::sin(2 * M_PI * 440.0 * i / kRate)));
        pcm.push_back(uint8_t(v));
        pcm.push_back(uint8_t(v >> 8));
    }
    return pcm;
}

// The tone as a WAV file in the temporary folder; gives its path.
std::string toneFile()
{
    const std::string file = (std::filesystem::temp_directory_path() / "qelt-sound-bench.wav").string();
    const std::vector<uint8_t> pcm = tonePcm();
    std::ofstream out(file, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    put32(uint32_t(36 + pcm.size()));
    out << "WAVEfmt ";
    put32(16), put16(1), put16(1), put32(kRate), put32(kRate * 2), put16(2), put16(16);
    out << "data";
    put32(uint32_t(pcm.size()));
    out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
    return file;
}

// 64 looping sounds of file on a grid in front of the listener, playing.
std::vector<cSound*> playVoices(cSoundSystem& system, const std::string& file)
{
    std::vector<cSound*> sounds;
    for (int i = 0; i < kVoices; ++i)
    {
        cSound* sound = system.createSound(file);
        sound->setLoop(true);
        sound->setPosition(float(i % 8), 1, float(i / 8));
        sound->play();
        sounds.push_back(sound);
    }
    return sounds;
}

// The voices alone: 64 looping sources on a circle around the listener, one second of audio per
// iteration in 512-frame blocks.
void BM_HrtfVoices(benchmark::State& state)
{
    std::string error;
    auto device = platform::cOpenAlVoices::open(true, error);
    if (!device)
    {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<uint8_t> pcm = tonePcm();
    const unsigned buffer = device->createBuffer(pcm.data(), pcm.size(), 1, 16, kRate, 0, kRate);
    std::vector<unsigned> voices;
    for (int i = 0; i < state.range(0); ++i)
    {
        const unsigned v = device->createVoice(buffer, true);
        const float a = float(i) * 6.2831853f / float(state.range(0));
        const float p[3] = {3 * std::cos(a), 0.5f, 3 * std::sin(a)};
        device->setPosition(v, p);
        device->setLooping(v, true);
        device->play(v, uint32_t(i * 97));
        voices.push_back(v);
    }
    std::vector<int16_t> block(512 * 2);
    for (auto _ : state)
    {
        for (int frames = 0; frames < kRate; frames += 512)
            device->render(block.data(), 512);
        benchmark::DoNotOptimize(block.data());
    }
    // An iteration is one second of audio: its CPU time is the cost per second of audio.
    state.counters["hrtf"] = device->hrtfOn() ? 1 : 0;
    for (unsigned v : voices)
        device->deleteVoice(v);
    device->deleteBuffer(buffer);
}
BENCHMARK(BM_HrtfVoices)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(10.0);

// One frame's update of 64 playing voices on the capture output, the block's mixing excluded:
// still voices, and voices that all move every frame.
void BM_UpdateVoices(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
    const std::string file = toneFile();
    if (cSoundSystem::startCapture(kRate, 2, 16, nullptr, 60) != eSoundOk)
    {
        state.SkipWithError("the sound system did not start");
        return;
    }
    cSoundSystem& system = *soundSystem();
    const std::vector<cSound*> sounds = playVoices(system, file);
    system.update(0.0);
    system.update(0.0);
    const uint64_t settingsBefore = system.voiceSettingCount();
    float t = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            t += 0.01f;
            for (int i = 0; i < kVoices; ++i)
                sounds[std::size_t(i)]->setPosition(float(i % 8) + t, 1, float(i / 8));
        }
        system.updateVoices(1.0 / 60.0);
    }
    state.counters["settings_per_update"] = benchmark::Counter(
        double(system.voiceSettingCount() - settingsBefore), benchmark::Counter::kAvgIterations);
    cSoundSystem::stop();
    std::filesystem::remove(file);
}
BENCHMARK(BM_UpdateVoices)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The environment reverb alone over one second of 48 kHz stereo noise in 1024-frame blocks: the
// CPU time of an iteration is its cost per second of audio (goal: at most 5 ms).
void BM_EnvironmentReverb(benchmark::State& state)
{
    cEnvironmentReverb reverb;
    reverb.applyEnvironment({20, 3, 1, 0.4f, 0.5f, 0.8f, 1, 1});
    std::minstd_rand random(5);
    std::uniform_int_distribution<int> noise(-8000, 8000);
    std::vector<int16_t> second(std::size_t(kRate) * 2);
    for (int16_t& v : second)
        v = int16_t(noise(random));
    std::vector<int16_t> block(1024 * 2);
    for (auto _ : state)
    {
        for (int at = 0; at + 1024 <= kRate; at += 1024)
        {
            std::copy_n(second.begin() + std::ptrdiff_t(at) * 2, block.size(), block.begin());
            reverb.process(block.data(), 1024);
        }
        benchmark::DoNotOptimize(block.data());
    }
}
BENCHMARK(BM_EnvironmentReverb)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The whole pipeline on the capture output: 64 moving voices with HRTF, the reverb on, the
// master volume below unity; an iteration is one second of audio in 60 updates (goal: under 2% of
// one core, 20 ms).
void BM_Pipeline(benchmark::State& state)
{
    const std::string file = toneFile();
    if (cSoundSystem::startCapture(kRate, 2, 16, nullptr, 60) != eSoundOk)
    {
        state.SkipWithError("the sound system did not start");
        return;
    }
    cSoundSystem& system = *soundSystem();
    const std::vector<cSound*> sounds = playVoices(system, file);
    system.setEnvironment({20, 3, 1, 0.4f, 0.5f, 0.8f, 1, 1});
    system.setMasterVolume(50000);
    float t = 0;
    for (auto _ : state)
        for (int update = 0; update < 60; ++update)
        {
            t += 0.01f;
            for (int i = 0; i < kVoices; ++i)
                sounds[std::size_t(i)]->setPosition(float(i % 8) + t, 1, float(i / 8));
            system.update(1.0 / 60.0);
        }
    state.counters["voices"] = system.voiceCount();
    cSoundSystem::stop();
    std::filesystem::remove(file);
}
BENCHMARK(BM_Pipeline)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// The streaming output on the playback device (OpenAL Soft's configuration chooses it; the wave
// backend in a run for the figures) for QELT_STREAM_SECONDS seconds (10 unless set), with 64
// voices playing and the reverb on: the underruns counted.
void BM_Streaming(benchmark::State& state)
{
    const char* given = std::getenv("QELT_STREAM_SECONDS");
    const int seconds = given ? std::max(1, std::atoi(given)) : 10;
    const std::string file = toneFile();
    for (auto _ : state)
    {
        if (cSoundSystem::startSoftware(kRate, 2, 16, 8192) != eSoundOk)
        {
            state.SkipWithError("no playback device");
            break;
        }
        cSoundSystem& system = *soundSystem();
        playVoices(system, file);
        system.setEnvironment({20, 3, 1, 0.4f, 0.5f, 0.8f, 1, 1});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            system.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        const auto& output = static_cast<const cOutputPlayback&>(system.output());
        state.counters["underruns"] = double(output.underruns());
        state.counters["blocks"] = double(output.blocksQueued());
        state.counters["seconds"] = seconds;
        cSoundSystem::stop();
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_Streaming)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
